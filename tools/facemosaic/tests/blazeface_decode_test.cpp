// The model's outputs read as boxes: anchors, decoding, weighted suppression.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "faces/blazeface_decode.h"

namespace {

using namespace fmhost::blazeface;

// Indices 0 to 511 come from a 16x16 grid with two anchors a cell, and 512 to 895 from an 8x8 grid
// with six a cell. Cells run row by row, so a 16-cell row holds 32 anchors. Each centre is (cell +
// 0.5) / cells.
TEST(BlazeFaceDecode, AnchorsFollowTheTwoGrids) {
    const auto& anchors = Anchors();
    struct Case {
        int index;
        float x, y;
    };
    const Case cases[] = {
        {0, 0.5f / 16, 0.5f / 16},   {1, 0.5f / 16, 0.5f / 16},  // two a cell
        {2, 1.5f / 16, 0.5f / 16},   {32, 0.5f / 16, 1.5f / 16}, // next row after 16 cells
        {511, 15.5f / 16, 15.5f / 16},
        {512, 0.5f / 8, 0.5f / 8},   {517, 0.5f / 8, 0.5f / 8},  // six a cell
        {518, 1.5f / 8, 0.5f / 8},   {895, 7.5f / 8, 7.5f / 8},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(anchors[size_t(c.index)].x, c.x) << c.index;
        EXPECT_FLOAT_EQ(anchors[size_t(c.index)].y, c.y) << c.index;
    }
}

TEST(BlazeFaceDecode, LogitsAndRegressorsGiveBoxesAboveTheThreshold) {
    // A logit of -1000 gives a sigmoid score of about zero, so only the anchors set below can
    // pass.
    std::vector<float> logits(kAnchorCount, -1000.0f);  // what the model gives where nothing is
    std::vector<float> regressors(size_t(kAnchorCount) * kRegressorStride, 0.0f);
    const auto set = [&](int anchor, float logit, float dx, float dy, float w, float h) {
        logits[size_t(anchor)] = logit;
        float* r = regressors.data() + size_t(anchor) * kRegressorStride;
        r[0] = dx, r[1] = dy, r[2] = w, r[3] = h;
    };
    set(520, 2.0f, 12.8f, -25.6f, 51.2f, 64.0f);  // anchor centre (0.1875, 0.0625)
    set(3, 0.0f, 0, 0, 10, 10);                   // score 0.5
    set(7, 1.0f, 0, 0, 0, 10);                    // no width: not a box
    // Anchor 520 is the ninth anchor of the 8x8 grid: its second cell, centre (0.1875, 0.0625). As
    // the expectations show, regressors are divided by 256: 12.8 moves x by 0.05, -25.6 moves y by
    // -0.1, and 51.2 and 64 give half sizes 0.1 and 0.125. Its score, sigmoid(2) ≈ 0.881, passes
    // 0.6.
    const std::vector<Box> boxes = DecodeBoxes(logits, regressors, 0.6f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].score, 1.0f / (1.0f + std::exp(-2.0f)), 1e-6);
    EXPECT_NEAR(boxes[0].x0, 0.1875f + 0.05f - 0.1f, 1e-6);
    EXPECT_NEAR(boxes[0].y0, 0.0625f - 0.1f - 0.125f, 1e-6);
    EXPECT_NEAR(boxes[0].x1, 0.1875f + 0.05f + 0.1f, 1e-6);
    EXPECT_NEAR(boxes[0].y1, 0.0625f - 0.1f + 0.125f, 1e-6);
    // At 0.5, anchor 3's score of exactly 0.5 is kept, so the threshold is inclusive. Anchor 7
    // scores about 0.73 but still gives no box, because it has no width.
    EXPECT_EQ(DecodeBoxes(logits, regressors, 0.5f).size(), 2u);
    // Logits whose size does not match kAnchorCount give no boxes at all.
    EXPECT_TRUE(DecodeBoxes(std::vector<float>(10), regressors, 0.5f).empty()) << "outputs of the wrong size";
}

// The three boxes of the first face overlap the 0.9 box above an IoU of 0.3 and merge into one.
// Its coordinates are averaged with their scores as weights, which sum to 0.9 + 0.6 + 0.3 = 1.8,
// and it keeps the top score of 0.9. The separate 0.7 box stays as it is, listed after the
// higher-scored group.
TEST(BlazeFaceDecode, SuppressionAveragesTheBoxesOfOneFaceByScore) {
    const std::vector<Box> boxes = {
        {0.10f, 0.10f, 0.30f, 0.30f, 0.6f},
        {0.60f, 0.60f, 0.70f, 0.70f, 0.7f},  // another face
        {0.12f, 0.10f, 0.32f, 0.30f, 0.9f},
        {0.11f, 0.12f, 0.31f, 0.32f, 0.3f},
    };
    const std::vector<Box> kept = WeightedSuppression(boxes, 0.3f);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FLOAT_EQ(kept[0].score, 0.9f);
    EXPECT_NEAR(kept[0].x0, (0.12f * 0.9f + 0.10f * 0.6f + 0.11f * 0.3f) / 1.8f, 1e-6);
    EXPECT_NEAR(kept[0].y1, (0.30f * 0.9f + 0.30f * 0.6f + 0.32f * 0.3f) / 1.8f, 1e-6);
    EXPECT_FLOAT_EQ(kept[1].x0, 0.60f);
    // Suppressing nothing gives nothing.
    EXPECT_TRUE(WeightedSuppression({}, 0.3f).empty());
}

}  // namespace
