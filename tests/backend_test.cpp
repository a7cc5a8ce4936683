// The face mosaic backend on the CPU Vulkan driver, with diagnostic effects
// that show what reaches the shaders: the source, the mask and the parameters.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue_loader.h"
#include "d3d11_test_hooks.h"
#include "golden_scene.h"
#include "frame/cpu_convert.h"
#include "facemosaic/cd3d11_face_mosaic_backend.h"
#include "log_capture.h"
#include "platform/utf.h"
#include "temp_folder.h"
#include "backend_testing.h"

namespace {

using namespace facemosaic;
using namespace backend_testing;

// Loads the exact source texel at the pixel position, so the output shows the pixels as they reach
// the shader.
const char* const kSourceShader = R"(#include "Common.hlsli"
float4 PSMain(VSOut i) : SV_TARGET { return gSource.Load(int3(i.position.xy, 0)); })";
// Writes the mask alpha as grey, making the mask readable from the red channel.
const char* const kMaskShader = R"(#include "Common.hlsli"
float4 PSMain(VSOut i) : SV_TARGET { float a = MaskAlpha(i.uv); return float4(a, a, a, 1); })";
// The parameters as bytes: Strength, Opacity and Feather in red, green and blue; Reverse and Variant in alpha.
const char* const kParamsShader = R"(#include "Common.hlsli"
float4 PSMain(VSOut i) : SV_TARGET {
    return float4(uStrength, uOpacity, uFeather, uReverse * 16.0 + uVariant) / 255.0;
})";
// Blends opaque red through the shared masked blend, so red shows where the effect applies.
const char* const kBlendShader = R"(#include "Common.hlsli"
float4 PSMain(VSOut i) : SV_TARGET { return BlendMasked(i.uv, float4(1, 0, 0, 1)); })";
// The same blend through the pixel-exact helpers, with the early return the shipped effects take.
const char* const kBlendAtShader = R"(#include "Common.hlsli"
float4 PSMain(VSOut i) : SV_TARGET {
    Masked here = MaskedAt(i.position);
    if (here.amount <= 0.0) return here.src;
    return BlendAt(here, float3(1, 0, 0));
})";


// Builds a root with four diagnostic effects plus two entries that must fall back to passthrough:
// one without a usable shader file and one whose shader does not compile.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop order fixes the IDs through lastId: source 1, mask 2, params 3, blend 4.
        for (const auto& [folder, source] : {std::pair{"source", kSourceShader}, std::pair{"mask", kMaskShader},
                                             std::pair{"params", kParamsShader}, std::pair{"blend", kBlendShader}})
            AddEffect(folder, source);
        // The files in noshader's d3d11 folder are not accepted as its shader, since the
        // passthrough test expects "No shader found".
        root.MakeFolder("noshader/d3d11");
        root.Write("noshader/a.conf", R"({"ID": 90, "KEY": "noshader"})");
        root.Write("noshader/d3d11/Common.hlsl", "x");
        root.Write("noshader/d3d11/Blur.hlsli", "x");
        root.Write("broken/a.conf", R"({"ID": 91, "KEY": "broken"})");
        root.Write("broken/d3d11/Broken.hlsl", "float4 PSMain( : SV_TARGET {");
        // The catalogue is loaded before Initialize, so a test that skips for want of a device
        // still has its files in place.
        effects = LoadEffectCatalogue(root.Wide());
        if (!backend.Initialize()) GTEST_SKIP() << "no Vulkan device or no compiler module";
    }
    // Runs after every test, including skipped ones, and requires that no validation message was
    // recorded during the test.
    void TearDown() override { EXPECT_EQ(d3d11_test::ValidationMessageCount(), 0u); }

    void AddEffect(const std::string& key, const std::string& source) {
        // ++lastId gives each added effect the next free ID, so later additions sort behind the
        // earlier ones.
        root.Write(key + "/a.conf", "{\"ID\": " + std::to_string(++lastId) + ", \"KEY\": \"" + key + "\"}");
        // A non-shader Fullscreen.hlsl sits beside each Effect.hlsl; the effects render only if
        // the backend compiles Effect.hlsl.
        root.Write(key + "/d3d11/Fullscreen.hlsl", "this is not a shader");
        root.Write(key + "/d3d11/Effect.hlsl", source);
    }
    // A linear search by key that returns -1 when the key is absent.
    int32_t IndexOf(const std::u16string& key) const {
        for (size_t i = 0; i < effects.size(); ++i)
            if (effects[i].key == key) return int32_t(i);
        return -1;
    }
    // Runs one frame with the named effect and returns the output planes.
    Frame Run(const std::u16string& key, const Frame& in, std::vector<FaceRect> faces, int32_t index = -1) {
        // The context points at the fixture's own members, so changes to params, rootText or brush
        // between runs reach the next frame. An explicit index overrides the key lookup.
        const FaceMosaicContext context{&effects, index >= 0 ? index : IndexOf(key), &params, &rootText, &brush};
        return ProcessFrame(backend, in, faces, context);
    }

    TempFolder root;
    std::u16string rootText = root.Wide();
    std::u16string brush;
    EffectCatalogue effects;
    // Seeded with the same starting values the API reports before any selection.
    ParamMap params{{"Strength", 100}, {"Opacity", 100}, {"Feather", 50}, {"Reverse", 0}, {"Variant", 0}};
    TestBackend backend;
    int lastId = 0;
};

