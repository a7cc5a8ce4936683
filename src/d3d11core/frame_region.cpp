#include "d3d11core/frame_region.h"

#include <algorithm>
#include <cmath>

namespace facemosaic {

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
        r = {clip(std::floor(r.left * sx) - 2, targetWidth), clip(std::floor(r.top * sy) - 2, targetHeight),
             clip(std::ceil(r.right * sx) + 2, targetWidth), clip(std::ceil(r.bottom * sy) + 2, targetHeight)};
    }
    return scaled;
}

}  // namespace facemosaic
