/*
 * Picks the host's faces that can be drawn, converts "Feather" into a quad scale, and builds the
 * frame region a bounded effect may change. FaceRegion turns each usable face into its feathered
 * quad, pads it, clamps it to the frame, rounds it out to even coordinates and hands it to
 * FrameRegion::Add.
 */
#include "facemosaic/face_region.h"

#include <algorithm>
#include <cmath>

namespace facemosaic {
namespace {

// Beyond any real frame; keeps every quad corner finite after feathering.
constexpr float kMaxCoordinate = 1.0e7f;

// Clamping in double before the cast keeps far-off coordinates such as -1e7 from overflowing
// int32; they become 0 or limit.
int32_t ClampToFrame(double v, int32_t limit) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
}

}  // namespace

bool IsUsableFace(const FaceRect& face) {
    for (const float v : {face.x, face.y, face.width, face.height})
        if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return false;
    return face.width > 0.0f && face.height > 0.0f;
}

// Feather 40 gives 40 / 100 * 0.5 + 1 = 1.2, a quad 20% larger; feather 0 leaves it at 1.0.
float MaskQuadScale(int32_t feather) { return static_cast<float>(feather) / 100.0f * 0.5f + 1.0f; }

FrameRegion FaceRegion(std::span<const FaceRect> usableFaces, float featherScale, int32_t margin, int32_t width,
                       int32_t height) {
    FrameRegion region;
    if (width <= 0 || height <= 0) return region;
    // Two pixels beyond the quad: the mask pass places its corners in single precision.
    const double grow = 2.0 + std::max(margin, 0);
    for (const FaceRect& face : usableFaces) {
        const double hw = double(face.width) * 0.5, hh = double(face.height) * 0.5;
        const double ex = hw * double(featherScale), ey = hh * double(featherScale);
        const double cx = double(face.x) + hw, cy = double(face.y) + hh;
        // Example: x 100, width 50, featherScale 1.2, margin 0 gives hw 25, ex 30, cx 125, grow 2,
        // so left floor(93) = 93 and right ceil(157) = 157.
        RegionRect rect{ClampToFrame(std::floor(cx - ex - grow), width), ClampToFrame(std::floor(cy - ey - grow), height),
                        ClampToFrame(std::ceil(cx + ex + grow), width), ClampToFrame(std::ceil(cy + ey + grow), height)};
        // A face wholly outside clamps both edges to the same border and is skipped.
        if (rect.right <= rect.left || rect.bottom <= rect.top) continue;
        // 93 becomes 92 and 157 becomes 158, so each rectangle covers whole 2x2 blocks; min keeps
        // an odd-sized frame's edge.
        rect.left &= ~1;
        rect.top &= ~1;
        rect.right = std::min(width, (rect.right + 1) & ~1);
        rect.bottom = std::min(height, (rect.bottom + 1) & ~1);
        region.Add(rect);
    }
    return region;
}

}  // namespace facemosaic
