// The model's heads decoded by hand-built outputs: where a box and its
// landmarks land for each stride, what the score is, and outputs that do
// not fit the input.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "faces/detection_plan.h"
#include "faces/yunet_decode.h"

namespace {

using fmhost::yunet::Head;

// Outputs of all three heads for an input, every score 0 except one
// position of one head.
struct Outputs {
    std::vector<float> values[3][4];

    Outputs(int32_t width, int32_t height) {
        for (size_t h = 0; h < 3; ++h) {
            const auto n = size_t(width / fmhost::yunet::kStrides[h]) * size_t(height / fmhost::yunet::kStrides[h]);
            values[h][0].assign(n, 0.0f);
            values[h][1].assign(n, 0.0f);
            values[h][2].assign(n * 4, 0.0f);
            values[h][3].assign(n * 10, 0.0f);
        }
    }
    std::array<Head, 3> Heads() const {
        std::array<Head, 3> heads;
        for (size_t h = 0; h < 3; ++h) heads[h] = {values[h][0], values[h][1], values[h][2], values[h][3]};
        return heads;
    }
};

TEST(YuNetDecode, PlacesBoxesAndLandmarksByStrideAndCell) {
    constexpr int32_t kWidth = 128, kHeight = 64;
    const struct {
        size_t head;
        int32_t col, row;
        float cls, obj, expectScore;
    } cases[] = {
        {0, 3, 2, 0.81f, 1.0f, 0.9f},  // stride 8
        {1, 7, 3, 0.64f, 0.64f, 0.64f},  // stride 16, last column, last row
        {2, 0, 1, 1.5f, 0.25f, 0.5f},    // stride 32: scores above 1 count as 1
    };
    for (const auto& c : cases) {
        Outputs out(kWidth, kHeight);
        const int32_t stride = fmhost::yunet::kStrides[c.head];
        const size_t i = size_t(c.row) * size_t(kWidth / stride) + size_t(c.col);
        out.values[c.head][0][i] = c.cls;
        out.values[c.head][1][i] = c.obj;
        float* box = &out.values[c.head][2][i * 4];
        box[0] = 0.5f, box[1] = 0.25f, box[2] = std::log(2.0f), box[3] = std::log(3.0f);
        for (int k = 0; k < 10; ++k) out.values[c.head][3][i * 10 + size_t(k)] = 0.1f * float(k);
        std::vector<fmhost::FaceBox> boxes;
        fmhost::yunet::DecodeHeads(out.Heads(), kWidth, kHeight, 0.3f, boxes);
        ASSERT_EQ(boxes.size(), 1u) << "head " << c.head;
        const auto s = float(stride);
        const float cx = (float(c.col) + 0.5f) * s, cy = (float(c.row) + 0.25f) * s;
        EXPECT_NEAR(boxes[0].x0, cx - s, 1e-3f);
        EXPECT_NEAR(boxes[0].x1, cx + s, 1e-3f);
        EXPECT_NEAR(boxes[0].y0, cy - 1.5f * s, 1e-3f);
        EXPECT_NEAR(boxes[0].y1, cy + 1.5f * s, 1e-3f);
        EXPECT_NEAR(boxes[0].score, c.expectScore, 1e-4f);
        for (size_t p = 0; p < 5; ++p) {
            EXPECT_NEAR(boxes[0].landmarks[p].x, (float(c.col) + 0.2f * float(p)) * s, 1e-3f);
            EXPECT_NEAR(boxes[0].landmarks[p].y, (float(c.row) + 0.2f * float(p) + 0.1f) * s, 1e-3f);
        }
    }
}

TEST(YuNetDecode, KeepsOnlyScoresAtTheThresholdAndOutputsThatFitTheInput) {
    Outputs out(64, 64);
    out.values[0][0][5] = out.values[0][1][5] = 0.5f;  // score 0.5
    out.values[0][0][6] = out.values[0][1][6] = 0.49f;
    out.values[0][0][7] = std::nanf("");
    out.values[0][1][7] = 1.0f;
    std::vector<fmhost::FaceBox> boxes;
    fmhost::yunet::DecodeHeads(out.Heads(), 64, 64, 0.5f, boxes);
    EXPECT_EQ(boxes.size(), 1u);
    // The same outputs read as another input size: nothing, not a misplaced box.
    fmhost::yunet::DecodeHeads(out.Heads(), 96, 64, 0.5f, boxes);
    EXPECT_TRUE(boxes.empty());
}

TEST(DetectionPlan, ScalesTheSmallestFaceToWhatTheModelFindsAndTilesOnlyBeyondOneWindow) {
    const struct {
        int32_t width, height, minFace;
        bool tiled;
    } cases[] = {
        {1920, 1080, 20, false}, {3840, 2160, 40, false}, {640, 360, 8, false}, {320, 240, 4, false},
        {1920, 1080, 10, false}, {3840, 2160, 20, true}, {7680, 4320, 16, true}, {2160, 3840, 6, true},
    };
    for (const auto& c : cases) {
        const auto windows = fmhost::PlanWindows(c.width, c.height, c.minFace);
        ASSERT_EQ(windows.size() > 1, c.tiled) << c.width << "x" << c.height << " from " << c.minFace;
        // The smallest face, seen through the finest window, is as large as the model needs.
        float finest = 0;
        for (const auto& w : windows) {
            EXPECT_EQ(w.inputWidth % 32, 0);
            EXPECT_EQ(w.inputHeight % 32, 0);
            EXPECT_LE(int64_t(w.inputWidth) * w.inputHeight, fmhost::kMaxWindowPixels);
            EXPECT_LE(w.contentWidth, w.inputWidth);
            EXPECT_LE(w.contentHeight, w.inputHeight);
            finest = std::max(finest, w.ScaleY());
        }
        EXPECT_GE(float(c.minFace) * finest + 0.5f, std::min(float(c.minFace), fmhost::kSmallestInputFace));
        if (windows.size() == 1) continue;
        // Tiles cover the frame, and any face up to the size the coarse window
        // finds lies whole inside one of them.
        const float coarseSmallest = fmhost::kSmallestInputFace / windows[0].ScaleY();
        for (int32_t y = 0; float(y) + coarseSmallest <= float(c.height); y += 37)
            for (int32_t x = 0; float(x) + coarseSmallest <= float(c.width); x += 37) {
                const bool whole = std::any_of(windows.begin() + 1, windows.end(), [&](const auto& w) {
                    return x >= w.x && y >= w.y && x + coarseSmallest <= float(w.x + w.width) &&
                           y + coarseSmallest <= float(w.y + w.height);
                });
                ASSERT_TRUE(whole) << "a face at " << x << "," << y << " in " << c.width << "x" << c.height;
            }
    }
}

TEST(DetectionPlan, LeavesOutBoxesCutByAnInnerTileEdgeAndMergesTheRest) {
    fmhost::DetectionWindow tile{1000, 0, 1000, 1000, 640, 640, 600, 600};
    tile.innerLeft = tile.innerBottom = true;
    const std::vector<fmhost::FaceBox> boxes = {
        {0.5f, 100, 60, 160, 0.9f, {}},    // touches the inner left side
        {540, 100, 599.9f, 160, 0.9f, {}},  // touches the frame's right edge: kept
        {100, 570, 160, 599, 0.9f, {}},     // touches the inner bottom side
        {300, 300, 360, 360, 0.8f, {}},
    };
    std::vector<fmhost::FaceBox> mapped;
    fmhost::MapToFrame(tile, boxes, mapped);
    ASSERT_EQ(mapped.size(), 2u);
    EXPECT_NEAR(mapped[1].x0, 1000 + 300 / 0.6f, 1e-2f);
    EXPECT_NEAR(mapped[1].y1, 360 / 0.6f, 1e-2f);
    // The same face from another window merges; a grown box keeps its centre,
    // past the frame's edge too.
    mapped.push_back({mapped[1].x0 + 2, mapped[1].y0, mapped[1].x1 + 2, mapped[1].y1, 0.7f, {}});
    const auto faces = fmhost::MergeWindows(mapped, 1.5f, 2000, 1000);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_NEAR(faces[0].box.x + faces[0].box.width / 2, (mapped[0].x0 + mapped[0].x1) / 2, 1e-2f);
    EXPECT_GT(faces[0].box.x + faces[0].box.width, 2000.0f);
    EXPECT_NEAR(faces[1].box.height, 100 * 1.5f, 1.0f);
}

}  // namespace
