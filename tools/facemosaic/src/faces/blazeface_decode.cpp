/*
 * Turns BlazeFace's raw outputs into scored boxes in the 0..1 input square: DecodeBoxes offsets
 * each anchor centre by its regressors and keeps boxes whose sigmoid score reaches the threshold,
 * and WeightedSuppression groups them by Overlap and averages each group.
 */
#include "faces/blazeface_decode.h"

#include <algorithm>
#include <cmath>

namespace fmhost::blazeface {
namespace {

// Logits reach -1000 where nothing is; past this the sigmoid is 0 or 1 anyway.
constexpr float kLogitLimit = 80.0f;

// The clamp keeps std::exp within float range; a logit of 0 gives 0.5.
float Sigmoid(float logit) { return 1.0f / (1.0f + std::exp(-std::clamp(logit, -kLogitLimit, kLogitLimit))); }

std::array<AnchorCentre, kAnchorCount> MakeAnchors() {
    std::array<AnchorCentre, kAnchorCount> anchors{};
    size_t next = 0;
    // Cells run x fastest, then y, and a cell's anchors share one centre: anchors 0 and 1 sit at
    // (1/32, 1/32), anchor 512, the second head's first, at (1/16, 1/16).
    for (const auto& [grid, perCell] : {std::pair{16, 2}, std::pair{8, 6}})
        for (int32_t y = 0; y < grid; ++y)
            for (int32_t x = 0; x < grid; ++x)
                for (int32_t k = 0; k < perCell; ++k)
                    anchors[next++] = {(float(x) + 0.5f) / float(grid), (float(y) + 0.5f) / float(grid)};
    return anchors;
}

}  // namespace

const std::array<AnchorCentre, kAnchorCount>& Anchors() {
    static const std::array<AnchorCentre, kAnchorCount> anchors = MakeAnchors();
    return anchors;
}

std::vector<Box> DecodeBoxes(std::span<const float> logits, std::span<const float> regressors, float threshold) {
    std::vector<Box> boxes;
    if (logits.size() < size_t(kAnchorCount) || regressors.size() < size_t(kAnchorCount) * kRegressorStride)
        return boxes;
    const auto& anchors = Anchors();
    for (size_t i = 0; i < size_t(kAnchorCount); ++i) {
        const float score = Sigmoid(logits[i]);
        // Written as a negation so that a NaN score is skipped too.
        if (!(score >= threshold)) continue;
        const float* r = regressors.data() + i * kRegressorStride;
        // Regressors are in input pixels: r[0] = 8 and r[2] = 64 at anchor 0 give cx = 8/256 +
        // 1/32 = 0.0625 and w = 0.25, so x0 = -0.0625; boxes are not clipped.
        const float cx = r[0] / float(kInputSize) + anchors[i].x, cy = r[1] / float(kInputSize) + anchors[i].y;
        const float w = r[2] / float(kInputSize), h = r[3] / float(kInputSize);
        if (!(w > 0.0f && h > 0.0f) || !std::isfinite(cx) || !std::isfinite(cy)) continue;
        boxes.push_back({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, score});
    }
    return boxes;
}

float Overlap(const Box& a, const Box& b) {
    const float iw = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), ih = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    // Boxes that only touch overlap by 0; two unit squares offset by half a side give 0.5 / 1.5 =
    // 1/3.
    if (iw <= 0.0f || ih <= 0.0f) return 0.0f;
    const float inter = iw * ih;
    return inter / (a.Area() + b.Area() - inter);
}

std::vector<Box> WeightedSuppression(std::vector<Box> boxes, float overlap) {
    // Stable, so boxes of equal score keep their input order.
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.score > b.score; });
    std::vector<Box> kept;
    std::vector<bool> used(boxes.size(), false);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (used[i]) continue;
        Box sum{0, 0, 0, 0, 0};
        float weight = 0.0f;
        for (size_t j = i; j < boxes.size(); ++j) {
            // Later boxes are compared with head box i itself, not with the average so far; i
            // always joins its own group.
            if (used[j] || (j != i && Overlap(boxes[i], boxes[j]) <= overlap)) continue;
            used[j] = true;
            const float w = boxes[j].score;
            sum.x0 += boxes[j].x0 * w, sum.y0 += boxes[j].y0 * w, sum.x1 += boxes[j].x1 * w, sum.y1 += boxes[j].y1 * w;
            weight += w;
        }
        // Weight is 0 only when every member scored 0. Scores 0.9 and 0.6 with x0 0.10 and 0.20
        // merge to (0.09 + 0.12) / 1.5 = 0.14.
        if (weight > 0.0f)
            kept.push_back({sum.x0 / weight, sum.y0 / weight, sum.x1 / weight, sum.y1 / weight, boxes[i].score});
        else
            kept.push_back(boxes[i]);
    }
    return kept;
}

}  // namespace fmhost::blazeface
