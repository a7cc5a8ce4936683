// Which lines of the library's log mean that a frame went out copied, and why.
#include <gtest/gtest.h>

#include <optional>

#include "library_log.h"

namespace {

using facemosaic::UnhiddenCause;

struct LogLine {
    const char* line;
    std::optional<UnhiddenCause> cause;  // empty: not a copied frame's line
    bool summary;
};

class LibraryLogLineTest : public ::testing::TestWithParam<LogLine> {};

TEST_P(LibraryLogLineTest, IsReadAsTheLibrarySaysIt) {
    const LogLine& c = GetParam();
    bool summary = !c.summary;
    const facemosaic::UnhiddenLine* known = fmhost::MeansCopiedThrough(c.line, &summary);
    EXPECT_EQ(known != nullptr, c.cause.has_value()) << c.line;
    if (known && c.cause) {
        EXPECT_EQ(facemosaic::UnhiddenCauseName(known->cause), facemosaic::UnhiddenCauseName(*c.cause));
    }
    EXPECT_EQ(summary, c.summary) << c.line;
}

// Lines as the library writes them, typed out here rather than taken from
// its list, so that a reworded line shows.
INSTANTIATE_TEST_SUITE_P(
    Lines, LibraryLogLineTest,
    ::testing::Values(
        LogLine{"[AIFaceMosaic] no GPU backend for type 1 -> running as CPU passthrough\n", UnhiddenCause::NoGpuBackend,
                true},
        LogLine{"[AIFaceMosaic] mask pipeline unavailable -> passthrough\n", UnhiddenCause::GpuObjectNotMade, true},
        LogLine{"[AIFaceMosaic] frame textures unavailable -> passthrough\n", UnhiddenCause::GpuObjectNotMade, true},
        LogLine{"[AIFaceMosaic] frame readback failed -> passthrough\n", UnhiddenCause::GpuObjectNotMade, true},
        LogLine{"[AIFaceMosaic] brush targets unavailable -> passthrough\n", UnhiddenCause::GpuObjectNotMade, true},
        LogLine{"[AIFaceMosaic] MaterialBrush passthrough: brushSRV=0 centerTableSRV=1\n",
                UnhiddenCause::BrushImageMissing, true},
        LogLine{"[AIFaceMosaic] MaterialBrush passthrough: shader compile failed (particle=0 feather=1 compose=1) "
                "dir='/e/oil/d3d11'\n",
                UnhiddenCause::ShaderNotCompiled, true},
        LogLine{"[AIFaceMosaic] brush load FAILED: cannot open image (hr=0x88982F50) path=/e/oil/dab.png\n",
                UnhiddenCause::BrushImageMissing, false},
        LogLine{"AIFaceMosaic: No shader found for effect: mosaic\n", UnhiddenCause::ShaderMissing, false},
        LogLine{"[D3D11FilterCore] CompilePSFromFile FAILED: cannot open Mosaic.hlsl\n", UnhiddenCause::ShaderMissing,
                false},
        LogLine{"[D3D11FilterCore] CompilePSFromFile FAILED: empty file Mosaic.hlsl\n", UnhiddenCause::ShaderMissing,
                false},
        LogLine{"[D3D11FilterCore] PS compile FAILED (mosaic): error X3000: syntax error\n",
                UnhiddenCause::ShaderNotCompiled, false},
        LogLine{"[D3D11FilterCore] PS compile FAILED (mosaic)\n", UnhiddenCause::ShaderNotCompiled, false},
        LogLine{"[AIFaceMosaic] Direct3D device removed (GetDeviceRemovedReason 0x887A0005) -> passthrough\n",
                UnhiddenCause::DeviceLost, true},
        LogLine{"[AIFaceMosaic] Direct3D device unavailable -> passthrough\n", UnhiddenCause::DeviceLost, true},
        // Faces without area hide nothing; a conversion shader only moves work to the CPU.
        LogLine{"[AIFaceMosaic] no usable face rectangle -> passthrough\n", std::nullopt, false},
        LogLine{"[D3D11FilterCore] YUV->RGBA PS compile FAILED (will use CPU upload path)\n", std::nullopt, false},
        LogLine{"[D3D11FilterCore] PS compiled and cached: mosaic\n", std::nullopt, false},
        // Only the tag at the start counts, not the same words elsewhere.
        LogLine{"[VideoEffect] SelectEffectByIndex: index=1 key='passthrough'\n", std::nullopt, false},
        LogLine{"note: [AIFaceMosaic] frame readback failed -> passthrough\n", std::nullopt, false}));

// A frame's cause is its first such line's; the line quoted is the one that
// names the copy. The start-up line stands for frames that log nothing.
TEST(CopyThroughReader, NamesTheFirstCauseAndQuotesTheCopy) {
    fmhost::CopyThroughReader reader;
    reader.Read("[AIFaceMosaic] no GPU backend for type 1 -> running as CPU passthrough\n");
    reader.BeginFrame();
    reader.EndFrame();
    ASSERT_TRUE(reader.Cause());
    EXPECT_EQ(*reader.Cause(), UnhiddenCause::NoGpuBackend);

    reader.BeginFrame();
    reader.Read("[D3D11FilterCore] CompilePSFromFile FAILED: cannot open /e/b/d3d11/MaskFeatherPS.hlsl\n");
    reader.Read("[AIFaceMosaic] MaterialBrush passthrough: shader compile failed (particle=1 feather=0 compose=1) "
                "dir='/e/b/d3d11'\n");
    reader.EndFrame();
    ASSERT_TRUE(reader.Cause());
    EXPECT_EQ(*reader.Cause(), UnhiddenCause::ShaderMissing);
    ASSERT_TRUE(reader.CopiedThrough());
    EXPECT_EQ(reader.CopiedThrough()->substr(0, 41), "[AIFaceMosaic] MaterialBrush passthrough:");
}

TEST(CopyThroughReader, SaysNothingForARenderedFrame) {
    fmhost::CopyThroughReader reader;
    reader.BeginFrame();
    reader.Read("[D3D11FilterCore] PS compiled and cached: mosaic\n");
    reader.EndFrame();
    EXPECT_FALSE(reader.CopiedThrough());
    EXPECT_FALSE(reader.Cause());
}

}  // namespace
