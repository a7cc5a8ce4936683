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

int32_t DefaultMinFace(int32_t frameHeight) { return std::max(8, int32_t(std::lround(frameHeight * 15.0 / 1080.0))); }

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

void PlanCrops(int32_t width, int32_t height, std::span<const FaceRect> faces, int32_t canvasWidth,
               std::vector<DetectionWindow>& windows) {
    constexpr int32_t kGap = 8;  // black between crops, so no face is seen across two
    const int32_t perRow = std::max(1, (canvasWidth + kGap) / (kCropSide + kGap));
    windows.clear();
    for (const FaceRect& face : faces) {
        const float cx = face.x + face.width / 2, cy = face.y + face.height / 2;
        const float side = 3.0f * std::max(face.width, face.height);
        const float scale = float(kCropSide) / side;
        const auto x0 = int32_t(std::floor(std::max(0.0f, cx - side / 2)));
        const auto y0 = int32_t(std::floor(std::max(0.0f, cy - side / 2)));
        const auto x1 = int32_t(std::ceil(std::min(float(width), cx + side / 2)));
        const auto y1 = int32_t(std::ceil(std::min(float(height), cy + side / 2)));
        if (x1 - x0 < 2 || y1 - y0 < 2) continue;
        DetectionWindow w{x0, y0, x1 - x0, y1 - y0};
        w.contentWidth = std::clamp(int32_t(std::lround(float(w.width) * scale)), 1, kCropSide);
        w.contentHeight = std::clamp(int32_t(std::lround(float(w.height) * scale)), 1, kCropSide);
        const auto slot = int32_t(windows.size());
        w.inputX = (slot % perRow) * (kCropSide + kGap);
        w.inputY = (slot / perRow) * (kCropSide + kGap);
        w.innerLeft = x0 > 0, w.innerTop = y0 > 0, w.innerRight = x1 < width, w.innerBottom = y1 < height;
        windows.push_back(w);
    }
    const auto rows = int32_t((windows.size() + size_t(perRow) - 1) / size_t(perRow));
    const int32_t inputHeight = AlignUp(rows * (kCropSide + kGap) - kGap);
    for (DetectionWindow& w : windows) w.inputWidth = canvasWidth, w.inputHeight = inputHeight;
}

void MapToFrame(const DetectionWindow& window, std::span<const FaceBox> boxes, std::vector<FaceBox>& out) {
    const float sx = window.ScaleX(), sy = window.ScaleY();
    const float ox = float(window.inputX), oy = float(window.inputY);
    const auto x = [&](float v) { return float(window.x) + (v - ox) / sx; };
    const auto y = [&](float v) { return float(window.y) + (v - oy) / sy; };
    // Within two input pixels of a side counts as reaching it.
    constexpr float kEdge = 2.0f;
    const float right = ox + float(window.contentWidth), bottom = oy + float(window.contentHeight);
    for (const FaceBox& b : boxes) {
        // A window sharing its input with others owns the boxes centred in it.
        const float cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        if (cx < ox || cy < oy || cx >= right || cy >= bottom) continue;
        if ((window.innerLeft && b.x0 < ox + kEdge) || (window.innerTop && b.y0 < oy + kEdge) ||
            (window.innerRight && b.x1 > right - kEdge) || (window.innerBottom && b.y1 > bottom - kEdge))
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