TEST_F(BackendTest, SourceEffectGivesTheTransferRoundTrip) {
    Frame in(33, 17, 0);
    // A fixed seed keeps the frame reproducible. Values 64..191 keep the conversion clear of both
    // ends of the byte range.
    std::mt19937 random(5);
    for (auto* plane : {&in.y, &in.u, &in.v})
        for (uint8_t& b : *plane) b = uint8_t(64 + random() % 128);
    const Frame out = Run(u"source", in, {{4, 4, 8, 8}});
    std::vector<uint8_t> rgba(size_t(33 * 17 * 4));
    // The CPU conversions receive strides equal to the widths: 33 for luma and 17 = (33 + 1) / 2
    // for chroma.
    ConvertI420ToRgba(in.y.data(), 33, in.u.data(), 17, in.v.data(), 17, 33, 17, rgba.data(), 33 * 4);
    Frame expected(33, 17, 0);
    ConvertRgbaToI420(rgba.data(), 33 * 4, 33, 17, expected.y.data(), 33, expected.u.data(), 17, expected.v.data(), 17);
    // Exact equality requires the GPU path to reproduce the CPU transfer to the byte.
    EXPECT_EQ(out.y, expected.y);
    EXPECT_EQ(out.u, expected.u);
    EXPECT_EQ(out.v, expected.v);
}

// The mask model: quad scaled by 1 + feather / 2 about the face centre,
// opaque core, quadratic falloff, maximum over faces.
float ModelMask(float px, float py, const std::vector<FaceRect>& faces, float feather) {
    // k scales the quad and fr is the feather fraction. At Feather 50, k = 1.25 and the edge of
    // the opaque core sits at normalised distance 0.5.
    const float k = feather / 100.0f * 0.5f + 1.0f, fr = feather / 100.0f;
    float best = 0.0f;
    for (const FaceRect& f : faces) {
        const float ex = f.width * 0.5f * k, ey = f.height * 0.5f * k;
        const float bx = (px - (f.x + f.width * 0.5f)) / ex, by = (py - (f.y + f.height * 0.5f)) / ey;
        // The larger of the two normalised offsets gives square contours that follow the quad.
        const float dist = std::max(std::fabs(bx), std::fabs(by));
        if (dist > 1.0f) continue;
        // The 0.001 keeps the divisor non-zero at Feather 100, where edge is 0. At Feather 50, a
        // distance of 0.75 gives t ≈ 0.499 and a mask of about 0.75.
        const float edge = 1.0f - fr, t = (dist - edge) / (1.0f - edge + 0.001f);
        // Overlapping faces take the stronger value instead of adding up.
        best = std::max(best, dist <= edge ? 1.0f : std::max(1.0f - t * t, 0.0f));
    }
    return best;
}

