#include "faces/detection_plan.h"

#include <algorithm>
#include <cmath>

#include "faces/yunet_decode.h"

namespace fmhost {
namespace {

int32_t AlignUp(int32_t v) { return (std::max(v, 1) + yunet::kInputAlign - 1) / yunet::kInputAlign * yunet::kInputAlign; }

DetectionWindow Window(int32_t x, int32_t y, int32_t width, int32_t height, float scale) {
    DetectionWindow w{x, y, width, height};
    w.contentWidth = std::max(1, int32_t(std::lround(float(width) * scale)));
    w.contentHeight = std::max(1, int32_t(std::lround(float(height) * scale)));
    w.inputWidth = AlignUp(w.contentWidth);
    w.inputHeight = AlignUp(w.contentHeight);
    return w;
}

// `count` tiles of `tile` pixels spread evenly over `length`, first and last at the ends.
std::vector<int32_t> TileStarts(int32_t length, int32_t tile, int32_t count) {
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < count; ++i)
        starts.push_back(count == 1 ? 0 : int32_t(std::lround(double(length - tile) * i / (count - 1))));
    return starts;
}

int32_t TileCount(int32_t length, int32_t tile, int32_t overlap) {
    if (tile >= length) return 1;
    return 1 + int32_t(std::ceil(double(length - tile) / double(std::max(1, tile - overlap))));
}

}  // namespace

int32_t DefaultMinFace(int32_t frameHeight) { return std::max(8, int32_t(std::lround(frameHeight * 20.0 / 1080.0))); }

std::vector<DetectionWindow> PlanWindows(int32_t width, int32_t height, int32_t minFace) {
    const float fine = std::min(1.0f, kSmallestInputFace / float(std::max(1, minFace)));
    const DetectionWindow whole = Window(0, 0, width, height, fine);
    if (int64_t(whole.inputWidth) * whole.inputHeight <= kMaxWindowPixels) return {whole};

    // The whole frame within one window's budget finds the large faces ...
    const float coarse = std::sqrt(float(kMaxWindowPixels) / (float(width) * float(height))) * 0.97f;
    std::vector<DetectionWindow> windows{Window(0, 0, width, height, coarse)};
    // ... and square tiles at the fine scale the small ones, overlapping by
    // half as much again as the smallest face the coarse window finds, so
    // that every face is whole in one window or the other.
    const auto overlap = int32_t(std::ceil(1.5f * kSmallestInputFace / coarse));
    const int32_t inputSide = int32_t(std::sqrt(double(kMaxWindowPixels))) / yunet::kInputAlign * yunet::kInputAlign;
    const auto side = int32_t(float(inputSide) / fine);
    const int32_t tileWidth = std::min(width, side), tileHeight = std::min(height, side);
    for (const int32_t ty : TileStarts(height, tileHeight, TileCount(height, tileHeight, overlap)))
        for (const int32_t tx : TileStarts(width, tileWidth, TileCount(width, tileWidth, overlap))) {
            DetectionWindow w = Window(tx, ty, tileWidth, tileHeight, fine);
            w.innerLeft = tx > 0, w.innerTop = ty > 0;
            w.innerRight = tx + tileWidth < width, w.innerBottom = ty + tileHeight < height;
            windows.push_back(w);
        }
    return windows;
}

void MapToFrame(const DetectionWindow& window, std::span<const FaceBox> boxes, std::vector<FaceBox>& out) {
    const float sx = window.ScaleX(), sy = window.ScaleY();
    const auto x = [&](float v) { return float(window.x) + v / sx; };
    const auto y = [&](float v) { return float(window.y) + v / sy; };
    // Within two input pixels of a side counts as reaching it.
    constexpr float kEdge = 2.0f;
    for (const FaceBox& b : boxes) {
        if ((window.innerLeft && b.x0 < kEdge) || (window.innerTop && b.y0 < kEdge) ||
            (window.innerRight && b.x1 > float(window.contentWidth) - kEdge) ||
            (window.innerBottom && b.y1 > float(window.contentHeight) - kEdge))
            continue;
        FaceBox mapped{x(b.x0), y(b.y0), x(b.x1), y(b.y1), b.score, {}};
        for (size_t k = 0; k < b.landmarks.size(); ++k) mapped.landmarks[k] = {x(b.landmarks[k].x), y(b.landmarks[k].y)};
        out.push_back(mapped);
    }
}

std::vector<Detection> MergeWindows(std::vector<FaceBox> boxes, float grow, int32_t width, int32_t height) {
    std::vector<Detection> faces;
    for (const FaceBox& b : WeightedSuppression(std::move(boxes), 0.3f)) {
        const float cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        const float hw = (b.x1 - b.x0) * grow / 2, hh = (b.y1 - b.y0) * grow / 2;
        // Not clipped: a face the frame's edge cuts keeps its whole size, so
        // that the tracker sees it move rather than shrink.
        if (cx + hw > 0 && cy + hh > 0 && cx - hw < float(width) && cy - hh < float(height))
            faces.push_back({{cx - hw, cy - hh, 2 * hw, 2 * hh}, b.score, b.landmarks});
    }
    return faces;
}

}  // namespace fmhost
