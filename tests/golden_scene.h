// The scene of the stored effect pictures (tests/golden/<key>.png): a soft
// gradient with two face-like ovals, and the faces' rectangles. Drawn into
// any I420 planes, so that every build and every test host renders the
// same input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "facemosaic/facemosaic.h"

namespace golden_scene {

inline constexpr int32_t kWidth = 320;
inline constexpr int32_t kHeight = 240;
inline constexpr FaceRect kFaces[] = {{62, 62, 66, 86}, {192, 72, 56, 76}};

inline bool InOval(int x, int y, float cx, float cy, float rx, float ry) {
    const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
    return dx * dx + dy * dy <= 1.0f;
}

// Fills the kWidth x kHeight frame's planes; strides in bytes.
inline void Draw(uint8_t* y, ptrdiff_t yStride, uint8_t* u, uint8_t* v, ptrdiff_t chromaStride) {
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t luma = uint8_t(50 + (x + 2 * row) / 6);
            if (InOval(x, row, 95, 105, 33, 43) || InOval(x, row, 220, 110, 28, 38)) luma = 175;
            if (InOval(x, row, 83, 95, 5, 4) || InOval(x, row, 107, 95, 5, 4) || InOval(x, row, 95, 125, 12, 4))
                luma = 40;
            y[row * yStride + x] = luma;
        }
    for (int row = 0; row < kHeight / 2; ++row)
        for (int x = 0; x < kWidth / 2; ++x) {
            const bool skin = InOval(2 * x, 2 * row, 95, 105, 33, 43) || InOval(2 * x, 2 * row, 220, 110, 28, 38);
            u[row * chromaStride + x] = uint8_t(skin ? 110 : 120 + x / 20);
            v[row * chromaStride + x] = uint8_t(skin ? 150 : 125 + row / 20);
        }
}

}  // namespace golden_scene