TEST_F(BackendTest, MaskFollowsTheFeatherAndCombinesByMaximum) {
    const std::vector<FaceRect> faces = {{100, 50, 200, 100}, {250, 100, 120, 120}, {600, 400, 100, 100}};
    for (const int feather : {0, 50, 100}) {
        params["Feather"] = feather;
        const Frame in(640, 480, 128);
        Run(u"mask", in, faces);
        const std::vector<uint8_t> rgba = backend.ReadDestination();
        int off = 0, samples = 0;
        for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 640; x += 3, ++samples) {
                // Pixel centres are sampled every third pixel, and the model value is scaled to a
                // byte.
                const float want = ModelMask(float(x) + 0.5f, float(y) + 0.5f, faces, float(feather)) * 255.0f;
                off += std::fabs(rgba[size_t(y * 640 + x) * 4] - want) > 3.0f;
            }
        // Only pixels that the quad edges cut may differ from the model.
        EXPECT_LE(off, samples / 200) << "feather " << feather;
        // Corners of the example face at Feather 50: quad from (75, 37.5) to (325, 162.5), opaque core inside.
        if (feather == 50) {
            // (200, 100) is the first face's centre. (70, 30) lies outside its quad. (630, 470)
            // lies inside the third face, which runs past the 640x480 frame to 700x500.
            EXPECT_EQ(rgba[size_t(100 * 640 + 200) * 4], 255);
            EXPECT_EQ(rgba[size_t(30 * 640 + 70) * 4], 0);
            EXPECT_EQ(rgba[size_t(470 * 640 + 630) * 4], 255) << "a face partly outside is drawn where visible";
        }
        if (feather == 0) {
            // At Feather 0 the mask is the bare rectangle: (101, 51) lies just inside the first
            // face's corner and (98, 48) just outside it.
            EXPECT_EQ(rgba[size_t(51 * 640 + 101) * 4], 255) << "hard-edged rectangle";
            EXPECT_EQ(rgba[size_t(48 * 640 + 98) * 4], 0);
        }
    }
}

TEST_F(BackendTest, ParametersReachTheShaderAsTheTableSays) {
    struct Case {
        // wantVariant is the Variant the shader should see, which the table below sets per
        // catalogue position.
        int32_t strength, opacity, feather, reverse, variant, index;
        uint8_t wantVariant;
    };
    // Positions 5 to 9 of the catalogue, behind source, mask, params and blend.
    AddEffect("p2", kParamsShader), AddEffect("p3", kParamsShader), AddEffect("p4", kParamsShader);
    AddEffect("p5", kParamsShader), AddEffect("p6", kParamsShader);
    // Reloading gives the five new entries their catalogue positions.
    effects = LoadEffectCatalogue(root.Wide());
    ASSERT_EQ(effects[3].key, u"params");
    const Case cases[] = {
        {100, 100, 50, 0, 0, 3, 0},  // the seeded values
        {7, 30, 90, 1, 3, 3, 3},
        {0, 0, 0, 0, 0, 7, 2},        // Variant 0 at position 7 sees 2
        {0, 0, 0, 0, 0, 5, 0},        // ... at position 5 sees 0
        {0, 0, 0, 0, 4, 7, 4},        // a Variant set by the host wins
    };
    for (const Case& c : cases) {
        // The whole map is replaced on each case, so no value from an earlier case remains.
        params = {{"Strength", c.strength}, {"Opacity", c.opacity}, {"Feather", c.feather},
                  {"Reverse", c.reverse},   {"Variant", c.variant}};
        const std::u16string key = effects[size_t(c.index)].key;
        Run(key, Frame(8, 8, 0), {{0, 0, 4, 4}}, c.index);
        const std::vector<uint8_t> rgba = backend.ReadDestination();
        // The shader divides by 255, so each byte read back equals the integer parameter. Alpha
        // packs Reverse * 16 plus the Variant the shader saw.
        EXPECT_EQ(rgba[0], c.strength);
        EXPECT_EQ(rgba[1], c.opacity);
        EXPECT_EQ(rgba[2], c.feather);
        EXPECT_EQ(rgba[3], c.reverse * 16 + c.wantVariant) << "index " << c.index;
    }
}

