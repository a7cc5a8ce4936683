// Row kernels behind the CPU converters. The scalar ones are the reference
// that every SIMD kernel must equal byte for byte.
#pragma once

#include <cstdint>

namespace facemosaic::cpu {

using I420ToRgbaRow = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgba, int32_t width);
using RgbaToYRow = void (*)(const uint8_t* rgba, uint8_t* y, int32_t width);
// Chroma of the even pixels of one row.
using RgbaToUVRow = void (*)(const uint8_t* rgba, uint8_t* u, uint8_t* v, int32_t width);

struct ConverterKernels {
    const char* name;
    I420ToRgbaRow i420ToRgba;
    RgbaToYRow rgbaToY;
    RgbaToUVRow rgbaToUV;
};

// Pixels from x to width - 1 of a row, one at a time in 1/1024 units.
void I420ToRgbaTail(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgba, int32_t x, int32_t width);
// Pixels from x on, plain integers.
void RgbaToYTail(const uint8_t* rgba, uint8_t* y, int32_t x, int32_t width);
void RgbaToUVTail(const uint8_t* rgba, uint8_t* u, uint8_t* v, int32_t x, int32_t width);

extern const ConverterKernels kScalarKernels;
#if defined(__x86_64__) || defined(_M_X64)
#define FACEMOSAIC_HAVE_X86_KERNELS 1
extern const ConverterKernels kSse2Kernels;
extern const ConverterKernels kAvx2Kernels;
#endif

// The fastest kernels this processor runs.
const ConverterKernels& BestKernels();

void ConvertI420ToRgbaWith(const ConverterKernels& kernels, const uint8_t* srcY, int32_t srcYStride,
                           const uint8_t* srcU, int32_t srcUStride, const uint8_t* srcV, int32_t srcVStride,
                           int32_t width, int32_t height, uint8_t* dst, int32_t dstStride);
void ConvertRgbaToI420With(const ConverterKernels& kernels, const uint8_t* src, int32_t srcStride, int32_t width,
                           int32_t height, uint8_t* dstY, int32_t dstYStride, uint8_t* dstU, int32_t dstUStride,
                           uint8_t* dstV, int32_t dstVStride);

}  // namespace facemosaic::cpu
