// Effects that work relative to each face: the face mosaic's cells are sized
// to the face and move with it, and the solid fill leaves one colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "backend_testing.h"
#include "catalogue/catalogue_loader.h"
#include "d3d11_test_hooks.h"
#include "facemosaic/face_region.h"
#include "platform/utf.h"

namespace {

using namespace facemosaic;
using namespace backend_testing;

constexpr int32_t kWidth = 1920, kHeight = 1080;

// Luma climbing from 30 to 230 across the face, neutral chroma: every cell
// of a face-sized grid has a mean of its own.
Frame RampAcross(const FaceRect& face) {
    Frame f(kWidth, kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const double t = std::clamp((x - double(face.x)) / double(face.width), 0.0, 1.0);
            f.y[size_t(y) * kWidth + size_t(x)] = uint8_t(30.0 + 200.0 * t);
        }
    return f;
}

// Where luma steps by more than a rounding along the face's middle row,
// relative to the face's left edge.
std::vector<int32_t> CellEdges(const Frame& out, const FaceRect& face) {
    const int32_t row = int32_t(face.y + face.height / 2), left = int32_t(std::ceil(face.x));
    const uint8_t* y = &out.y[size_t(row) * kWidth];
    std::vector<int32_t> edges;
    for (int32_t x = left + 1; x < int32_t(face.x + face.width); ++x)
        if (std::abs(int(y[x]) - int(y[x - 1])) > 2) edges.push_back(x - left);
    return edges;
}

class FaceEffects : public ::testing::Test {
protected:
    void SetUp() override {
        if (!backend.Initialize()) GTEST_SKIP() << "no Vulkan device or no compiler module";
        effects = LoadEffectCatalogue(root);
    }
    // The effect's defaults with the given changes.
    FaceMosaicContext Context(const char* key, const ParamMap& changes) {
        for (size_t i = 0; i < effects.size(); ++i) {
            if (platform::Utf16ToUtf8(effects[i].key) != key) continue;
            params.clear();
            for (const EffectParamEntry& p : effects[i].params) params[p.name] = p.defaultValue;
            for (const auto& [name, value] : changes) params[name] = value;
            return {&effects, int32_t(i), &params, &root, &brush};
        }
        ADD_FAILURE() << key << " is not shipped";
        return {&effects, 0, &params, &root, &brush};
    }

    TestBackend backend;
    const std::u16string root = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);
    const std::u16string brush;
    EffectCatalogue effects;
    ParamMap params;
};

TEST_F(FaceEffects, FaceCellsGiveFiveCellsAcrossFacesOfEverySize) {
    // A hard mask edge, so that the whole face rectangle shows cells.
    const FaceMosaicContext context = Context("facecells", {{"Feather", 0}});
    for (const float width : {40.0f, 120.0f, 400.0f, 800.0f}) {
        const FaceRect face{700.0f, 100.0f, width, width * 1.2f};
        const Frame out = ProcessFrame(backend, RampAcross(face), {face}, context);
        const std::vector<int32_t> edges = CellEdges(out, face);
        // Five cells have four edges between them; an untouched ramp has one at every few pixels.
        EXPECT_EQ(edges.size(), 4u) << "face " << width << " px wide";
        for (size_t i = 0; i < edges.size(); ++i)
            EXPECT_NEAR(edges[i], width * float(i + 1) / 5.0f, 1.0f) << "face " << width << " px wide, edge " << i;
    }
}

TEST_F(FaceEffects, EachOfManyFacesKeepsItsOwnCells) {
    // Six faces: more than the shaders look at in one round.
    std::vector<FaceRect> faces;
    for (int i = 0; i < 6; ++i) faces.push_back({100.0f + 300.0f * float(i), 200.0f + 40.0f * float(i), 150.0f, 180.0f});
    Frame in = RampAcross(faces[0]);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const double t = std::fmod(std::max(0.0, x - 100.0), 300.0) / 150.0;
            in.y[size_t(y) * kWidth + size_t(x)] = uint8_t(30.0 + 200.0 * std::min(t, 1.0));
        }
    const Frame out = ProcessFrame(backend, in, faces, Context("facecells", {{"Feather", 0}}));
    for (const FaceRect& face : faces) EXPECT_EQ(CellEdges(out, face).size(), 4u) << "face at " << face.x;
}

TEST_F(FaceEffects, FaceCellsMoveWithTheFace) {
    const FaceMosaicContext context = Context("facecells", {{"Feather", 0}, {"Strength", 100}});
    FaceRect face{600.0f, 300.0f, 200.0f, 240.0f};
    const Frame in = RampAcross(face);
    const std::vector<int32_t> before = CellEdges(ProcessFrame(backend, in, {face}, context), face);
    face.x += 3.0f;
    face.y += 2.0f;
    const std::vector<int32_t> after = CellEdges(ProcessFrame(backend, in, {face}, context), face);
    EXPECT_EQ(before.size(), 2u);  // three cells across at full strength
    EXPECT_EQ(after, before);
    // A grid fixed to the frame would have kept its edges where they were.
    const Frame mosaic = ProcessFrame(backend, in, {face}, Context("mosaic", {{"Feather", 0}}));
    EXPECT_NE(CellEdges(mosaic, face), before);
}