TEST_F(BackendTest, ReverseAndOpacityShapeTheBlend) {
    const std::vector<FaceRect> face = {{8, 8, 16, 16}};
    const Frame in(32, 32, 100);
    // Reads the red byte of the last rendered destination at (x, y).
    const auto redAt = [&](int x, int y) { return backend.ReadDestination()[size_t(y * 32 + x) * 4]; };
    Run(u"blend", in, face);
    EXPECT_EQ(redAt(16, 16), 255);
    EXPECT_EQ(redAt(1, 1), 100);
    params["Reverse"] = 1;
    Run(u"blend", in, face);
    // Reverse moves the red from inside the face to the area outside it.
    EXPECT_EQ(redAt(16, 16), 100);
    EXPECT_EQ(redAt(1, 1), 255);
    params["Reverse"] = 0, params["Opacity"] = 0;
    Run(u"blend", in, face);
    // Opacity 0 leaves the face area as it was in the source.
    EXPECT_EQ(redAt(16, 16), 100);
    params["Opacity"] = 250;
    Run(u"blend", in, face);
    EXPECT_EQ(redAt(16, 16), 255) << "Opacity above 100 acts as 100";
}

// Effects may read their own pixel with Load instead of Sample; the blend
// must come out the same to the byte, feathered edge and all.
TEST_F(BackendTest, BlendAtGivesWhatBlendMaskedGives) {
    // The extra effect is added after SetUp, so the catalogue must be reloaded before it can be
    // found.
    AddEffect("blendat", kBlendAtShader);
    effects = LoadEffectCatalogue(root.Wide());
    Frame in(48, 40, 0);
    // Varied luma and chroma patterns make any pixel where Sample and Load disagree show up in the
    // byte comparison.
    for (size_t i = 0; i < in.y.size(); ++i) in.y[i] = uint8_t(16 + (i * 37) % 220);
    for (size_t i = 0; i < in.u.size(); ++i) in.u[i] = uint8_t(60 + (i * 11) % 130);
    const std::vector<FaceRect> faces = {{6, 5, 20, 18}, {20, 14, 22, 20}};
    struct Case {
        int32_t reverse, opacity, feather;
    };
    // The cases include the extremes Opacity 0, Opacity 250, Feather 0 and Feather 100, with both
    // Reverse values.
    for (const Case c : {Case{0, 100, 50}, Case{1, 100, 50}, Case{0, 40, 100}, Case{1, 0, 0}, Case{0, 250, 20}}) {
        params["Reverse"] = c.reverse, params["Opacity"] = c.opacity, params["Feather"] = c.feather;
        Run(u"blend", in, faces);
        const std::vector<uint8_t> sampled = backend.ReadDestination();
        Run(u"blendat", in, faces);
        EXPECT_EQ(backend.ReadDestination(), sampled)
            << "Reverse " << c.reverse << ", Opacity " << c.opacity << ", Feather " << c.feather;
    }
}

