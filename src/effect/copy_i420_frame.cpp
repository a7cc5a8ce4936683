/*
 * Copies an I420 frame plane by plane into separate destination planes, one row per memcpy, so
 * source and destination may use different strides, negative ones included.
 */
#include "effect/copy_i420_frame.h"

#include <cstring>

namespace facemosaic {

void CopyI420Frame(const uint8_t* srcY, int32_t srcYStride, const uint8_t* srcU, int32_t srcUStride,
                   const uint8_t* srcV, int32_t srcVStride, int32_t width, int32_t height, uint8_t* dstY,
                   int32_t dstYStride, uint8_t* dstU, int32_t dstUStride, uint8_t* dstV, int32_t dstVStride) {
    // A frame without pixels may come with null planes.
    if (width <= 0 || height <= 0) return;
    for (int32_t row = 0; row < height; ++row) {
        std::memcpy(dstY, srcY, static_cast<size_t>(width));
        srcY += srcYStride;
        dstY += dstYStride;
    }
    // Chroma is half size, rounded up: a 5 x 3 frame copies 3 x 2 samples from each chroma plane.
    const int32_t chromaRows = (height + 1) / 2;
    const size_t chromaWidth = static_cast<size_t>((width + 1) / 2);
    for (int32_t row = 0; row < chromaRows; ++row) {
        std::memcpy(dstU, srcU, chromaWidth);
        std::memcpy(dstV, srcV, chromaWidth);
        srcU += srcUStride;
        dstU += dstUStride;
        srcV += srcVStride;
        dstV += dstVStride;
    }
}

}  // namespace facemosaic
