// The Direct3D 11 backend on the system's device and shader compiler, with
// the diagnostic effects beside the executable: device set-up as the log
// tells it, the conversion shaders of the GPU transfer path, the face mask,
// a direct blend, a brush effect, and frames that must come back as exact
// copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frame/cpu_convert.h"
#include "log_capture.h"
#include "windows_test_support.h"

namespace {

using wintest::Frame;
using wintest::Process;

// One effect object with the GPU backend over the default root, shared by the
// suite: a device per test would only slow the suite down. Each test selects
// its effect and sets the parameters it relies on.
class WindowsGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LogCapture log;
        handle = CreateVideoEffectProcess_(0, 0, nullptr);
        creationLog = log.Lines();
    }
    static void TearDownTestSuite() {
        DestroyVideoEffectProcess_(handle);
        handle = nullptr;
    }
    void SetUp() override { ASSERT_NE(handle, nullptr) << "creation failed; its log:\n" << Joined(creationLog); }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line;
        return text;
    }
    // Selects an effect of the diagnostic root (loading its defaults), enabled.
    static void Use(const std::wstring& key) {
        const int32_t index = wintest::IndexOfKey(handle, key);
        ASSERT_GT(index, 0) << wintest::Utf8(key);
        ASSERT_EQ(SelectVideoEffectByIndex_(handle, index), 0);
        ASSERT_EQ(SetVideoEffectEnable_(handle, 1), 0);
    }
    static void Set(const char* name, int32_t value) { ASSERT_EQ(SetVideoEffectParamInt_(handle, name, value), 0); }
    // Runs one frame into a destination filled with other bytes.
    static Frame Run(const Frame& in, const std::vector<FaceRect>& faces) {
        Frame out(in.width, in.height, 0x5A, 0xA5);
        EXPECT_EQ(Process(handle, in, out, faces), 0);
        return out;
    }

    static inline VideoEffectHandle handle = nullptr;
    static inline std::vector<std::string> creationLog;
};

// The frame the CPU converters make of a round trip through RGBA.
Frame CpuRoundTrip(const Frame& in) {
    std::vector<uint8_t> rgba(size_t(in.width) * size_t(in.height) * 4);
    facemosaic::ConvertI420ToRgba(in.y.data(), in.stride, in.u.data(), in.chromaStride, in.v.data(), in.chromaStride,
                                  in.width, in.height, rgba.data(), in.width * 4);
    Frame out(in.width, in.height, 0, 0);
    facemosaic::ConvertRgbaToI420(rgba.data(), in.width * 4, in.width, in.height, out.y.data(), out.stride,
                                  out.u.data(), out.chromaStride, out.v.data(), out.chromaStride);
    return out;
}

// A grey frame: a luma pattern over neutral chroma, which survives the round trip unchanged.
Frame GreyFrame(int32_t width, int32_t height) {
    Frame f(width, height, 0, 128);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t x = 0; x < width; ++x) f.Y(x, row) = uint8_t((x * 7 + row * 13) % 256);
    return f;
}

TEST_F(WindowsGpu, DeviceAndCompilerComeFromTheSystem) {
    const std::string root = wintest::Utf8(wintest::DefaultEffectsRoot());
    const std::vector<std::string>& got = creationLog;
    // A hardware device at one of the three levels asked for.
    const std::string device = "[D3D11FilterCore] device created: hardware, feature level 0x";
    ASSERT_GT(got.size(), 7u) << Joined(got);
    const std::string level = got[7].substr(0, device.size()) == device ? got[7].substr(device.size()) : "";
    EXPECT_TRUE(level == "B000\n" || level == "A100\n" || level == "A000\n") << got[7];
    // Each conversion shader that failed to compile would add a line.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "[VideoEffect] CreateVideoEffectProcess type=0 backend=0 root=(default)\n",
                       "[VideoEffect] Initialize begin: backend=0\n",
                       "[VideoEffect] LoadEffectsFromFolder: scanning '" + root + "'\n",
                       "[VideoEffect] effects root='" + root + "', 5 effect(s) loaded\n",
                       "[AIFaceMosaic] D3D11 backend Initialize begin\n",
                       "[D3D11FilterCore] InitCore begin\n",
                       "[D3D11FilterCore] loaded shader compiler: d3dcompiler_47.dll\n",
                       device + level,
                       "[D3D11FilterCore] InitCore succeeded\n",
                       "[AIFaceMosaic] D3D11 backend Initialize succeeded\n",
                       "[VideoEffect] Initialize succeeded\n",
                   }));
}