TEST_F(BackendTest, PassThroughRowsCopyExactlyAndSayWhy) {
    Frame in(16, 8, 0);
    for (size_t i = 0; i < in.y.size(); ++i) in.y[i] = uint8_t(i * 31);
    // NaN, infinity, a negative width and a zero width each make a rectangle unusable; with none
    // left the frame passes through.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::u16string key;
        std::vector<FaceRect> faces;
        std::string line;
    };
    const std::u16string longKey(200, u'k');
    // The expected text is looked up as a substring of the last log line only, so "compile FAILED"
    // matches a longer message.
    const Case cases[] = {
        {"no candidate file", u"noshader", {{1, 1, 4, 4}}, "AIFaceMosaic: No shader found for effect: noshader\n"},
        {"a shader that does not compile", u"broken", {{1, 1, 4, 4}}, "compile FAILED"},
        {"no usable face", u"source", {{nan, 1, 4, 4}, {1, 1, -4, 4}, {1, inf, 4, 4}, {1, 1, 0, 4}},
         "[AIFaceMosaic] no usable face rectangle -> passthrough\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const Frame out = Run(c.key, in, c.faces);
        EXPECT_EQ(out.y, in.y) << c.what;
        EXPECT_EQ(out.u, in.u) << c.what;
        EXPECT_NE(log.Lines().back().find(c.line), std::string::npos) << c.what << ": " << log.Lines().back();
    }
    // Without an effects root nothing can be found, whatever the catalogue says.
    {
        // Clearing rootText changes what the context points at for the next Run; it is restored so
        // the rest of the test keeps a root.
        const std::u16string saved = rootText;
        rootText.clear();
        LogCapture log;
        const Frame out = Run(u"mask", in, {{1, 1, 4, 4}});
        EXPECT_EQ(out.y, in.y);
        EXPECT_EQ(log.Lines().back(), "AIFaceMosaic: No shader found for effect: mask\n");
        rootText = saved;
    }
    // A key too long for its narrow form finds nothing.
    effects[1].key = longKey;
    LogCapture log;
    const Frame out = Run(longKey, in, {{1, 1, 4, 4}}, 1);
    EXPECT_EQ(out.y, in.y);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"AIFaceMosaic: No shader found for effect: " +
                                                    std::string(200, 'k') + "\n"});
}

TEST_F(BackendTest, CachedShaderSurvivesItsFileAndTheVertexBufferOnlyGrows) {
    const Frame in(16, 16, 90);
    Run(u"blend", in, {{2, 2, 4, 4}});
    // The folder is deleted after the first run. Red at (10, 10), inside the second face, proves
    // the shader compiled earlier is still used.
    std::filesystem::remove_all(root.Path() / "blend");
    Run(u"blend", in, {{2, 2, 4, 4}, {8, 8, 4, 4}, {1, 9, 3, 3}});
    EXPECT_EQ(backend.ReadDestination()[size_t(10 * 16 + 10) * 4], 255) << "the cached shader still runs";
    // Three faces need 18 vertices, six per quad. A later single-face frame leaves the capacity at
    // 18 instead of shrinking it.
    EXPECT_EQ(backend.VertexCapacity(), 18);
    Run(u"blend", in, {{2, 2, 4, 4}});
    EXPECT_EQ(backend.VertexCapacity(), 18);
}

TEST(BackendLifecycle, UninitializeTwiceReleasesNothingTwice) {
    LogCapture log;
    {
        TestBackend backend;
        if (!backend.Initialize()) GTEST_SKIP() << "no Vulkan device or no compiler module";
        // The end of the scope destroys the backend after this explicit call, and the log must
        // show the Uninitialize line twice.
        backend.Uninitialize();
    }
    EXPECT_EQ(log.Count("[AIFaceMosaic] D3D11 backend Uninitialize\n"), 2u);
}

}  // namespace

