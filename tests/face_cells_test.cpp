// Per-face means worked out on the CPU: the grid that covers a face's mask
// quad, and means over exactly the pixels each cell shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "facemosaic/common_hlsli.h"
#include "facemosaic/face_cells.h"

namespace {

using namespace facemosaic;

EffectEntry Declaring(int32_t cells, int32_t atMax, bool withStrength) {
    EffectEntry entry;
    entry.faceCells = cells;
    entry.faceCellsAtMax = atMax;
    if (withStrength) entry.params.push_back({"Strength", 70, 1, 100});
    return entry;
}

TEST(FaceCells, CellsAcrossFollowStrengthBetweenTheDeclaredCounts) {
    struct Case {
        EffectEntry entry;
        int32_t strength, across;
    };
    const Case cases[] = {
        {Declaring(10, 3, true), 1, 10},     {Declaring(10, 3, true), 70, 5},   {Declaring(10, 3, true), 100, 3},
        {Declaring(10, 3, true), 50, 7},     {Declaring(10, 3, true), -40, 10}, {Declaring(10, 3, true), 900, 3},
        {Declaring(10, 3, false), 100, 10},  {Declaring(1, 1, true), 100, 1},   {Declaring(0, 0, true), 70, 0},
        {Declaring(3, 16, true), 100, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FaceCellsAcross(c.entry, c.strength), c.across)
            << c.entry.faceCells << " to " << c.entry.faceCellsAtMax << " at " << c.strength;
}

// A frame of noise whose colours stay inside the RGB range, so that the
// mean of converted pixels and the converted mean agree.
struct Planes {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
    Planes(int32_t w, int32_t h) : width(w), height(h) {
        uint32_t state = 12345u;
        const auto next = [&state](int lo, int span) {
            state = state * 1664525u + 1013904223u;
            return uint8_t(lo + int((state >> 16) % uint32_t(span)));
        };
        for (int32_t i = 0; i < w * h; ++i) y.push_back(next(60, 130));
        const int32_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
        for (int32_t i = 0; i < chroma; ++i) u.push_back(next(100, 56));
        for (int32_t i = 0; i < chroma; ++i) v.push_back(next(100, 56));
    }
    I420View View() const {
        const int32_t cw = (width + 1) / 2;
        return {y.data(), width, u.data(), cw, v.data(), cw, width, height};
    }
};

// The pixels whose centres lie in the face's quad and the frame, summed per
// cell of the grid (or over the face's rectangle), each with the chroma of
// the top-left pixel of its 2x2 block.
struct Reference {
    std::vector<double> sums;  // y, u, v per cell
    std::vector<int> counts;
    // The cell's mean in RGB levels, full-range BT.601; the frame's colours
    // stay in range, so this is also the mean of the converted pixels.
    double Rgb(size_t cell, size_t channel) const {
        const double n = counts[cell], y = sums[cell * 3] / n;
        const double u = sums[cell * 3 + 1] / n - 128.0, v = sums[cell * 3 + 2] / n - 128.0;
        const double rgb[3] = {y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u};
        return rgb[channel];
    }
};
Reference CellSums(const Planes& frame, const FaceRect& face, float scale, const FaceCellGrid& grid, bool wholeFace) {
    const double hw = face.width / 2.0 * scale, hh = face.height / 2.0 * scale;
    const double cx = face.x + face.width / 2.0, cy = face.y + face.height / 2.0;
    const size_t cells = wholeFace ? 1 : size_t(grid.Count());
    const int32_t cw = (frame.width + 1) / 2;
    Reference ref{std::vector<double>(cells * 3), std::vector<int>(cells)};
    for (int32_t py = 0; py < frame.height; ++py)
        for (int32_t px = 0; px < frame.width; ++px) {
            const double x = px + 0.5, y = py + 0.5;
            if (x < cx - hw || x >= cx + hw || y < cy - hh || y >= cy + hh) continue;
            size_t at = 0;
            if (wholeFace) {
                if (x < face.x || x >= face.x + face.width || y < face.y || y >= face.y + face.height) continue;
            } else {
                const int32_t col = int32_t(std::floor((x - face.x) / grid.cell)) - grid.firstColumn;
                const int32_t row = int32_t(std::floor((y - face.y) / grid.cell)) - grid.firstRow;
                EXPECT_TRUE(col >= 0 && col < grid.columns && row >= 0 && row < grid.rows)
                    << "pixel " << px << "," << py << " outside the grid";
                if (col < 0 || col >= grid.columns || row < 0 || row >= grid.rows) continue;
                at = size_t(row * grid.columns + col);
            }
            const size_t chroma = size_t(py / 2) * size_t(cw) + size_t(px / 2);
            ref.sums[at * 3] += frame.y[size_t(py) * size_t(frame.width) + size_t(px)];
            ref.sums[at * 3 + 1] += frame.u[chroma];
            ref.sums[at * 3 + 2] += frame.v[chroma];
            ++ref.counts[at];
        }
    return ref;
}

// Faces inside the frame, hanging over each edge, at odd and fractional
// places, with the quad at every feather's scale.
struct MeansCase {
    FaceRect face;
    float scale;
    int32_t across;
};
const MeansCase kMeansCases[] = {
    {{20.0f, 15.0f, 40.0f, 48.0f}, 1.0f, 5},    {{21.3f, 14.7f, 37.0f, 45.0f}, 1.25f, 5},
    {{-13.0f, 30.0f, 50.0f, 60.0f}, 1.5f, 10},  {{70.5f, -9.0f, 41.0f, 33.0f}, 1.25f, 3},
    {{3.0f, 40.0f, 25.0f, 60.0f}, 1.5f, 1},     {{45.0f, 20.0f, 9.0f, 9.0f}, 1.0f, 16},
    {{-30.0f, -30.0f, 200.0f, 160.0f}, 1.2f, 7},
};

TEST(FaceCells, CellMeansAreTheMeansOfTheConvertedPixelsUnderEachCell) {
    const Planes frame(101, 77);  // odd sides: chroma of the last column and row serves one pixel
    for (const MeansCase& c : kMeansCases) {
        const FaceCellGrid grid = FaceCellGridFor(c.face, c.scale, c.across);
        ASSERT_GT(grid.Count(), 0);
        std::vector<float> means(size_t(grid.Count()) * 4, -1.0f);
        ComputeFaceCellMeans(frame.View(), c.face, c.scale, grid, means.data());
        const Reference ref = CellSums(frame, c.face, c.scale, grid, false);
        int checked = 0;
        for (size_t i = 0; i < size_t(grid.Count()); ++i) {
            EXPECT_EQ(means[i * 4 + 3], 1.0f);
            if (ref.counts[i] == 0) continue;  // no pixel shows this cell
            for (size_t ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(means[i * 4 + ch] * 255.0, ref.Rgb(i, ch), 0.05)
                    << "face at " << c.face.x << "," << c.face.y << ", cell " << i << ", channel " << ch;
            ++checked;
        }
        EXPECT_GE(checked, c.across) << "face at " << c.face.x << "," << c.face.y;
    }
}

TEST(FaceCells, FaceMeanIsTheMeanOfTheRectangleCutToTheQuadAndTheFrame) {
    const Planes frame(101, 77);
    for (const MeansCase& c : kMeansCases) {
        float mean[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        ComputeFaceMean(frame.View(), c.face, c.scale, mean);
        const Reference ref = CellSums(frame, c.face, c.scale, {}, true);
        ASSERT_GT(ref.counts[0], 0);
        for (size_t ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(mean[ch] * 255.0, ref.Rgb(0, ch), 0.05)
                << "face at " << c.face.x << "," << c.face.y << ", channel " << ch;
        EXPECT_EQ(mean[3], 1.0f);
    }
}

TEST(FaceCells, GridsCoverTheQuadAndStayWithinOneRowOfTheTexture) {
    struct Case {
        FaceRect face;
        float scale;
        int32_t across, firstColumn, firstRow, columns, rows;
    };
    const Case cases[] = {
        // Five cells of 20 px; the quad 1.25 times the face reaches 12.5 px past each side.
        {{100.0f, 100.0f, 100.0f, 120.0f}, 1.25f, 5, -1, -1, 7, 8},
        {{100.0f, 100.0f, 100.0f, 100.0f}, 1.0f, 5, 0, 0, 5, 5},
        {{0.0f, 0.0f, 80.0f, 80.0f}, 1.5f, 1, -1, -1, 3, 3},
        // One far taller than wide: its rows are cut to what a row of the texture holds.
        {{0.0f, 0.0f, 10.0f, 2000.0f}, 1.5f, 10, -3, -500, 16, 63},
        {{0.0f, 0.0f, 10.0f, 10.0f}, 1.0f, 0, 0, 0, 0, 0},
        // A sliver thousands of millions of cells tall: its indices are held, not overflowed.
        {{0.0f, 0.0f, 1e-6f, 8000.0f}, 1.5f, 1, -1, -1 << 24, 3, 1023 / 3},
    };
    for (const Case& c : cases) {
        const FaceCellGrid g = FaceCellGridFor(c.face, c.scale, c.across);
        EXPECT_EQ(g.firstColumn, c.firstColumn) << c.face.width << "x" << c.face.height;
        EXPECT_EQ(g.firstRow, c.firstRow) << c.face.width << "x" << c.face.height;
        EXPECT_EQ(g.columns, c.columns) << c.face.width << "x" << c.face.height;
        EXPECT_EQ(g.rows, c.rows) << c.face.width << "x" << c.face.height;
        EXPECT_LT(g.Count(), kMaxFaceMeanTexels);
    }
}

// Every face's cells lie alike in its row of the means, so that shaders
// find a cell with constants: the layout holds every grid of up to 16 cells
// across with the widest feather, whatever the face's size and place, and
// its rows for faces up to 1.4 times as tall as wide; Common.hlsli reads
// the same layout.
TEST(FaceCells, EveryGridLiesWithinTheLayoutShadersReadWithConstants) {
    for (const int32_t across : {1, 3, 5, 10, 16})
        for (const float scale : {1.0f, 1.25f, 1.5f})
            for (const float width : {7.3f, 30.0f, 99.9f, 400.0f})
                for (const float x : {0.0f, 0.37f, 511.61f})
                    for (const float aspect : {0.5f, 1.0f, 1.4f}) {
                        const FaceCellGrid g = FaceCellGridFor({x, x, width, width * aspect}, scale, across);
                        EXPECT_GE(g.firstColumn, facemosaic::kCellFirstColumn) << across << " " << width;
                        EXPECT_LE(g.firstColumn + g.columns, facemosaic::kCellFirstColumn + facemosaic::kCellColumns)
                            << across << " " << width;
                        EXPECT_LE(g.rows, facemosaic::kCellRows) << across << " " << width << " " << aspect;
                    }
    const std::string_view hlsl = facemosaic::kCommonHlsli;
    for (const std::string& define :
         {"#define FM_CELL_FIRST_COLUMN (" + std::to_string(facemosaic::kCellFirstColumn) + ")",
          "#define FM_CELL_COLUMNS " + std::to_string(facemosaic::kCellColumns),
          "#define FM_CELL_ROWS " + std::to_string(facemosaic::kCellRows)})
        EXPECT_NE(hlsl.find(define), std::string_view::npos) << define;
}

}  // namespace
