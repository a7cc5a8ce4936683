// The dab grid against a scan of all 600 dabs: every canvas pixel must find
// the same topmost dabs in its bin's list as over the whole table, whatever
// the layout, the dabs' shape and the bin size it comes to; and what a bin
// does when even the smallest cannot list all it needs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "center_table_model.h"
#include "facemosaic/dab_grid.h"

namespace {

using namespace facemosaic;

// The two shipped shapes, as their descriptions give them.
EffectEntry::Dabs OilDabs() { return {15, 75, 550, 550, 1600, 137, false}; }
EffectEntry::Dabs CrayonDabs() { return {30, 100, 300, 900, 360, 410, true}; }

// The particle pass's test, in floats as it does it.
bool Inside(const CenterEntry& e, const DabShape& shape, float aspect, int32_t cw, int32_t ch, int32_t px,
            int32_t py) {
    const float dx = ((float(px) + 0.5f) / float(cw) - e.x) * aspect / shape.radius;
    const float dy = ((float(py) + 0.5f) / float(ch) - e.y) / shape.radius;
    return dx * dx + dy * dy <= 1.0f && std::abs(e.z * dx + e.w * dy) <= 1.0f &&
           std::abs(-e.w * dx + e.z * dy) <= shape.width;
}

// The bin's list of a pixel, as the pass reads it from the texels.
std::vector<int32_t> ListAt(const DabGrid& grid, int32_t px, int32_t py) {
    const float* const header = grid.Texels();
    const auto size = int32_t(header[0]);
    const float* const list =
        header + (size_t(py / size + 1) * size_t(grid.TexelWidth()) + size_t(px / size) * kDabBinTexels) * 4;
    std::vector<int32_t> dabs;
    for (int32_t k = 0; k < kDabsPerBin && list[k] >= 0.0f; ++k) dabs.push_back(int32_t(list[k]));
    return dabs;
}

TEST(DabGrid, EveryPixelFindsTheTopmostDabsOfTheWholeTable) {
    const std::vector<FaceRect> sceneFaces = {{62, 62, 66, 86}, {192, 72, 56, 76}};
    const std::vector<FaceRect> tinyFace = {{900, 500, 30, 40}};
    const struct Case {
        const char* what;
        int32_t width, height;
        std::vector<FaceRect> faces;
        bool reverse;
        EffectEntry::Dabs dabs;
        int32_t strength, variant;
    } cases[] = {
        {"oil, scene", 320, 240, sceneFaces, false, OilDabs(), 65, 0},
        {"oil, finest", 320, 240, sceneFaces, false, OilDabs(), 1, 0},
        {"oil, reversed", 320, 240, sceneFaces, true, OilDabs(), 100, 0},
        {"oil, portrait", 720, 1280, {{200, 400, 300, 380}}, false, OilDabs(), 40, 0},
        {"crayon, scene, cross-hatched", 320, 240, sceneFaces, false, CrayonDabs(), 50, 1},
        {"crayon, tiny face", 1920, 1080, tinyFace, false, CrayonDabs(), 50, 0},
        {"crayon, tiny face, broadest", 1920, 1080, tinyFace, false, CrayonDabs(), 100, 3},
        {"round dabs", 1280, 720, {{500, 200, 200, 260}}, false, EffectEntry::Dabs{}, 30, 0},
    };
    bool halved = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CenterTable table = ModelCenterTable(c.width, c.height, 0, c.faces, c.reverse);
        const DabShape shape = DabShapeFor(c.dabs, c.strength, c.variant);
        const float aspect = float(c.width) / float(c.height);
        const int32_t cw = c.width > c.height ? 384 : 216, ch = c.width > c.height ? 216 : 384;
        DabGrid grid;
        grid.Build(table, shape, aspect, cw, ch);
        EXPECT_EQ(grid.Dropped(), 0);
        EXPECT_EQ(grid.Texels()[1], shape.radius);
        EXPECT_EQ(grid.Texels()[2], shape.width);
        const float reach = std::min(shape.radius / aspect * float(cw), shape.radius * float(ch));
        halved |= grid.BinSize() < std::clamp(int32_t(reach), kMinDabBin, kMaxDabBin);
        int32_t wrong = 0, covered = 0;
        for (int32_t py = 0; py < ch; ++py)
            for (int32_t px = 0; px < cw; ++px) {
                std::vector<int32_t> whole, binned;
                for (int32_t i = kCenterCount - 1; i >= 0 && whole.size() < size_t(kDabLayers); --i)
                    if (Inside(table[size_t(i)], shape, aspect, cw, ch, px, py)) whole.push_back(i);
                const std::vector<int32_t> list = ListAt(grid, px, py);
                for (size_t k = 0; k < list.size() && binned.size() < size_t(kDabLayers); ++k) {
                    if (k > 0 && list[k] >= list[k - 1]) ++wrong;  // topmost first
                    if (Inside(table[size_t(list[k])], shape, aspect, cw, ch, px, py)) binned.push_back(list[k]);
                }
                wrong += whole != binned;
                covered += !whole.empty();
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(covered, cw * ch / 200) << "the layout shows dabs at all";
    }
    EXPECT_TRUE(halved) << "some case needs bins smaller than its dabs suggest";
}

// Dabs whose edges all pass within a hair of one pixel may each show there
// or not, as the GPU rounds: a bin keeps them all, down to the smallest
// size, and past its list's length keeps the topmost and counts the rest.
TEST(DabGrid, ABinThatCannotListAllItNeedsKeepsTheTopmost) {
    const int32_t cw = 384, ch = 216;
    const float aspect = 16.0f / 9.0f;
    const DabShape shape = DabShapeFor(EffectEntry::Dabs{}, 50, 0);  // round dabs
    CenterTable table{};
    for (CenterEntry& e : table) e = {-10.0f, -10.0f, 0.0f, 0.0f};  // far off the canvas
    // Twenty dabs whose rims run through the centre of pixel (100, 100).
    const float u = 100.5f / float(cw), v = 100.5f / float(ch);
    constexpr int32_t kRing = 20;
    for (int32_t k = 0; k < kRing; ++k) {
        const float angle = 6.2831853f * float(k) / float(kRing);
        table[size_t(300 + k)] = {u + std::cos(angle) * shape.radius / aspect, v + std::sin(angle) * shape.radius,
                                  0.0f, 0.0f};
    }
    DabGrid grid;
    grid.Build(table, shape, aspect, cw, ch);
    EXPECT_EQ(grid.BinSize(), kMinDabBin);
    EXPECT_EQ(grid.Dropped(), kRing - kDabsPerBin);
    std::vector<int32_t> topmost;
    for (int32_t i = 300 + kRing - 1; int32_t(topmost.size()) < kDabsPerBin; --i) topmost.push_back(i);
    EXPECT_EQ(ListAt(grid, 100, 100), topmost);
    // The directions the build wrote: round dabs point along x.
    EXPECT_EQ(table[310].z, 1.0f);
    EXPECT_EQ(table[310].w, 0.0f);
}

TEST(DabGrid, ShapeFollowsStrengthAndCrossHatchesOddVariants) {
    const EffectEntry::Dabs crayon = CrayonDabs();
    const struct {
        int32_t strength, variant;
        float radius;
        bool crossHatch;
    } cases[] = {{0, 0, 0.03f, false}, {50, 1, 0.065f, true}, {100, 3, 0.1f, true},
                 {150, 2, 0.1f, false}, {-5, -1, 0.03f, false}};
    for (const auto& c : cases) {
        const DabShape shape = DabShapeFor(crayon, c.strength, c.variant);
        EXPECT_FLOAT_EQ(shape.radius, c.radius) << c.strength;
        EXPECT_EQ(shape.crossHatch, c.crossHatch) << c.variant;
        EXPECT_FLOAT_EQ(shape.width, 0.3f);
    }
    // Dab 7's slope: 0.9 + (fraction of 7 * 0.6180339 + 0.41 - 0.5) * 0.36;
    // cross-hatched, the odd dab turns a quarter and the even one does not.
    const float slope = 0.9f + (std::fmod(7.0f * 0.6180339f + 0.41f, 1.0f) - 0.5f) * 0.36f;
    const float length = std::sqrt(1.0f + slope * slope);
    const CenterPoint straight = DabDirection(DabShapeFor(crayon, 50, 0), 7);
    const CenterPoint turned = DabDirection(DabShapeFor(crayon, 50, 1), 7);
    EXPECT_NEAR(straight.x, 1.0f / length, 1e-6f);
    EXPECT_NEAR(straight.y, slope / length, 1e-6f);
    EXPECT_NEAR(turned.x, -slope / length, 1e-6f);
    EXPECT_NEAR(turned.y, 1.0f / length, 1e-6f);
    const CenterPoint even = DabDirection(DabShapeFor(crayon, 50, 1), 8);
    EXPECT_GT(even.x, 0.5f);
}

}  // namespace
