// CPU colour conversion between I420 planes and packed RGBA (bytes R, G, B, A).
// Full-range BT.601 in both directions; chroma comes from, and goes to, the
// top-left pixel of each 2x2 block. No allocation, no validation: the buffers
// must hold what the sizes and signed strides describe.
#pragma once

#include <cstdint>

namespace facemosaic {

// Rows are converted in blocks of kI420ToRgbaBlock pixels with coefficients
// in 1/128 (every intermediate fits 16 bits); the remaining pixels of a row
// use 1/1024. A part of a frame converts as the whole frame does when it
// starts on a block and ends on one or at the frame's right edge.
inline constexpr int32_t kI420ToRgbaBlock = 8;
void ConvertI420ToRgba(const uint8_t* srcY, int32_t srcYStride, const uint8_t* srcU, int32_t srcUStride,
                       const uint8_t* srcV, int32_t srcVStride, int32_t width, int32_t height, uint8_t* dst,
                       int32_t dstStride);

// Y = (77R + 150G + 29B + 128) >> 8, U = ((-43R - 85G + 128B + 128) >> 8) + 128,
// V = ((128R - 107G - 21B + 128) >> 8) + 128, each clamped to 0..255.
void ConvertRgbaToI420(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint8_t* dstY,
                       int32_t dstYStride, uint8_t* dstU, int32_t dstUStride, uint8_t* dstV, int32_t dstVStride);

}  // namespace facemosaic
