// Effects bounded to their faces: rendered only in the region the faces can
// change and copied exactly around it, they must give what the whole-frame
// path gives inside that region, and the whole-frame path must change nothing
// outside it.
#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "backend_testing.h"
#include "catalogue/catalogue_loader.h"
#include "d3d11_test_hooks.h"
#include "frame/cpu_convert.h"
#include "facemosaic/face_region.h"
#include "platform/utf.h"
#include "temp_folder.h"

namespace {

using namespace facemosaic;
using namespace backend_testing;

// Every byte random: most samples lie outside the RGB gamut, so any round
// trip through RGBA outside the region would show.
Frame NoiseFrame(int32_t width, int32_t height, uint32_t seed) {
    Frame f(width, height, 0);
    std::mt19937 random(seed);
    for (auto* plane : {&f.y, &f.u, &f.v})
        for (uint8_t& b : *plane) b = uint8_t(random());
    return f;
}

// The frame through the CPU converters, as the whole-frame path on the CPU
// driver gives every pixel that its effect leaves alone.
Frame RoundTrip(const Frame& in) {
    std::vector<uint8_t> rgba(size_t(in.width) * size_t(in.height) * 4);
    ConvertI420ToRgba(in.y.data(), in.width, in.u.data(), in.Cw(), in.v.data(), in.Cw(), in.width, in.height,
                      rgba.data(), in.width * 4);
    Frame out(in.width, in.height, 0);
    ConvertRgbaToI420(rgba.data(), in.width * 4, in.width, in.height, out.y.data(), in.width, out.u.data(), in.Cw(),
                      out.v.data(), in.Cw());
    return out;
}

bool Inside(const FrameRegion& region, int32_t x, int32_t y) {
    for (const RegionRect& r : region)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

struct Comparison {
    size_t samples = 0;
    size_t changedOutside = 0;   // bounded output not the source's byte outside the region
    size_t wholeOutside = 0;     // whole-frame output changed by the effect outside the region
    size_t offInside = 0;        // bounded and whole-frame output apart inside the region
};

// Visits every sample of the three planes; chroma sample (x, y) stands for luma (2x, 2y).
Comparison Compare(const Frame& in, const Frame& bounded, const Frame& whole, const FrameRegion& region) {
    const Frame trip = RoundTrip(in);
    Comparison c;
    const auto plane = [&](auto member, int32_t w, int32_t h, int32_t scale) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y * w + x);
                const int b = (bounded.*member)[i], f = (whole.*member)[i];
                ++c.samples;
                if (Inside(region, x * scale, y * scale)) {
                    c.offInside += std::abs(b - f) > 3;
                } else {
                    c.changedOutside += b != (in.*member)[i];
                    c.wholeOutside += std::abs(f - int((trip.*member)[i])) > 3;
                }
            }
    };
    plane(&Frame::y, in.width, in.height, 1);
    plane(&Frame::u, in.Cw(), (in.height + 1) / 2, 2);
    plane(&Frame::v, in.Cw(), (in.height + 1) / 2, 2);
    return c;
}

struct FaceCase {
    const char* name;
    int32_t width, height;
    std::vector<FaceRect> faces;
};

const FaceCase kFaceCases[] = {
    {"one face", 320, 240, {{120, 70, 60, 80}}},
    {"overlapping faces", 320, 240, {{60, 60, 70, 90}, {100, 80, 70, 90}}},
    {"faces over every edge", 320, 240, {{-20, -30, 60, 70}, {290, 200, 60, 60}}},
    {"several faces", 320, 240, {{20, 20, 30, 40}, {120, 30, 30, 40}, {220, 40, 30, 40}, {60, 150, 40, 50},
                                 {200, 160, 40, 50}}},
    {"odd size, face at the odd edges", 321, 239, {{281.5f, 197.25f, 41, 43}, {9.75f, 11.5f, 31, 29}}},
    {"faces over the whole frame", 160, 120, {{-40, -40, 240, 200}}},
    {"faces wholly outside", 160, 120, {{-300, 10, 100, 100}, {10, 500, 50, 50}}},
    // More faces apart than a region once held rectangles: each keeps its own.
    {"a crowd of faces apart", 480, 240, [] {
         std::vector<FaceRect> crowd;
         for (int i = 0; i < 12; ++i) crowd.push_back({20.0f + float(i % 4) * 120.0f, 15.0f + float(i / 4) * 80.0f, 24, 30});
         return crowd;
     }()},
};

// Both ways a frame travels: the CPU converters (the CPU driver as WARP) and
// the conversion shaders (the same driver taken for hardware).
class BoundedEffects : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        d3d11_test::SetCpuDeviceCountsAsHardware(GetParam());
        const bool ready = backend.Initialize();
        d3d11_test::SetCpuDeviceCountsAsHardware(false);
        if (!ready) GTEST_SKIP() << "no Vulkan device or no compiler module";
    }
    TestBackend backend;
};

INSTANTIATE_TEST_SUITE_P(Transfer, BoundedEffects, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "GpuPath" : "CpuPath"; });

