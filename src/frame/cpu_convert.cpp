/*
 * Converts between I420 planes and packed RGBA on the CPU by running one row kernel per row over
 * the whole frame. The scalar kernels here split each I420 row into 8-pixel blocks in 1/128 units
 * and a tail in 1/1024 units, the same split the SIMD kernels repeat. BestKernels picks a kernel
 * table once per process, and the public converters always use it.
 */
#include "frame/cpu_convert.h"

#include <algorithm>
#include <cstddef>

#include "frame/cpu_convert_kernels.h"

namespace facemosaic {
namespace cpu {
namespace {

uint8_t Clamp255(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

void StorePixel(uint8_t* out, int32_t r, int32_t g, int32_t b) {
    out[0] = Clamp255(r);
    out[1] = Clamp255(g);
    out[2] = Clamp255(b);
    out[3] = 255;
}

void I420ToRgbaRowScalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgba, int32_t width) {
    // Width 21: pixels 0-15 use the 1/128 coefficients, and pixels 16-20 go to the tail in 1/1024.
    const int32_t blocksEnd = width / 8 * 8;
    for (int32_t x = 0; x < blocksEnd; ++x) {
        // Coefficients in 1/128 keep every product within 16 bits.
        const int32_t cu = u[x / 2] - 128;
        const int32_t cv = v[x / 2] - 128;
        // Y 100, U 128, V 200: cv is 72, R = 100 + (12888 >> 7) = 200, G = 100 - (6552 >> 7) = 49,
        // B = 100.
        StorePixel(rgba + 4 * x, y[x] + ((179 * cv) >> 7), y[x] - ((91 * cv + 44 * cu) >> 7), y[x] + ((227 * cu) >> 7));
    }
    I420ToRgbaTail(y, u, v, rgba, blocksEnd, width);
}

void RgbaToYRowScalar(const uint8_t* rgba, uint8_t* y, int32_t width) { RgbaToYTail(rgba, y, 0, width); }

void RgbaToUVRowScalar(const uint8_t* rgba, uint8_t* u, uint8_t* v, int32_t width) {
    RgbaToUVTail(rgba, u, v, 0, width);
}

// The row is widened before multiplying, so row times a large or negative stride is computed in
// pointer width.
const uint8_t* RowAt(const uint8_t* plane, int32_t row, int32_t stride) {
    return plane + static_cast<ptrdiff_t>(row) * stride;
}
uint8_t* RowAt(uint8_t* plane, int32_t row, int32_t stride) { return plane + static_cast<ptrdiff_t>(row) * stride; }

}  // namespace

void I420ToRgbaTail(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgba, int32_t x, int32_t width) {
    for (; x < width; ++x) {
        const int32_t cu = u[x / 2] - 128;
        const int32_t cv = v[x / 2] - 128;
        StorePixel(rgba + 4 * x, y[x] + ((1436 * cv) >> 10), y[x] - ((731 * cv + 352 * cu) >> 10),
                   y[x] + ((1815 * cu) >> 10));
    }
}

void RgbaToYTail(const uint8_t* rgba, uint8_t* y, int32_t x, int32_t width) {
    for (; x < width; ++x) {
        const uint8_t* p = rgba + 4 * x;
        // The weights add to 256, so white (255, 255, 255) gives (65280 + 128) >> 8 = 255.
        y[x] = Clamp255((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
    }
}

void RgbaToUVTail(const uint8_t* rgba, uint8_t* u, uint8_t* v, int32_t x, int32_t width) {
    // Rounding a start up to even keeps chroma on the even pixels; width 5 reads pixels 0, 2 and 4
    // into samples 0, 1 and 2.
    for (x += x & 1; x < width; x += 2) {
        const uint8_t* p = rgba + 4 * x;
        // Clamping is needed here: pure blue gives ((32640 + 128) >> 8) + 128 = 256, which is
        // stored as 255.
        u[x / 2] = Clamp255(((-43 * p[0] - 85 * p[1] + 128 * p[2] + 128) >> 8) + 128);
        v[x / 2] = Clamp255(((128 * p[0] - 107 * p[1] - 21 * p[2] + 128) >> 8) + 128);
    }
}

const ConverterKernels kScalarKernels{"scalar", I420ToRgbaRowScalar, RgbaToYRowScalar, RgbaToUVRowScalar};

const ConverterKernels& BestKernels() {
#if defined(FACEMOSAIC_HAVE_X86_KERNELS)
    // The static is set once, on first use, to AVX2 when the processor has it and otherwise to
    // SSE2.
    static const ConverterKernels& best = [] () -> const ConverterKernels& {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? kAvx2Kernels : kSse2Kernels;
    }();
    return best;
#else
    return kScalarKernels;
#endif
}

void ConvertI420ToRgbaWith(const ConverterKernels& kernels, const uint8_t* srcY, int32_t srcYStride,
                           const uint8_t* srcU, int32_t srcUStride, const uint8_t* srcV, int32_t srcVStride,
                           int32_t width, int32_t height, uint8_t* dst, int32_t dstStride) {
    for (int32_t row = 0; row < height; ++row) {
        // Each chroma row serves two luma rows.
        kernels.i420ToRgba(RowAt(srcY, row, srcYStride), RowAt(srcU, row / 2, srcUStride),
                           RowAt(srcV, row / 2, srcVStride), RowAt(dst, row, dstStride), width);
    }
}

void ConvertRgbaToI420With(const ConverterKernels& kernels, const uint8_t* src, int32_t srcStride, int32_t width,
                           int32_t height, uint8_t* dstY, int32_t dstYStride, uint8_t* dstU, int32_t dstUStride,
                           uint8_t* dstV, int32_t dstVStride) {
    if (width < 1) return;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* rgba = RowAt(src, row, srcStride);
        kernels.rgbaToY(rgba, RowAt(dstY, row, dstYStride), width);
        // Only even rows give chroma, the top of each 2x2 block; height 5 writes chroma rows 0, 1
        // and 2 from rows 0, 2 and 4.
        if (row % 2 == 0)
            kernels.rgbaToUV(rgba, RowAt(dstU, row / 2, dstUStride), RowAt(dstV, row / 2, dstVStride), width);
    }
}

}  // namespace cpu

void ConvertI420ToRgba(const uint8_t* srcY, int32_t srcYStride, const uint8_t* srcU, int32_t srcUStride,
                       const uint8_t* srcV, int32_t srcVStride, int32_t width, int32_t height, uint8_t* dst,
                       int32_t dstStride) {
    cpu::ConvertI420ToRgbaWith(cpu::BestKernels(), srcY, srcYStride, srcU, srcUStride, srcV, srcVStride, width,
                               height, dst, dstStride);
}

void ConvertRgbaToI420(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint8_t* dstY,
                       int32_t dstYStride, uint8_t* dstU, int32_t dstUStride, uint8_t* dstV, int32_t dstVStride) {
    cpu::ConvertRgbaToI420With(cpu::BestKernels(), src, srcStride, width, height, dstY, dstYStride, dstU,
                               dstUStride, dstV, dstVStride);
}

}  // namespace facemosaic