namespace {

// The scene of the stored pictures.
Frame GoldenFrame() {
    // The chroma stride passed is half the scene width.
    Frame f(golden_scene::kWidth, golden_scene::kHeight, 0);
    golden_scene::Draw(f.y.data(), golden_scene::kWidth, f.u.data(), f.v.data(), golden_scene::kWidth / 2);
    return f;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // After the header is read, asking for RGBA makes libpng convert whatever format is stored.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    width = image.width, height = image.height;
    // A row stride of 0 means tightly packed rows, matching the buffer sized by PNG_IMAGE_SIZE.
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width, image.height = height, image.format = PNG_FORMAT_RGBA;
    // Writes tightly packed 8-bit RGBA without a colormap.
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Every shipped effect on the fixed frame against its stored picture, and
// byte for byte the same from a second backend. Set FACEMOSAIC_UPDATE_GOLDEN=1
// to write the pictures anew after a deliberate change.
TEST(ShippedEffects, RenderLikeTheirStoredPicturesEveryTime) {
    // A second, separate backend renders the same input so the outputs can be compared for
    // determinism.
    TestBackend backend, second;
    if (!backend.Initialize() || !second.Initialize()) GTEST_SKIP() << "no Vulkan device or no compiler module";
    const std::u16string root = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);
    // The pictures are of the destination texture, which only the whole-frame
    // path fills; bounded frames are held to this path by their own test.
    EffectCatalogue effects = LoadEffectCatalogue(root);
    for (EffectEntry& effect : effects) effect.boundedMargin = EffectEntry::kUnbounded;
    // Requires at least ten catalogue entries.
    ASSERT_GE(effects.size(), 10u);
    const bool update = std::getenv("FACEMOSAIC_UPDATE_GOLDEN") != nullptr;
    const Frame in = GoldenFrame();
    const std::vector<FaceRect> faces(std::begin(golden_scene::kFaces), std::end(golden_scene::kFaces));
    // Starts at 1, leaving entry 0 out.
    for (size_t index = 1; index < effects.size(); ++index) {
        const EffectEntry& effect = effects[index];
        const std::string key = platform::Utf16ToUtf8(effect.key);
        ParamMap params;
        // Only the parameters the effect declares are set, each to its DEFAULT.
        for (const EffectParamEntry& p : effect.params) params[p.name] = p.defaultValue;
        // The brush path is the root, the effect's folder and its brush file joined with "/"; it
        // stays empty when the effect names no brush.
        const std::u16string brush =
            effect.brushFile.empty() ? std::u16string()
                                     : root + u"/" + platform::Utf8ToUtf16(effect.folderName + "/" + effect.brushFile);
        const FaceMosaicContext context{&effects, int32_t(index), &params, &root, &brush};
        Frame out(in.width, in.height, 0), again(in.width, in.height, 0);
        // The same input and faces go through both backends.
        for (auto [target, planes] : {std::pair{&backend, &out}, std::pair{&second, &again}}) {
            const FaceMosaicFrame frame{in.View(), planes->MutableView(), faces.data(), int32_t(faces.size())};
            target->Process(&frame, &context);
        }
        // Both backends must produce identical bytes in all three planes.
        EXPECT_TRUE(out.y == again.y && out.u == again.u && out.v == again.v) << key << ": not deterministic";
        const std::vector<uint8_t> rgba = backend.ReadDestination();
        const std::string path = std::string(FACEMOSAIC_GOLDEN) + "/" + key + ".png";
        // In update mode the picture is rewritten and the comparison is skipped for that effect.
        if (update) {
            ASSERT_TRUE(WritePng(path, rgba, uint32_t(in.width), uint32_t(in.height))) << path;
            continue;
        }
        std::vector<uint8_t> golden;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(ReadPng(path, golden, w, h)) << "no stored picture " << path;
        // Checking the size first keeps the loop below inside the stored picture.
        ASSERT_EQ(w * h * 4, rgba.size()) << key;
        // Drivers may round a level differently; a changed effect moves far more.
        size_t off = 0;
        // Counts bytes that differ by more than 3 levels; at most one in a thousand may.
        for (size_t i = 0; i < rgba.size(); ++i) off += std::abs(int(rgba[i]) - int(golden[i])) > 3;
        EXPECT_LE(off, rgba.size() / 1000) << key << ": " << off << " samples differ";
    }
}

}  // namespace