TEST_F(FaceEffects, FaceCellsOffsetIsTheSameInEveryFrameAndOnlyAFewLevels) {
    const FaceRect face{600.0f, 300.0f, 200.0f, 240.0f};
    const Frame in = RampAcross(face);
    const Frame plain = ProcessFrame(backend, in, {face}, Context("facecells", {{"Feather", 0}}));
    const FaceMosaicContext offset = Context("facecells", {{"Feather", 0}, {"Variant", 1}});
    const Frame first = ProcessFrame(backend, in, {face}, offset);
    const Frame second = ProcessFrame(backend, in, {face}, offset);
    EXPECT_EQ(first.y, second.y);
    int moved = 0, largest = 0;
    for (int32_t y = 300; y < 540; ++y)
        for (int32_t x = 600; x < 800; ++x) {
            const int d = std::abs(int(first.y[size_t(y) * kWidth + size_t(x)]) - int(plain.y[size_t(y) * kWidth + size_t(x)]));
            moved += d > 0;
            largest = std::max(largest, d);
        }
    EXPECT_GT(moved, 0);
    EXPECT_LE(largest, 8);
}

TEST_F(FaceEffects, FillLeavesOneColourInTheOpaqueCore) {
    const FaceRect face{500.0f, 200.0f, 300.0f, 360.0f};
    const Frame in = RampAcross(face);
    struct Case {
        int32_t variant;
        int expectedY;  // -1: the face's mean, whatever it is
    };
    for (const Case c : {Case{0, -1}, Case{1, 0}, Case{2, 128}, Case{3, 255}}) {
        const Frame out = ProcessFrame(backend, in, {face}, Context("fill", {{"Variant", c.variant}}));
        // The mask is opaque within half the quad of a face at the default feather.
        const float scale = MaskQuadScale(50) * 0.45f;
        const int32_t cx = int32_t(face.x + face.width / 2), cy = int32_t(face.y + face.height / 2);
        const int32_t hx = int32_t(face.width / 2 * scale), hy = int32_t(face.height / 2 * scale);
        const uint8_t first = out.y[size_t(cy) * kWidth + size_t(cx)];
        for (int32_t y = cy - hy; y <= cy + hy; ++y)
            for (int32_t x = cx - hx; x <= cx + hx; ++x)
                ASSERT_EQ(out.y[size_t(y) * kWidth + size_t(x)], first) << "variant " << c.variant << " at " << x << "," << y;
        if (c.expectedY >= 0) EXPECT_NEAR(first, c.expectedY, 1) << "variant " << c.variant;
        // The ramp's mean over the face, in place of every one of its levels.
        else EXPECT_NEAR(first, 130, 12);
    }
}

// Where quads overlap a pixel takes the face it lies deepest inside (as the
// mask takes the strongest), and a face past the 64 listed ones is none.
TEST_F(FaceEffects, FillTakesTheDeepestListedFaceOfEachPixel) {
    // Luma 60 left of x = 560 and 200 from it: the two faces' means differ.
    Frame in(kWidth, kHeight, 60);
    for (int32_t y = 0; y < kHeight; ++y) std::fill_n(&in.y[size_t(y) * kWidth + 560], kWidth - 560, uint8_t(200));
    const FaceRect a{400.0f, 300.0f, 200.0f, 240.0f}, b{520.0f, 300.0f, 200.0f, 240.0f};
    const FaceRect past{900.0f, 600.0f, 200.0f, 200.0f};
    std::vector<FaceRect> faces{a, b};
    // Small faces up to the 64th, far from the others; then one past the list.
    for (int i = 2; i < 64; ++i) faces.push_back({20.0f + 25.0f * float(i), 20.0f, 10.0f, 10.0f});
    faces.push_back(past);
    ASSERT_EQ(faces.size(), 65u);
    const Frame out = ProcessFrame(backend, in, faces, Context("fill", {{"Feather", 0}}));
    const int meanA = (160 * 60 + 40 * 200) / 200, meanB = (40 * 60 + 160 * 200) / 200;
    struct Case {
        int32_t x, y;
        int expected;
        const char* what;
    };
    for (const Case c : {Case{450, 420, meanA, "a alone"}, Case{540, 420, meanA, "overlap, deeper in a"},
                         Case{590, 420, meanB, "overlap, deeper in b"}, Case{700, 420, meanB, "b alone"},
                         Case{1000, 700, 128, "the 65th face: mid grey"}})
        EXPECT_NEAR(out.y[size_t(c.y) * kWidth + size_t(c.x)], c.expected, 1) << c.what;
}

