// What the BlazeFace back-camera model's outputs mean: its 896 anchors, the
// boxes its score logits and regressors decode to, and the weighted
// non-maximum suppression that merges the boxes of one face. No inference
// here: the detector feeds these with what the network gave it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace fmhost::blazeface {

// The model's input: a square of this many pixels a side.
inline constexpr int32_t kInputSize = 256;
// A 16x16 grid with 2 anchors a cell (the first head), then an 8x8 grid with 6
// (the second head).
inline constexpr int32_t kFirstHeadAnchors = 16 * 16 * 2;
inline constexpr int32_t kAnchorCount = kFirstHeadAnchors + 8 * 8 * 6;
// Values per anchor in the regressor outputs: the box, then six key points.
inline constexpr int32_t kRegressorStride = 16;

// A box in the input square, 0..1 on both axes, with its score.
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float score = 0;

    float Area() const { return (x1 - x0) * (y1 - y0); }
};

struct AnchorCentre {
    float x, y;
};
// Anchor centres in the input square, in the order of the model's outputs.
const std::array<AnchorCentre, kAnchorCount>& Anchors();

// The boxes whose score reaches `threshold`. `logits` holds one score logit
// per anchor, `regressors` kRegressorStride values per anchor, both in
// anchor order (the first head's outputs followed by the second's).
std::vector<Box> DecodeBoxes(std::span<const float> logits, std::span<const float> regressors, float threshold);

float Overlap(const Box& a, const Box& b);  // intersection over union

// Boxes of one face merged into one: the best box takes every box that
// overlaps it by more than `overlap`, and becomes their average weighted by
// score, keeping its own score. Best first.
std::vector<Box> WeightedSuppression(std::vector<Box> boxes, float overlap);

}  // namespace fmhost::blazeface
