// A face box as a detector gives it, before tracking: corners, score and the
// five landmarks, in whatever pixels the caller works in; and the
// suppression that merges the boxes of one face.
#pragma once

#include <array>
#include <vector>

namespace fmhost {

struct FacePoint {
    float x = 0, y = 0;
};

// The landmarks in the model's order: right eye, left eye (as the person
// sees them), nose tip, right and left corners of the mouth.
using FaceLandmarks = std::array<FacePoint, 5>;

struct FaceBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float score = 0;
    FaceLandmarks landmarks{};

    float Area() const { return (x1 - x0) * (y1 - y0); }
};

float Overlap(const FaceBox& a, const FaceBox& b);  // intersection over union

// Boxes of one face merged into one: the best box takes every box that
// overlaps it by more than `overlap` and becomes their average weighted by
// score (landmarks too), keeping its own score. Best first.
std::vector<FaceBox> WeightedSuppression(std::vector<FaceBox> boxes, float overlap);

}  // namespace fmhost
