#include "faces/detection_plan.h"

#include <algorithm>
#include <cmath>

namespace fmhost {
namespace {

// How much of the smaller box lies inside the larger.
float Containment(const blazeface::Box& a, const blazeface::Box& b) {
    const float iw = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), ih = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    if (iw <= 0.0f || ih <= 0.0f) return 0.0f;
    return iw * ih / std::min(a.Area(), b.Area());
}

}  // namespace

DetectionWindow Letterbox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t input) {
    DetectionWindow w{x, y, width, height};
    w.scale = float(input) / float(std::max(width, height));
    w.padX = (float(input) - float(width) * w.scale) / 2.0f;
    w.padY = (float(input) - float(height) * w.scale) / 2.0f;
    return w;
}

std::vector<DetectionWindow> PlanWindows(int32_t width, int32_t height, bool tiles, int32_t input) {
    std::vector<DetectionWindow> windows{Letterbox(0, 0, width, height, input)};
    if (!tiles) return windows;
    const int32_t tw = std::max(1, width * 4 / 7), th = std::max(1, height * 4 / 7);
    for (const int32_t ty : {0, height - th})
        for (const int32_t tx : {0, width - tw}) windows.push_back(Letterbox(tx, ty, tw, th, input));
    return windows;
}

void MapToFrame(const DetectionWindow& window, const std::vector<blazeface::Box>& boxes, int32_t input,
                std::vector<blazeface::Box>& out) {
    const auto x = [&](float v) { return float(window.x) + (v * float(input) - window.padX) / window.scale; };
    const auto y = [&](float v) { return float(window.y) + (v * float(input) - window.padY) / window.scale; };
    for (const blazeface::Box& b : boxes) out.push_back({x(b.x0), y(b.y0), x(b.x1), y(b.y1), b.score});
}

std::vector<Detection> MergeWindows(std::vector<blazeface::Box> boxes, float grow, int32_t width, int32_t height) {
    // The same face seen in several windows: the usual suppression first ...
    boxes = blazeface::WeightedSuppression(std::move(boxes), 0.3f);
    // ... then a cut-off part of a face joins the box it lies mostly in.
    std::vector<blazeface::Box> kept;
    for (const blazeface::Box& b : boxes) {
        const bool inside = std::any_of(kept.begin(), kept.end(), [&](const blazeface::Box& k) {
            return Containment(k, b) > 0.6f;
        });
        if (!inside) kept.push_back(b);
    }
    std::vector<Detection> faces;
    for (const blazeface::Box& b : kept) {
        const float cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        const float hw = (b.x1 - b.x0) * grow / 2, hh = (b.y1 - b.y0) * grow / 2;
        const float x0 = std::max(0.0f, cx - hw), y0 = std::max(0.0f, cy - hh);
        const float x1 = std::min(float(width), cx + hw), y1 = std::min(float(height), cy + hh);
        if (x1 > x0 && y1 > y0) faces.push_back({{x0, y0, x1 - x0, y1 - y0}, b.score});
    }
    return faces;
}

}  // namespace fmhost
