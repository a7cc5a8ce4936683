/*
 * Scores how far two detector boxes overlap as intersection over union, and merges boxes of one
 * face into a score-weighted average. Merging works down from the highest score, and each box
 * joins only the first group whose leader it overlaps.
 */
#include "faces/face_box.h"

#include <algorithm>

namespace fmhost {

float Overlap(const FaceBox& a, const FaceBox& b) {
    // Intersection width and height; zero or less means the boxes only touch or lie apart.
    // Example: a and b spanning 0..10 and 5..15 on both axes give 25 / (100 + 100 - 25) ≈ 0.14.
    const float iw = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), ih = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    if (iw <= 0.0f || ih <= 0.0f) return 0.0f;
    const float inter = iw * ih;
    return inter / (a.Area() + b.Area() - inter);
}

std::vector<FaceBox> WeightedSuppression(std::vector<FaceBox> boxes, float overlap) {
    // A stable sort keeps boxes of equal score in their input order, so the same input always
    // merges the same way.
    std::stable_sort(boxes.begin(), boxes.end(), [](const FaceBox& a, const FaceBox& b) { return a.score > b.score; });
    std::vector<FaceBox> kept;
    std::vector<bool> used(boxes.size(), false);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (used[i]) continue;
        FaceBox sum;
        float weight = 0.0f;
        for (size_t j = i; j < boxes.size(); ++j) {
            // The leader i always joins its own group, whatever its overlap with itself.
            if (used[j] || (j != i && Overlap(boxes[i], boxes[j]) <= overlap)) continue;
            used[j] = true;
            const FaceBox& b = boxes[j];
            const float w = b.score;
            sum.x0 += b.x0 * w, sum.y0 += b.y0 * w, sum.x1 += b.x1 * w, sum.y1 += b.y1 * w;
            for (size_t k = 0; k < sum.landmarks.size(); ++k)
                sum.landmarks[k].x += b.landmarks[k].x * w, sum.landmarks[k].y += b.landmarks[k].y * w;
            weight += w;
        }
        // Scores summing to zero, a negative or NaN cannot be divided by, so the leader is kept
        // unchanged.
        if (!(weight > 0.0f)) {
            kept.push_back(boxes[i]);
            continue;
        }
        FaceBox merged{sum.x0 / weight, sum.y0 / weight, sum.x1 / weight, sum.y1 / weight, boxes[i].score, {}};
        for (size_t k = 0; k < merged.landmarks.size(); ++k)
            merged.landmarks[k] = {sum.landmarks[k].x / weight, sum.landmarks[k].y / weight};
        kept.push_back(merged);
    }
    return kept;
}

}  // namespace fmhost
