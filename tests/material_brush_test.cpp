// Brush effects on the CPU Vulkan driver: the three passes with diagnostic
// shaders that show what reaches each slot, the targets, the centre table on
// the GPU against the model, the brush loading rules and every pass-through.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend_testing.h"
#include "catalogue/catalogue_loader.h"
#include "center_table_model.h"
#include "d3d11_test_hooks.h"
#include "log_capture.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "temp_folder.h"

namespace {

using namespace backend_testing;

// The brush seen through the point sampler, its alpha as grey.
const char* const kParticleShader = R"(#include "Common.hlsli"
SamplerState gPoint : register(s1);
float4 PSMain(VSOut i) : SV_TARGET { float a = gBrush.Sample(gPoint, i.uv).a; return float4(a, a, a, 1); })";
const char* const kFeatherShader = R"(#include "Common.hlsli"
float4 PSMain(VSOut i) : SV_TARGET { return gMask.Sample(gLinearClamp, i.uv).aaaa; })";
const char* const kComposeShader = R"(#include "Common.hlsli"
SamplerState gPoint : register(s1);
float4 PSMain(VSOut i) : SV_TARGET { return BlendMasked(i.uv, gStyle.Sample(gPoint, i.uv)); })";

bool WriteRgbaPng(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width, image.height = height, image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

class MaterialBrushTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddBrushEffect("diag", 20);
        // Left half black, right half white: an opaque brush whose alpha comes from darkness.
        ASSERT_TRUE(WriteRgbaPng((root.Path() / "diag/brush.png").string(),
                                 {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}, 4, 1));
        ASSERT_TRUE(WriteRgbaPng((root.Path() / "diag/white.png").string(), std::vector<uint8_t>(16, 255), 2, 2));
        effects = LoadEffectCatalogue(root.Wide());
        brush = BrushPath("brush.png");
        if (!backend.Initialize()) GTEST_SKIP() << "no Vulkan device or no compiler module";
    }
    void TearDown() override { EXPECT_EQ(d3d11_test::ValidationMessageCount(), 0u); }

    void AddBrushEffect(const std::string& folder, int id) {
        root.Write(folder + "/a.conf", "{\"ID\": " + std::to_string(id) + ", \"KEY\": \"" + folder +
                                           "\", \"FAMILY\": \"MaterialBrush\", \"BRUSH\": \"brush.png\"}");
        root.Write(folder + "/d3d11/MaterialBrushMosaicPS.hlsl", kParticleShader);
        root.Write(folder + "/d3d11/MaskFeatherPS.hlsl", kFeatherShader);
        root.Write(folder + "/d3d11/MaterialComposePS.hlsl", kComposeShader);
    }
    std::u16string BrushPath(const std::string& file) const { return (root.Path() / "diag" / file).u16string(); }

    Frame Run(const Frame& in, std::vector<FaceRect> faces, int32_t index = 1) {
        const FaceMosaicContext context{&effects, index, &params, &rootText, &brush};
        return ProcessFrame(backend, in, faces, context);
    }
    static bool Same(const Frame& a, const Frame& b) { return a.y == b.y && a.u == b.u && a.v == b.v; }

    TempFolder root;
    std::u16string rootText = root.Wide();
    std::u16string brush;
    EffectCatalogue effects;
    ParamMap params{{"Strength", 100}, {"Opacity", 100}, {"Feather", 0}, {"Reverse", 0}, {"Variant", 0}};
    TestBackend backend;
};