// Pixels of no listed face (all but the faces with Reverse; a face past the
// 64 listed ones) show cells of a twentieth of the frame's height anchored
// to the frame, each the mean of the frame under it.
TEST_F(FaceEffects, FaceCellsAwayFromListedFacesShowTheFramesOwnCells) {
    Frame in(kWidth, kHeight, 0);
    const auto level = [](int32_t x) { return uint8_t(30 + x * 200 / (kWidth - 1)); };
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) in.y[size_t(y) * kWidth + size_t(x)] = level(x);
    // The mean of the ramp over the frame cell that holds column x.
    const auto cellMean = [&level](int32_t x) {
        const int32_t cell = kHeight / 20, first = x / cell * cell, last = std::min(first + cell, kWidth);
        double sum = 0.0;
        for (int32_t i = first; i < last; ++i) sum += level(i);
        return sum / double(last - first);
    };
    const FaceRect listed{300.0f, 300.0f, 200.0f, 240.0f}, past{1300.0f, 500.0f, 300.0f, 300.0f};
    std::vector<FaceRect> many{listed};
    for (int i = 1; i < 64; ++i) many.push_back({20.0f + 25.0f * float(i), 20.0f, 10.0f, 10.0f});
    many.push_back(past);
    struct Case {
        std::vector<FaceRect> faces;
        int32_t reverse, x, y;
        const char* what;
    };
    const Case cases[] = {
        {{listed}, 1, 1000, 800, "with Reverse, far from the face"},
        {{listed}, 1, 1700, 100, "with Reverse, another cell"},
        {many, 0, 1450, 650, "inside the 65th face"},
    };
    for (const Case& c : cases) {
        const Frame out = ProcessFrame(backend, in, c.faces, Context("facecells", {{"Feather", 0}, {"Reverse", c.reverse}}));
        EXPECT_NEAR(out.y[size_t(c.y) * kWidth + size_t(c.x)], cellMean(c.x), 1.0) << c.what;
    }
}

// The face index keeps earlier frames' faces until its stamp starts again;
// none of them may show, and none may hide this frame's. With Reverse every
// pixel away from this frame's face is filled, and one under the last
// frame's face must get the grey of no listed face; without it the face is
// filled with its own mean. Over more frames than the stamps run.
TEST_F(FaceEffects, NoEarlierFramesFaceShows) {
    constexpr int32_t w = 96, h = 64;
    Frame in(w, h, 50);
    for (int32_t y = 0; y < h; ++y) std::fill_n(&in.y[size_t(y) * w + w / 2], w / 2, uint8_t(200));
    const FaceRect left{10.0f, 20.0f, 20.0f, 24.0f}, right{66.0f, 20.0f, 20.0f, 24.0f};
    const auto centre = [](const Frame& out, const FaceRect& face) {
        return int(out.y[size_t(face.y + face.height / 2) * w + size_t(face.x + face.width / 2)]);
    };
    int staleShown = 0, ownHidden = 0;
    for (int frame = 0; frame < 300; ++frame) {
        const bool atLeft = frame % 2 == 0;
        const FaceRect& now = atLeft ? left : right;
        // One context at a time: each holds the fixture's one parameter map.
        const Frame reversed = ProcessFrame(backend, in, {now}, Context("fill", {{"Feather", 0}, {"Reverse", 1}}));
        staleShown += std::abs(centre(reversed, atLeft ? right : left) - 128) > 1;
        const Frame plain = ProcessFrame(backend, in, {now}, Context("fill", {{"Feather", 0}}));
        ownHidden += std::abs(centre(plain, now) - (atLeft ? 50 : 200)) > 1;
    }
    EXPECT_EQ(staleShown, 0);
    EXPECT_EQ(ownHidden, 0);
}

}  // namespace

namespace {

// Resident memory of this process, in bytes.
int64_t Resident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

}  // namespace

// Frame after frame, with faces moving, no shipped effect makes memory grow:
// a shader whose uniforms steer a branch around much code was compiled
// anew by the CPU driver on every draw, and every copy kept (3 MB a frame).
TEST_F(FaceEffects, EveryShippedEffectRendersFrameAfterFrameInSteadyMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    Frame in(320, 240, 0);
    for (size_t i = 0; i < in.y.size(); ++i) in.y[i] = uint8_t(i * 7 % 251);
    for (const EffectEntry& effect : effects) {
        const std::string key = platform::Utf16ToUtf8(effect.key);
        const FaceMosaicContext context = Context(key.c_str(), {});
        const auto frames = [&](int from, int to) {
            for (int f = from; f < to; ++f) {
                const float x = 20.0f + float(f % 40);
                ProcessFrame(backend, in, {{x, 30.0f, 80.0f, 96.0f}, {x + 150.0f, 90.0f, 60.0f, 72.0f}}, context);
            }
        };
        frames(0, 10);
        const int64_t before = Resident();
        frames(10, 70);
        EXPECT_LT(Resident() - before, int64_t(40) << 20) << key;
    }
}
