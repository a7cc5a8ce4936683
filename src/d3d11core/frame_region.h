// The part of a frame that a pass renders and the copy-back converts: a few
// rectangles, on even coordinates where they come from faces, so that the
// chroma of a 2x2 block is never split between what is rendered and what is
// copied. Passes given no region cover the whole frame.
#pragma once

#include <array>
#include <cstdint>

namespace facemosaic {

// Half-open pixel rectangle: left <= x < right, top <= y < bottom.
struct RegionRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    int64_t Area() const { return int64_t(right - left) * int64_t(bottom - top); }
    bool operator==(const RegionRect&) const = default;
};

struct FrameRegion {
    // More rectangles than this are merged. Each costs a draw per pass, but
    // far less than the pixels a merge adds: ten faces spread over a 1080p
    // frame fit in 2% of it as ten rectangles, in 6% as eight.
    static constexpr int32_t kMaxRects = 64;
    std::array<RegionRect, kMaxRects> rects{};
    int32_t count = 0;

    const RegionRect* begin() const { return rects.data(); }
    const RegionRect* end() const { return rects.data() + count; }
    bool Covers(int32_t width, int32_t height) const;
    // The same region on a target of another size (the brush canvas): each
    // rectangle scaled, rounded out and clipped to it, two texels wider on
    // every side, for passes that read that target bilinearly a texel away.
    FrameRegion Scaled(int32_t width, int32_t height, int32_t targetWidth, int32_t targetHeight) const;
    // Each rectangle grown by margin pixels on every side, clipped to the
    // frame, kept on even coordinates and merged where they touch.
    FrameRegion Grown(int32_t margin, int32_t width, int32_t height) const;
    // Adds a rectangle, merging it with every one it touches; a full list
    // takes it into the rectangle whose bounds grow least.
    void Add(RegionRect rect);
};

}  // namespace facemosaic
