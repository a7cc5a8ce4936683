// The one pass-through of the library: the source planes copied unchanged.
#pragma once

#include <cstdint>

namespace facemosaic {

// Copies width x height luma and (width + 1) / 2 x (height + 1) / 2 samples
// of each chroma plane, row by row with signed strides. width must not be
// negative; a height below 1 copies nothing.
void CopyI420Frame(const uint8_t* srcY, int32_t srcYStride, const uint8_t* srcU, int32_t srcUStride,
                   const uint8_t* srcV, int32_t srcVStride, int32_t width, int32_t height, uint8_t* dstY,
                   int32_t dstYStride, uint8_t* dstU, int32_t dstUStride, uint8_t* dstV, int32_t dstVStride);

}  // namespace facemosaic
