// What the YuNet model's outputs mean. For each of its three heads (strides
// 8, 16 and 32 input pixels) it gives, per grid position in row-major order,
// a class score, an objectness score, a box (centre offset in cells, log
// size in cells) and five landmarks (offsets in cells). No inference here:
// the detector feeds these with what the network gave it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "faces/face_box.h"

namespace fmhost::yunet {

inline constexpr std::array<int32_t, 3> kStrides = {8, 16, 32};
// The model takes any input whose sides are multiples of its largest stride.
inline constexpr int32_t kInputAlign = 32;

// One head's outputs for an input of some size: `cls` and `obj` one value per
// position, `bbox` four, `landmarks` ten.
struct Head {
    std::span<const float> cls, obj, bbox, landmarks;
};

// The boxes scoring at least `threshold` (score: the geometric mean of class
// and objectness, each clamped to 0..1), in input pixels, in place of what
// `boxes` held. A head whose outputs do not match the input's grid yields
// nothing.
void DecodeHeads(const std::array<Head, 3>& heads, int32_t inputWidth, int32_t inputHeight, float threshold,
                 std::vector<FaceBox>& boxes);

}  // namespace fmhost::yunet