// Every shipped effect that declares itself bounded, against itself rendered whole.
TEST_P(BoundedEffects, AgreeWithTheWholeFrameInsideAndCopyTheSourceOutside) {
    const std::u16string root = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);
    const EffectCatalogue effects = LoadEffectCatalogue(root);
    EffectCatalogue whole = effects;
    for (EffectEntry& effect : whole) effect.boundedMargin = EffectEntry::kUnbounded;

    int bounded = 0;
    for (size_t index = 1; index < effects.size(); ++index) {
        const EffectEntry& effect = effects[index];
        if (effect.boundedMargin == EffectEntry::kUnbounded) continue;
        ++bounded;
        const std::string key = platform::Utf16ToUtf8(effect.key);
        ParamMap defaults;
        for (const EffectParamEntry& p : effect.params) defaults[p.name] = p.defaultValue;
        // The widest mask the effect allows, where a spreading pass reaches
        // furthest; and the largest cells or radius with a hard mask edge,
        // where the effect reads the frame furthest away at full strength.
        ParamMap widest = defaults, furthest = defaults;
        for (const EffectParamEntry& p : effect.params) {
            if (p.name == "Feather") widest[p.name] = p.maxValue, furthest[p.name] = p.minValue;
            if (p.name == "Strength" || p.name == "Variant") furthest[p.name] = p.maxValue;
        }
        const std::u16string brush =
            effect.brushFile.empty() ? std::u16string()
                                     : root + u"/" + effect.folderNameWide + u"/" + platform::Utf8ToUtf16(effect.brushFile);
        uint32_t seed = 1;
        for (ParamMap& params : {std::ref(widest), std::ref(furthest)}) {
            const FaceMosaicContext boundedContext{&effects, int32_t(index), &params, &root, &brush};
            const FaceMosaicContext wholeContext{&whole, int32_t(index), &params, &root, &brush};
            for (const FaceCase& c : kFaceCases) {
                const Frame in = NoiseFrame(c.width, c.height, seed++);
                const Frame out = ProcessFrame(backend, in, c.faces, boundedContext);
                const Frame reference = ProcessFrame(backend, in, c.faces, wholeContext);
                const FrameRegion region = FaceRegion(c.faces, MaskQuadScale(params["Feather"]),
                                                      effect.boundedMargin, c.width, c.height);
                const Comparison got = Compare(in, out, reference, region);
                const std::string what = key + ", " + c.name + ", Strength " + std::to_string(params["Strength"]);
                EXPECT_EQ(got.changedOutside, 0u) << what;
                EXPECT_EQ(got.wholeOutside, 0u) << what << ": the region misses what the effect changes";
                // Drivers may round a level differently, as for the stored pictures.
                EXPECT_LE(got.offInside, got.samples / 1000) << what;
            }
        }
    }
    EXPECT_GE(bounded, 9) << "every shipped effect is bounded";
    EXPECT_EQ(d3d11_test::ValidationMessageCount(), 0u);
}

// A diagnostic effect that paints every pixel, mask or not, shows which path
// a frame took: bounded frames paint the region only.
TEST_P(BoundedEffects, OnlyDeclaredEffectsWithoutReverseAreBounded) {
    TempFolder root;
    const char* const paint = R"(#include "Common.hlsli"
float4 PSMain(VSOut i) : SV_TARGET { return float4(0, 1, 0, 1); })";
    root.Write("declared/a.conf", R"({"ID": 1, "KEY": "declared", "BOUNDED_MARGIN": 0})");
    root.Write("declared/d3d11/Paint.hlsl", paint);
    root.Write("silent/a.conf", R"({"ID": 2, "KEY": "silent"})");
    root.Write("silent/d3d11/Paint.hlsl", paint);
    root.Write("negative/a.conf", R"({"ID": 3, "KEY": "negative", "BOUNDED_MARGIN": -4})");
    root.Write("negative/d3d11/Paint.hlsl", paint);
    const EffectCatalogue effects = LoadEffectCatalogue(root.Wide());
    ASSERT_EQ(effects.size(), 4u);

    const Frame in = NoiseFrame(64, 48, 3);
    const std::vector<FaceRect> faces = {{20, 10, 10, 12}};
    const std::u16string rootText = root.Wide(), brush;
    const FrameRegion region = FaceRegion(faces, MaskQuadScale(0), 0, 64, 48);
    struct Case {
        int32_t index, reverse;
        bool bounded;
    };
    for (const Case c : {Case{1, 0, true}, Case{1, 1, false}, Case{2, 0, false}, Case{3, 0, false}}) {
        const ParamMap params{{"Feather", 0}, {"Reverse", c.reverse}};
        const FaceMosaicContext context{&effects, c.index, &params, &rootText, &brush};
        const Frame out = ProcessFrame(backend, in, faces, context);
        const uint8_t green = out.y[size_t(16 * 64 + 25)];  // the face's middle
        size_t greens = 0, copied = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const size_t i = size_t(y * 64 + x);
                greens += out.y[i] == green;
                copied += !Inside(region, x, y) && out.y[i] == in.y[i];
            }
        const size_t all = 64 * 48, inside = size_t(region.begin()->Area());
        ASSERT_EQ(region.count, 1);
        if (c.bounded) {
            EXPECT_EQ(copied, all - inside) << "effect " << c.index;
            EXPECT_GE(greens, inside) << "effect " << c.index;
        } else {
            EXPECT_EQ(greens, all) << "effect " << c.index << ", Reverse " << c.reverse;
        }
    }
}

}  // namespace