TEST_F(MaterialBrushTest, PassesReachTheirSlotsSamplersAndTargets) {
    Frame in(128, 64, 90);
    const Frame out = Run(in, {{32, 16, 64, 32}});
    // Inside the face the brush's derived alpha shows through the particle
    // target: black (alpha 255) on the left half of the frame, white (alpha 0)
    // on the right. The point sampler keeps the edge between them sharp.
    EXPECT_EQ(out.y[size_t(32 * 128 + 40)], 255);
    EXPECT_EQ(out.y[size_t(32 * 128 + 60)], 255);
    EXPECT_EQ(out.y[size_t(32 * 128 + 68)], 0);
    EXPECT_EQ(out.y[size_t(32 * 128 + 90)], 0);
    // Outside it the frame comes back through the round trip.
    for (const int x : {0, 20, 127}) EXPECT_EQ(out.y[size_t(4 * 128 + x)], 90) << x;
    EXPECT_EQ(SizeOf(backend.ParticleTexture()), std::make_pair(384u, 216u));
    EXPECT_EQ(SizeOf(backend.FeatherTexture()), std::make_pair(128u, 64u));

    // Reverse paints everything but the face.
    params["Reverse"] = 1;
    const Frame reversed = Run(in, {{32, 16, 64, 32}});
    EXPECT_EQ(reversed.y[size_t(32 * 128 + 60)], 90);
    EXPECT_EQ(reversed.y[size_t(4 * 128 + 20)], 255);
    EXPECT_EQ(reversed.y[size_t(4 * 128 + 100)], 0);
}

TEST_F(MaterialBrushTest, TargetsFollowTheFrameAndNothingElse) {
    const struct {
        int32_t width, height;
        UINT pw, ph;
    } sizes[] = {{1280, 720, 384, 216}, {720, 1280, 216, 384}, {1000, 1000, 216, 384}, {1920, 1080, 384, 216}};
    ComRef<ID3D11Texture2D> keptParticle, keptFeather;
    for (const auto& s : sizes) {
        Run(Frame(s.width, s.height, 50), {{10, 10, 100, 100}});
        EXPECT_EQ(SizeOf(backend.ParticleTexture()), std::make_pair(s.pw, s.ph)) << s.width << "x" << s.height;
        EXPECT_EQ(SizeOf(backend.FeatherTexture()), std::make_pair(UINT(s.width), UINT(s.height)));
        // Held here, the old textures cannot be freed and their addresses reused.
        EXPECT_NE(backend.ParticleTexture(), keptParticle.get()) << "recreated on every size change";
        EXPECT_NE(backend.FeatherTexture(), keptFeather.get());
        backend.ParticleTexture()->AddRef();
        *keptParticle.Put() = backend.ParticleTexture();
        backend.FeatherTexture()->AddRef();
        *keptFeather.Put() = backend.FeatherTexture();
    }
    // Same size, other faces: the same targets.
    Run(Frame(1920, 1080, 50), {{500, 300, 200, 250}, {10, 10, 50, 50}});
    EXPECT_EQ(backend.ParticleTexture(), keptParticle.get());
    EXPECT_EQ(backend.FeatherTexture(), keptFeather.get());
}

// The table on the GPU, as centre entries.
CenterTable TableOnGpu(TestBackend& backend) {
    CenterTable table{};
    const std::vector<uint8_t> bytes = backend.ReadTexture(backend.CenterTableTexture());
    EXPECT_EQ(bytes.size(), sizeof table);
    if (bytes.size() == sizeof table) std::memcpy(table.data(), bytes.data(), sizeof table);
    return table;
}

// The diagnostic effect declares no dabs: round ones, pointing along x.
CenterTable ModelTable(int32_t width, int32_t height, int32_t variant, const std::vector<FaceRect>& faces,
                       bool reverse) {
    CenterTable table = ModelCenterTable(width, height, variant, faces, reverse);
    for (CenterEntry& entry : table) entry.z = 1.0f, entry.w = 0.0f;
    return table;
}

