/*
 * Turns the raw outputs of the three heads into candidate face boxes in input pixels, one per grid
 * position scoring at least the threshold, with no merging of overlaps.
 */
#include "faces/yunet_decode.h"

#include <algorithm>
#include <cmath>

namespace fmhost::yunet {

void DecodeHeads(const std::array<Head, 3>& heads, int32_t inputWidth, int32_t inputHeight, float threshold,
                 std::vector<FaceBox>& boxes) {
    boxes.clear();
    for (size_t h = 0; h < heads.size(); ++h) {
        const Head& head = heads[h];
        const int32_t stride = kStrides[h];
        // Grid sizes truncate, so a 100-pixel-wide input gives 12 columns at stride 8; negative
        // sizes count as zero positions.
        const int32_t cols = inputWidth / stride, rows = inputHeight / stride;
        const auto positions = size_t(std::max(0, cols)) * size_t(std::max(0, rows));
        if (head.cls.size() != positions || head.obj.size() != positions || head.bbox.size() != positions * 4 ||
            head.landmarks.size() != positions * 10)
            continue;
        const auto s = float(stride);
        for (size_t i = 0; i < positions; ++i) {
            const float score =
                std::sqrt(std::clamp(head.cls[i], 0.0f, 1.0f) * std::clamp(head.obj[i], 0.0f, 1.0f));
            // Written as a negation so that a NaN score is skipped too.
            if (!(score >= threshold)) continue;
            const auto col = float(i % size_t(cols)), row = float(i / size_t(cols));
            const float* b = head.bbox.data() + i * 4;
            // At stride 16, column 3 with offset 0.5: the centre x is (3 + 0.5) * 16 = 56, and a
            // log width of 0 gives a width of 16.
            const float cx = (col + b[0]) * s, cy = (row + b[1]) * s;
            const float w = std::exp(b[2]) * s, hgt = std::exp(b[3]) * s;
            // Skips a box whose exp overflowed or whose inputs were NaN, since the sum is then not
            // finite.
            if (!std::isfinite(cx + cy + w + hgt)) continue;
            FaceBox box{cx - w / 2, cy - hgt / 2, cx + w / 2, cy + hgt / 2, score, {}};
            const float* k = head.landmarks.data() + i * 10;
            for (size_t p = 0; p < box.landmarks.size(); ++p)
                box.landmarks[p] = {(col + k[2 * p]) * s, (row + k[2 * p + 1]) * s};
            boxes.push_back(box);
        }
    }
}

}  // namespace fmhost::yunet