// The source effect draws what was uploaded, so the frame makes the whole
// trip: planes to RGBA and back by the conversion shaders. It must agree with
// the CPU converters, which the library uses on a WARP device or when those
// shaders are missing. The upload shader rounds to the nearest level where
// the CPU converters round down, so a sample may come out one level apart; a
// wrong coefficient, plane or position lands much further off on random
// samples. Grey frames come back exactly (see the direct blend below).
TEST_F(WindowsGpu, TransferRoundTripAgreesWithTheCpuConverters) {
    Use(L"source");
    struct Case {
        int32_t width, height;
    };
    // Odd sizes leave a chroma column and row with one luma pixel; sizes
    // change between frames, so the textures are made again.
    for (const Case c : {Case{33, 17}, Case{64, 48}, Case{1, 1}, Case{7, 2}}) {
        Frame in(c.width, c.height, 0, 0);
        in.Randomise(uint32_t(c.width * 100 + c.height));
        const Frame out = Run(in, {{0, 0, 1, 1}});
        EXPECT_LE(out.MaxDifference(CpuRoundTrip(in)), 1) << c.width << "x" << c.height;
    }
}

// Distances from the face centre in units of the feathered half-size; opaque
// core, quadratic falloff to the quad's border, maximum over faces.
float ModelMask(float px, float py, const std::vector<FaceRect>& faces, float feather) {
    const float scale = feather / 200.0f + 1.0f, fraction = feather / 100.0f;
    float best = 0.0f;
    for (const FaceRect& f : faces) {
        const float dx = std::fabs(px - f.x - f.width / 2) / (f.width / 2 * scale);
        const float dy = std::fabs(py - f.y - f.height / 2) / (f.height / 2 * scale);
        const float dist = std::max(dx, dy);
        if (dist > 1.0f) continue;
        const float t = std::max((dist - (1.0f - fraction)) / (fraction + 0.001f), 0.0f);
        best = std::max(best, std::max(1.0f - t * t, 0.0f));
    }
    return best;
}

TEST_F(WindowsGpu, MaskFollowsTheFeatherAndCombinesFacesByMaximum) {
    Use(L"mask");
    const std::vector<FaceRect> faces = {{20, 10, 60, 40}, {60, 30, 40, 40}, {130, 80, 40, 40}};
    const Frame in = GreyFrame(160, 100);
    for (const int32_t feather : {0, 50, 100}) {
        Set("Feather", feather);
        const Frame out = Run(in, faces);
        int off = 0;
        for (int32_t row = 0; row < in.height; ++row)
            for (int32_t x = 0; x < in.width; ++x) {
                const float want = ModelMask(float(x) + 0.5f, float(row) + 0.5f, faces, float(feather)) * 255.0f;
                off += std::fabs(float(out.Y(x, row)) - want) > 3.0f;
            }
        // Only pixels that a quad's edge cuts may stray from the model.
        EXPECT_LE(off, in.width * in.height / 200) << "Feather " << feather;
        // Grey in, grey out: the chroma stays neutral.
        for (int32_t row = 0; row < in.chromaHeight; ++row)
            for (int32_t x = 0; x < in.chromaWidth; ++x)
                ASSERT_EQ(out.u[size_t(row * out.chromaStride + x)], 128) << "Feather " << feather;
    }
}

