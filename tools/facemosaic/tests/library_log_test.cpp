// Which lines of the library's log mean that a frame went out copied.
#include <gtest/gtest.h>

#include "library_log.h"

namespace {

struct LogLine {
    const char* line;
    bool copied;
    bool summary;
};

class LibraryLogLineTest : public ::testing::TestWithParam<LogLine> {};

TEST_P(LibraryLogLineTest, IsReadAsTheLibrarySaysIt) {
    const LogLine& c = GetParam();
    bool summary = !c.summary;
    EXPECT_EQ(fmhost::MeansCopiedThrough(c.line, &summary), c.copied) << c.line;
    EXPECT_EQ(summary, c.summary) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LibraryLogLineTest,
    ::testing::Values(
        LogLine{"[AIFaceMosaic] no GPU backend for type 1 -> running as CPU passthrough\n", true, true},
        LogLine{"[AIFaceMosaic] mask pipeline unavailable -> passthrough\n", true, true},
        LogLine{"[AIFaceMosaic] frame readback failed -> passthrough\n", true, true},
        LogLine{"[AIFaceMosaic] MaterialBrush passthrough: brushSRV=0 centerTableSRV=1\n", true, true},
        LogLine{"AIFaceMosaic: No shader found for effect: mosaic\n", true, false},
        LogLine{"[D3D11FilterCore] PS compile FAILED (mosaic): error X3000: syntax error\n", true, false},
        LogLine{"[D3D11FilterCore] CompilePSFromFile FAILED: cannot open Mosaic.hlsl\n", true, false},
        // Faces without area hide nothing; a conversion shader only moves work to the CPU.
        LogLine{"[AIFaceMosaic] no usable face rectangle -> passthrough\n", false, false},
        LogLine{"[D3D11FilterCore] YUV->RGBA PS compile FAILED (will use CPU upload path)\n", false, false},
        LogLine{"[D3D11FilterCore] PS compiled and cached: mosaic\n", false, false},
        LogLine{"[VideoEffect] SelectEffectByIndex: index=1 key='mosaic'\n", false, false}));

}  // namespace
