#include "facemosaic/face_region.h"

#include <algorithm>
#include <cmath>

namespace facemosaic {
namespace {

// Beyond any real frame; keeps every quad corner finite after feathering.
constexpr float kMaxCoordinate = 1.0e7f;

bool Touch(const RegionRect& a, const RegionRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

RegionRect Union(const RegionRect& a, const RegionRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

int32_t ClampToFrame(double v, int32_t limit) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
}

// Adds a rectangle, merging it with every one it touches; a full list takes
// it into the rectangle whose bounds grow least.
void Add(FrameRegion& region, RegionRect rect) {
    for (;;) {
        int32_t merge = -1;
        for (int32_t i = 0; i < region.count && merge < 0; ++i)
            if (Touch(region.rects[size_t(i)], rect)) merge = i;
        if (merge < 0 && region.count == FrameRegion::kMaxRects) {
            int64_t leastGrowth = INT64_MAX;
            for (int32_t i = 0; i < region.count; ++i) {
                const RegionRect& r = region.rects[size_t(i)];
                const int64_t growth = Union(r, rect).Area() - r.Area();
                if (growth < leastGrowth) leastGrowth = growth, merge = i;
            }
        }
        if (merge < 0) break;
        rect = Union(rect, region.rects[size_t(merge)]);
        region.rects[size_t(merge)] = region.rects[size_t(region.count - 1)];
        --region.count;
    }
    region.rects[size_t(region.count++)] = rect;
}

}  // namespace

bool IsUsableFace(const FaceRect& face) {
    for (const float v : {face.x, face.y, face.width, face.height})
        if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return false;
    return face.width > 0.0f && face.height > 0.0f;
}

int32_t CountUsableFaces(const FaceRect* faces, int32_t faceCount) {
    if (!faces || faceCount <= 0) return 0;
    const int32_t considered = std::min(faceCount, kMaxMaskFaces);
    return static_cast<int32_t>(std::count_if(faces, faces + considered, IsUsableFace));
}

float MaskQuadScale(int32_t feather) { return static_cast<float>(feather) / 100.0f * 0.5f + 1.0f; }

FrameRegion FaceRegion(const FaceRect* faces, int32_t faceCount, float featherScale, int32_t margin, int32_t width,
                       int32_t height) {
    FrameRegion region;
    if (!faces || width <= 0 || height <= 0) return region;
    const int32_t considered = std::min(faceCount, kMaxMaskFaces);
    // Two pixels beyond the quad: the mask pass places its corners in single precision.
    const double grow = 2.0 + std::max(margin, 0);
    for (int32_t i = 0; i < considered; ++i) {
        const FaceRect& face = faces[i];
        if (!IsUsableFace(face)) continue;
        const double hw = double(face.width) * 0.5, hh = double(face.height) * 0.5;
        const double ex = hw * double(featherScale), ey = hh * double(featherScale);
        const double cx = double(face.x) + hw, cy = double(face.y) + hh;
        RegionRect rect{ClampToFrame(std::floor(cx - ex - grow), width), ClampToFrame(std::floor(cy - ey - grow), height),
                        ClampToFrame(std::ceil(cx + ex + grow), width), ClampToFrame(std::ceil(cy + ey + grow), height)};
        if (rect.right <= rect.left || rect.bottom <= rect.top) continue;
        rect.left &= ~1;
        rect.top &= ~1;
        rect.right = std::min(width, (rect.right + 1) & ~1);
        rect.bottom = std::min(height, (rect.bottom + 1) & ~1);
        Add(region, rect);
    }
    return region;
}

}  // namespace facemosaic