// The frame with the pixels for which paint(x, y) holds in one colour, as the
// CPU converters write it; paint must not change within a 2x2 block.
template <typename Paint>
Frame Painted(const Frame& in, uint8_t r, uint8_t g, uint8_t b, Paint&& paint) {
    const uint8_t block[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    uint8_t y[4], u, v;
    facemosaic::ConvertRgbaToI420(block, 8, 2, 2, y, 2, &u, 1, &v, 1);
    Frame out = in;
    for (int32_t row = 0; row < in.height; ++row)
        for (int32_t x = 0; x < in.width; ++x)
            if (paint(x, row)) {
                out.Y(x, row) = y[0];
                out.U(x / 2, row / 2) = u;
                out.V(x / 2, row / 2) = v;
            }
    return out;
}

// With Feather 0 the mask is the face rectangle itself; on even coordinates,
// whole chroma blocks lie inside or outside it.
const FaceRect kEvenFace{16, 8, 24, 16};
bool InEvenFace(int32_t x, int32_t y) { return x >= 16 && x < 40 && y >= 8 && y < 24; }

TEST_F(WindowsGpu, DirectBlendCoversTheFaceAndLeavesTheRest) {
    const Frame in = GreyFrame(64, 40);
    struct Case {
        int32_t opacity, reverse;
        bool faceRed, restRed;
    };
    for (const Case c : {Case{100, 0, true, false}, Case{100, 1, false, true}, Case{0, 0, false, false}}) {
        Use(L"blend");
        Set("Feather", 0);
        Set("Opacity", c.opacity);
        Set("Reverse", c.reverse);
        const Frame want =
            Painted(in, 255, 0, 0, [&](int32_t x, int32_t y) { return InEvenFace(x, y) ? c.faceRed : c.restRed; });
        EXPECT_EQ(Run(in, {kEvenFace}).CountDifferences(want), 0u)
            << "Opacity " << c.opacity << " Reverse " << c.reverse;
    }
}

// A brush effect end to end: the brush image decoded by the system's imaging
// component, its top-left pixel reaching the canvas in the right channels,
// and the canvas composed over the face only.
TEST_F(WindowsGpu, BrushEffectPaintsTheBrushImageOverTheFace) {
    Use(L"brush");
    const Frame in = GreyFrame(64, 40);
    LogCapture log;
    const Frame out = Run(in, {kEvenFace});
    const std::string brush = wintest::Utf8(wintest::DefaultEffectsRoot() + L"\\brush\\corner.png");
    EXPECT_EQ(log.Count("[AIFaceMosaic] brush texture loaded: 2x2 path=" + brush + "\n"), 1u) << Joined(log.Lines());
    EXPECT_EQ(out.CountDifferences(Painted(in, 255, 128, 0, InEvenFace)), 0u);
}

TEST_F(WindowsGpu, FramesWithNothingToHideAreExactCopies) {
    Frame in(48, 32, 0, 0);
    in.Randomise(7);
    const std::vector<FaceRect> face = {{4, 4, 16, 16}};
    // First, the same frame through the GPU: the round trip changes it, so an
    // exact copy below cannot have come that way.
    Use(L"source");
    ASSERT_GT(Run(in, face).CountDifferences(in), 100u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int32_t index;  // -1: the source effect
        int32_t enable;
        std::vector<FaceRect> faces;
    };
    const Case cases[] = {
        {"effect disabled", -1, 0, face},
        {"pass-through entry", 0, 1, face},
        {"no faces", -1, 1, {}},
        {"no usable face", -1, 1, {{nan, 4, 16, 16}, {4, 4, 0, 16}, {4, 4, 16, -3}}},
    };
    for (const Case& c : cases) {
        Use(L"source");
        if (c.index >= 0) {
            ASSERT_EQ(SelectVideoEffectByIndex_(handle, c.index), 0);
        }
        ASSERT_EQ(SetVideoEffectEnable_(handle, c.enable), 0);
        EXPECT_EQ(Run(in, c.faces).CountDifferences(in), 0u) << c.what;
    }
    SetVideoEffectEnable_(handle, 1);
}

}  // namespace
