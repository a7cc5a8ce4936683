/*
 * Checks FillFaces against expected luma rectangles. Each case fills a packed I420 picture of 7s.
 * Every sample that changed must lie exactly inside the expected area, on luma and on the chroma
 * area derived from it.
 */
#include "face_fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct FillCase {
    const char* name;
    int width, height;
    FaceRect face;
    int x0, y0, x1, y1;  // luma samples covered: [x0, x1) x [y0, y1); empty when x0 == x1
};

class FillFaces : public ::testing::TestWithParam<FillCase> {};

// Rounded outwards and cut to the picture; chroma covers every sample any
// covered luma pixel shares.
TEST_P(FillFaces, CoversExactlyTheFaceRoundedOutwards) {
    const FillCase& c = GetParam();
    std::vector<uint8_t> bytes(fmhost::PackedI420Size(c.width, c.height), 7);
    const facemosaic::I420MutableView view = fmhost::PackedI420(std::span<uint8_t>(bytes), c.width, c.height);
    const FaceRect faces[] = {c.face};
    fmgst::FillFaces(view, faces);
    for (int p = 0; p < 3; ++p) {
        // Chroma is half size, so its bounds shift right by one and the upper bound rounds up. For
        // example, luma [3, 8) becomes chroma [1, 4).
        const int s = p == 0 ? 0 : 1;
        for (int y = 0; y < fmhost::PlaneHeight(view, p); ++y)
            for (int x = 0; x < fmhost::PlaneWidth(view, p); ++x) {
                const bool in = c.x0 < c.x1 && x >= (c.x0 >> s) && x < ((c.x1 + s) >> s) && y >= (c.y0 >> s) &&
                                y < ((c.y1 + s) >> s);
                ASSERT_EQ(fmhost::PlaneRow(view, p, y)[x] != 7, in) << "plane " << p << " at " << x << "," << y;
            }
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// In Fractional, x from 2.5 to 5.5 rounds out to [2, 6) and y from 3.2 to 4.7 to [3, 5). In
// LeftAndAbove, -4 plus 7 clips to [0, 3). Outside, NoArea and NotANumber expect nothing filled.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillFaces,
    ::testing::Values(FillCase{"Whole", 16, 16, {2, 4, 6, 8}, 2, 4, 8, 12},
                      FillCase{"Fractional", 16, 16, {2.5f, 3.2f, 3.0f, 1.5f}, 2, 3, 6, 5},
                      FillCase{"OddPicture", 15, 9, {9, 5, 10, 10}, 9, 5, 15, 9},
                      FillCase{"LeftAndAbove", 16, 16, {-4, -4, 7, 7}, 0, 0, 3, 3},
                      FillCase{"Outside", 16, 16, {20, 2, 4, 4}, 0, 0, 0, 0},
                      FillCase{"NoArea", 16, 16, {3, 3, 0, 5}, 0, 0, 0, 0},
                      FillCase{"NotANumber", 16, 16, {kNaN, 3, 4, 4}, 0, 0, 0, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