// The grid's texels on the GPU against the grid the backend sorted.
void ExpectGridUploaded(TestBackend& backend) {
    const DabGrid& grid = backend.Grid();
    const std::vector<uint8_t> bytes = backend.ReadTexture(backend.DabGridTexture());
    const size_t pitch = size_t(DabGrid::MaxTexelWidth(grid.CanvasWidth())) * 16;
    ASSERT_EQ(bytes.size(), pitch * size_t(DabGrid::MaxTexelRows(grid.CanvasHeight())));
    const size_t rowBytes = size_t(grid.TexelWidth()) * 16;
    for (int32_t row = 0; row < grid.TexelRows(); ++row)
        ASSERT_EQ(std::memcmp(bytes.data() + pitch * size_t(row),
                              reinterpret_cast<const uint8_t*>(grid.Texels()) + rowBytes * size_t(row), rowBytes),
                  0)
            << "row " << row;
}

bool SameTable(const CenterTable& a, const CenterTable& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

TEST_F(MaterialBrushTest, CenterTableIsRebuiltOnlyWhenTheLayoutChanges) {
    const Frame in(320, 180, 60);
    std::vector<FaceRect> faces = {{101, 40, 60, 80}};
    Run(in, faces);
    EXPECT_TRUE(SameTable(TableOnGpu(backend), ModelTable(320, 180, 0, faces, false)));
    EXPECT_EQ(backend.LayoutKey(), CenterLayoutKey(CenterSeedBase(320, 180, 0), faces.data(), 1));
    ExpectGridUploaded(backend);

    // A marker in the generator shows whether anything drew from it.
    backend.CenterRandom().Seed(12345);
    Run(in, faces);
    faces[0].x = 103;  // the same at a resolution of four pixels
    Run(in, faces);
    params["Reverse"] = 1;  // not part of the layout
    Run(in, faces);
    EXPECT_EQ(backend.CenterRandom().State(), 12345u);
    EXPECT_TRUE(SameTable(TableOnGpu(backend), ModelTable(320, 180, 0, {{101, 40, 60, 80}}, false)));
    // Strength sizes the dabs: the same table, sorted into the grid again.
    const float broad = backend.Grid().Texels()[1];
    params["Strength"] = 10;
    Run(in, faces);
    EXPECT_EQ(backend.CenterRandom().State(), 12345u);
    EXPECT_FLOAT_EQ(backend.Grid().Texels()[1], 0.015f + 0.06f * 0.1f);
    EXPECT_LT(backend.Grid().Texels()[1], broad);
    ExpectGridUploaded(backend);

    faces[0].x = 104;
    Run(in, faces);
    EXPECT_NE(backend.CenterRandom().State(), 12345u);
    EXPECT_TRUE(SameTable(TableOnGpu(backend), ModelTable(320, 180, 0, faces, true)));

    // After a release the table is built again, even for the same layout.
    backend.Release();
    backend.CenterRandom().Seed(12345);
    Run(in, faces);
    EXPECT_NE(backend.CenterRandom().State(), 12345u);
}

TEST_F(MaterialBrushTest, VariantOfTheSeedComesFromThePositionOnlyUpToTen) {
    // The same brush effect at many catalogue positions.
    EffectCatalogue many(13, effects[1]);
    many[0] = effects[0];
    effects = many;
    const Frame in(64, 48, 60);
    const std::vector<FaceRect> faces = {{8, 8, 20, 20}};
    const struct {
        int32_t position, variantParam, seedVariant;
    } cases[] = {{1, 0, 0}, {5, 0, 0}, {6, 0, 1}, {10, 0, 5}, {11, 0, 0}, {12, 0, 0}, {7, 3, 3}, {12, 4, 4}};
    for (const auto& c : cases) {
        params["Variant"] = c.variantParam;
        Run(in, faces, c.position);
        EXPECT_EQ(backend.LayoutKey(), CenterLayoutKey(CenterSeedBase(64, 48, c.seedVariant), faces.data(), 1))
            << "position " << c.position << ", Variant " << c.variantParam;
    }
}

TEST_F(MaterialBrushTest, BrushLoadsOncePerPathAndStaysWithoutOne) {
    LogCapture log;
    const Frame in(64, 48, 60);
    const auto loaded = [&](const std::u16string& path, int w, int h) {
        return log.Count("[AIFaceMosaic] brush texture loaded: " + std::to_string(w) + "x" + std::to_string(h) +
                         " path=" + platform::Utf16ToUtf8(path) + "\n");
    };
    const std::u16string first = brush, second = BrushPath("white.png");
    Run(in, {{8, 8, 20, 20}});
    Run(in, {{8, 8, 20, 20}});
    EXPECT_EQ(loaded(first, 4, 1), 1u);
    brush = second;
    Run(in, {{8, 8, 20, 20}});
    Run(in, {{8, 8, 20, 20}});
    EXPECT_EQ(loaded(second, 2, 2), 1u);
    EXPECT_EQ(SizeOf(backend.BrushTexture()), std::make_pair(2u, 2u));
    // No path keeps the brush in use; the frame is still painted.
    brush.clear();
    const Frame out = Run(in, {{8, 8, 20, 20}});
    EXPECT_EQ(SizeOf(backend.BrushTexture()), std::make_pair(2u, 2u));
    EXPECT_EQ(out.y[size_t(18 * 64 + 18)], 0) << "white brush: alpha 0 everywhere";
    brush = first;
    Run(in, {{8, 8, 20, 20}});
    EXPECT_EQ(loaded(first, 4, 1), 2u);
}

TEST_F(MaterialBrushTest, EveryMissingPieceCopiesTheFrameAndSaysWhich) {
    // Odd sizes, a second effect without its feather pass, brush files that
    // are missing, empty, cut short or not images at all.
    AddBrushEffect("nofeather", 21);
    std::filesystem::remove(root.Path() / "nofeather/d3d11/MaskFeatherPS.hlsl");
    root.Write("diag/empty.png", "");
    root.Write("diag/text.png", "not an image");
    std::string png;
    ASSERT_TRUE(platform::ReadWholeFile((root.Path() / "diag/brush.png").string(), png));
    root.Write("diag/cut.png", png.substr(0, png.size() - 20));
    effects = LoadEffectCatalogue(rootText);

    Frame in(37, 23, 0);
    for (size_t i = 0; i < in.y.size(); ++i) in.y[i] = uint8_t(i * 7);
    for (size_t i = 0; i < in.u.size(); ++i) in.u[i] = uint8_t(i * 3), in.v[i] = uint8_t(255 - i);
    const std::string dir = (root.Path() / "nofeather" / "d3d11").string();
    const std::string noBrush = "[AIFaceMosaic] MaterialBrush passthrough: brushSRV=0 centerTableSRV=1\n";
    const struct {
        const char* what;
        int32_t index;
        std::u16string brushPath;
        std::string line;
    } cases[] = {
        {"no feather pass", 2, brush,
         "[AIFaceMosaic] MaterialBrush passthrough: shader compile failed (particle=1 feather=0 compose=1) dir='" +
             dir + "'\n"},
        {"no brush path", 1, u"", noBrush},
        {"missing brush file", 1, BrushPath("none.png"),
         "[AIFaceMosaic] brush load FAILED: cannot open image (hr=0x80004005) path=" +
             platform::Utf16ToUtf8(BrushPath("none.png")) + "\n"},
        {"empty brush file", 1, BrushPath("empty.png"), noBrush},
        {"not an image", 1, BrushPath("text.png"), noBrush},
        {"cut-short image", 1, BrushPath("cut.png"), noBrush},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestBackend fresh;
        ASSERT_TRUE(fresh.Initialize());
        LogCapture log;
        brush = c.brushPath;
        const FaceMosaicContext context{&effects, c.index, &params, &rootText, &brush};
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_TRUE(Same(in, ProcessFrame(fresh, in, {{4, 4, 20, 10}}, context))) << "frame " << frame;
        EXPECT_EQ(log.Count(c.line), 2u) << "once a frame";
    }
}

}  // namespace
