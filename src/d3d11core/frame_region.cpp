/*
 * Keeps a frame region as at most kMaxRects bounding boxes. Add merges each new rectangle with
 * whatever it touches, and Grown, Scaled and Covers derive from a region its padded form, the same
 * region on another target, and whether one rectangle alone spans the frame.
 */
#include "d3d11core/frame_region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace facemosaic {
namespace {

// Closed comparison: rectangles that only share an edge, such as right 10 against left 10, count
// as touching and get merged.
bool Touch(const RegionRect& a, const RegionRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

RegionRect Union(const RegionRect& a, const RegionRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

void FrameRegion::Add(RegionRect rect) {
    // Repeats because each merge enlarges rect, which may now touch rectangles it missed before;
    // each pass removes one stored rectangle, so the loop ends.
    for (;;) {
        int32_t merge = -1;
        for (int32_t i = 0; i < count && merge < 0; ++i)
            if (Touch(rects[size_t(i)], rect)) merge = i;
        // Only a full list with nothing touching forces a merge; the strict comparison keeps the
        // first of equal growths.
        if (merge < 0 && count == kMaxRects) {
            int64_t leastGrowth = INT64_MAX;
            for (int32_t i = 0; i < count; ++i) {
                const RegionRect& r = rects[size_t(i)];
                const int64_t growth = Union(r, rect).Area() - r.Area();
                if (growth < leastGrowth) leastGrowth = growth, merge = i;
            }
        }
        if (merge < 0) break;
        rect = Union(rect, rects[size_t(merge)]);
        // The merged entry is removed by moving the last one into its slot, so order is not kept.
        rects[size_t(merge)] = rects[size_t(count - 1)];
        --count;
    }
    // There is room here, since a full list always merged once above.
    rects[size_t(count++)] = rect;
}

FrameRegion FrameRegion::Grown(int32_t margin, int32_t width, int32_t height) const {
    FrameRegion grown;
    for (const RegionRect& r : *this) {
        // Left and top round down to even, right and bottom round up: {5,5,10,10} with margin 2
        // gives {2,2,12,12}. Clipping to an odd frame size can still leave an odd right or bottom.
        const RegionRect rect{std::max(0, r.left - margin) & ~1, std::max(0, r.top - margin) & ~1,
                              std::min(width, (r.right + margin + 1) & ~1), std::min(height, (r.bottom + margin + 1) & ~1)};
        // Rectangles clipped to nothing are dropped.
        if (rect.right > rect.left && rect.bottom > rect.top) grown.Add(rect);
    }
    return grown;
}

bool FrameRegion::Covers(int32_t width, int32_t height) const {
    return std::any_of(begin(), end(), [&](const RegionRect& r) {
        return r.left <= 0 && r.top <= 0 && r.right >= width && r.bottom >= height;
    });
}

FrameRegion FrameRegion::Scaled(int32_t width, int32_t height, int32_t targetWidth, int32_t targetHeight) const {
    const double sx = double(targetWidth) / double(width), sy = double(targetHeight) / double(height);
    const auto clip = [](double v, int32_t limit) { return int32_t(std::clamp(v, 0.0, double(limit))); };
    FrameRegion scaled = *this;
    for (int32_t i = 0; i < count; ++i) {
        RegionRect& r = scaled.rects[size_t(i)];
        // Floor and ceil round outward before the two-texel pad: going from 1920 to 480 wide (sx
        // 0.25) takes left 101 to 23 and right 205 to 54. The rectangles are not merged again
        // after scaling.
        r = {clip(std::floor(r.left * sx) - 2, targetWidth), clip(std::floor(r.top * sy) - 2, targetHeight),
             clip(std::ceil(r.right * sx) + 2, targetWidth), clip(std::ceil(r.bottom * sy) + 2, targetHeight)};
    }
    return scaled;
}

}  // namespace facemosaic
