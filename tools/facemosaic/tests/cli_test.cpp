// The facemosaic program end to end: small clips from a formula go in, the
// output and the messages come back and are checked against the same formula.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "facemosaic/facemosaic_log.h"
#include "cli_runner.h"
#include "scratch_folder.h"
#include "test_clip.h"

namespace {

// The per-frame tags " Ib XFRAMENOTE=1" must come out unchanged as well. With --effect none the
// output is byte-identical, and the only message is the warning.
TEST(Cli, PassThroughEffectGivesTheSameBytesAndSaysOnlyThatFacesShow) {
    ScratchFolder dir;
    TestClip clip;
    clip.frameTags = " Ib XFRAMENOTE=1";
    dir.Write("in.y4m", clip.Bytes());
    dir.Write("faces.jsonl", FacesLine(0, "[1, 2, 10, 12]") + FacesLine(3, "[5, 5, 8, 8], [0, 0, 33, 17]"));
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "out.y4m") + " --faces " +
                                  Quote(dir / "faces.jsonl") + " --effect none");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kFacesStayVisible);
    EXPECT_TRUE(SameBytes(dir.Read("out.y4m"), clip.Bytes()));
    // The three entries are the input, the faces file and out.y4m; RunHost has already removed its
    // own stderr and stdout files. A partial file or any other leftover would make four.
    EXPECT_EQ(dir.Count(), 3u);
}

TEST(Cli, PipesCarryTheStreamBothWays) {
    ScratchFolder dir;
    TestClip clip;
    clip.width = 20;
    clip.height = 10;
    dir.Write("in.y4m", clip.Bytes());
    dir.Write("faces.jsonl", FacesLine(1, "[1, 2, 10, 5]"));
    // With "-" for both -i and -o the stream goes from standard input to standard output. The
    // comparison therefore reads r.out rather than a file.
    const Result r = RunHost(dir, "run -i - -o - --effect none --faces " + Quote(dir / "faces.jsonl") + " <" +
                                      Quote(dir / "in.y4m"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameBytes(r.out, clip.Bytes()));
}

// Without a rendering backend the library copies every frame; a frame with
// faces must then not go out as if it were hidden.
TEST(Cli, FrameCopiedWithItsFacesStopsTheRunUnlessAllowed) {
    ScratchFolder dir;
    TestClip clip;
    dir.Write("in.y4m", clip.Bytes());
    // Frames 2 and 3 have faces; the run must stop at frame 2, the first of them.
    dir.Write("faces.jsonl", FacesLine(2, "[1, 2, 10, 12]") + FacesLine(3, "[1, 2, 10, 12]"));
    const std::string args = "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "out.y4m") + " --faces " +
                             Quote(dir / "faces.jsonl") + " --effect mosaic --backend 1 --effects " +
                             Quote(FACEMOSAIC_EFFECTS);
    const std::string reason =
        "frame 2 has faces, but the library copied it unchanged (no GPU backend): \"[AIFaceMosaic] no GPU backend "
        "for type 1 -> "
        "running as CPU passthrough\"";
    Result r = RunHost(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "facemosaic: " + reason + "; nothing written (--allow-unhidden writes such frames as they are)\n");
    // Only the input and the faces file remain, so neither out.y4m nor its partial file was left.
    EXPECT_EQ(dir.Count(), 2u) << "output or partial file left behind";

    // When allowed, the cause is reported once, as a warning, and a closing count names both
    // frames that went out with faces.
    r = RunHost(dir, args + " --allow-unhidden");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameBytes(dir.Read("out.y4m"), clip.Bytes()));
    EXPECT_EQ(r.err, "facemosaic: warning: " + reason +
                         "; written as it is (--allow-unhidden)\n"
                         "facemosaic: warning: 2 frames went out with faces showing (--allow-unhidden)\n");
}

// --effect none asked for by name, even with faces and --backend 1, is no copied frame: the run
// exits 0 and prints only the usual warning.
TEST(Cli, PassThroughEntryWithFacesIsNoAccident) {
    ScratchFolder dir;
    TestClip clip;
    dir.Write("in.y4m", clip.Bytes());
    dir.Write("faces.jsonl", FacesLine(2, "[1, 2, 10, 12]"));
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "out.y4m") + " --faces " +
                                  Quote(dir / "faces.jsonl") + " --effect none --backend 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kFacesStayVisible);
}

// One case for every cause the library gives for copying a frame with its
// faces showing: the run names the cause and the library's line and stops
// at the first frame with faces, writing nothing, unless --allow-unhidden
// lets the copied frames through.
struct UnhiddenCase {
    const char* name;
    const char* conf;        // root/broken/broken.conf; empty: the shipped effects, running the mosaic
    const char* shaderFile;  // in root/broken/d3d11/, or empty
    const char* shader;
    bool shippedBrushShaders;  // the shipped oil paint's three shaders in root/broken/d3d11/
    // The clip's size; every case uses 64x48.
    int width, height;
    // The one face on frame 1, as the text of a JSON [x, y, w, h] array.
    const char* face;
    const char* extra;   // more arguments
    const char* prefix;  // before the program, for the shell
    const char* cause;   // as the run names it
    const char* line;    // within the quoted library line
};

// gtest prints a failing parameter through this, showing the case's name instead of the struct's
// bytes.
void PrintTo(const UnhiddenCase& c, std::ostream* os) { *os << c.name; }

class UnhiddenFrameTest : public ::testing::TestWithParam<UnhiddenCase> {};

// The test copy of the library, with Vulkan faults from the environment.
const std::string kFaultingLibrary =
    "LD_LIBRARY_PATH=" + Quote(FACEMOSAIC_FAULTING_LIBRARY_DIR) + ":" + Quote(FACEMOSAIC_LIBRARY_DIR) + " ";
// Loses its device at the first submission.
const std::string kLosesTheDevice = kFaultingLibrary + "FACEMOSAIC_TEST_LOSE_DEVICE_AT_SUBMIT=1 ";
// Runs out of device memory once started: the first three allocations are
// the ones start-up makes; no frame texture can be made.
const std::string kNoDeviceMemory = kFaultingLibrary + "FACEMOSAIC_TEST_FAIL_ALLOCATIONS_FROM=4 ";

TEST_P(UnhiddenFrameTest, RunStopsAtTheFirstFrameWithFacesNamingTheCause) {
    const UnhiddenCase& c = GetParam();
    ScratchFolder dir;
    std::string root = FACEMOSAIC_EFFECTS, effect = "mosaic";
    // A non-empty conf makes a private effects root whose only effect is "broken". Its shader
    // files are therefore exactly those the case writes or copies here.
    if (*c.conf) {
        root = (dir.path() / "root").string(), effect = "broken";
        std::filesystem::create_directories(dir.path() / "root/broken/d3d11");
        dir.Write("root/broken/broken.conf", c.conf);
        if (*c.shaderFile) dir.Write(std::string("root/broken/d3d11/") + c.shaderFile, c.shader);
        // Copying the shipped oil paint shaders leaves the brush image b.png, which no case
        // writes, as the only thing missing.
        if (c.shippedBrushShaders)
            std::filesystem::copy(std::filesystem::path(FACEMOSAIC_EFFECTS) / "oilpaint/d3d11",
                                  dir.path() / "root/broken/d3d11");
    }
    TestClip clip;
    clip.width = c.width;
    clip.height = c.height;
    // Three frames with faces only on frame 1: the run reaches a frame with faces after one
    // without any.
    clip.frames = 3;
    dir.Write("in.y4m", clip.Bytes());
    dir.Write("faces.jsonl", FacesLine(1, c.face));
    const std::string args = "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "out.y4m") + " --faces " +
                             Quote(dir / "faces.jsonl") + " --effect " + effect + " --effects " + Quote(root) + " " +
                             c.extra;
    Result r = RunHost(dir, args, c.prefix);
    // If the faulting run cannot start, a plain run decides. If that cannot start either, there is
    // no Vulkan device and the case is skipped. If it can start, the injected fault is what
    // stopped start-up, and the checks below fail the case.
    if (r.status != 0 && r.err.find("could not start") != std::string::npos) {
        // A fault meant for a frame must not stop the start: only a missing device may.
        const Result plain = RunHost(dir, args);
        if (plain.err.find("could not start") != std::string::npos) GTEST_SKIP() << "no Vulkan device: " << r.err;
    }
    EXPECT_EQ(r.status, 1);
    const std::string start = "facemosaic: frame 1 has faces, but the library copied it unchanged (" +
                              std::string(c.cause) + "): \"";
    // rfind(start, 0) == 0 holds only when the standard error begins with start.
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing written (--allow-unhidden writes such frames as they are)\n"), std::string::npos)
        << r.err;
    // Exactly one newline: the single failure line and no other message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(dir.Exists("out.y4m"));
    EXPECT_FALSE(dir.Exists("out.y4m.partial"));
    // With --allow-unhidden the copied frames are written, so the output equals the input byte for
    // byte. The closing count says 1 frame.
    r = RunHost(dir, args + " --allow-unhidden", c.prefix);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameBytes(dir.Read("out.y4m"), clip.Bytes()));
    EXPECT_NE(r.err.find("warning: 1 frame went out with faces showing (--allow-unhidden)"), std::string::npos)
        << r.err;
}

// A minimal DirectBlend conf with no shader. kBrush names a brush image, b.png, that no case
// writes.
constexpr const char* kDirectBlend = R"({"ID": 1, "NAME": "Broken", "KEY": "broken", "FAMILY": "DirectBlend"})";
constexpr const char* kBrush =
    R"({"ID": 1, "NAME": "Broken", "KEY": "broken", "FAMILY": "MaterialBrush", "BRUSH": "b.png"})";

// Each case's name becomes its test name through the lambda. kNoDeviceMemory and kLosesTheDevice
// are namespace-scope strings, so their c_str() pointers stay valid while the tests run.
INSTANTIATE_TEST_SUITE_P(
    Causes, UnhiddenFrameTest,
    ::testing::Values(
        UnhiddenCase{"NoGpuBackend", "", "", "", false, 64, 48, "[8, 8, 20, 20]", "--backend 1", "",
                     "no GPU backend", "[AIFaceMosaic] no GPU backend for type 1 -> running as CPU passthrough"},
        UnhiddenCase{"NoShaderFile", kDirectBlend, "", "", false, 64, 48, "[8, 8, 20, 20]", "", "", "shader missing",
                     "No shader found for effect: broken"},
        UnhiddenCase{"BrushShadersMissing", kBrush, "", "", false, 64, 48, "[8, 8, 20, 20]", "", "",
                     "shader missing", "MaterialBrush passthrough: shader compile failed"},
        UnhiddenCase{"ShaderDoesNotCompile", kDirectBlend, "Broken.hlsl", "float4 PSMain( : SV_Target { return 1; }",
                     false, 64, 48, "[8, 8, 20, 20]", "", "", "shader failing to compile",
                     "PS compile FAILED (broken)"},
        UnhiddenCase{"BrushImageMissing", kBrush, "", "", true, 64, 48, "[8, 8, 20, 20]", "", "",
                     "brush image missing", "MaterialBrush passthrough: brushSRV=0 centerTableSRV=1"},
        UnhiddenCase{"NoDeviceMemory", "", "", "", false, 64, 48, "[8, 8, 20, 20]", "", kNoDeviceMemory.c_str(),
                     "GPU object not made", "[AIFaceMosaic] frame textures unavailable -> passthrough"},
        UnhiddenCase{"DeviceLost", "", "", "", false, 64, 48, "[8, 8, 20, 20]", "", kLosesTheDevice.c_str(),
                     "device lost", "[AIFaceMosaic] Direct3D device removed (GetDeviceRemovedReason 0x887A0005)"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What the library itself stores for a value, asked through its interface.
int32_t LibraryClamp(const char* key, const char* name, int32_t value) {
    // A no-op callback keeps the library's log lines out of the test output while it is queried;
    // the callback is reset at the end.
    LogSetCallback([](void*, const char*, size_t) {}, nullptr);
    const std::u16string root = std::filesystem::path(FACEMOSAIC_EFFECTS).u16string();
    VideoEffectHandle fx = CreateVideoEffectProcess_(0, 1, root.c_str());
    VideoEffectChar k[FACEMOSAIC_INFO_TEXT_MAX];
    // The effect is selected only where its key text from GetVideoEffectInfo_ equals `key`. If
    // none matches, no selection is made and the parameter calls go to whatever the handle has
    // selected.
    for (int32_t i = 0; i < GetVideoEffectCount_(fx); ++i) {
        GetVideoEffectInfo_(fx, i, nullptr, k);
        if (std::filesystem::path(k).string() == key) {
            SelectVideoEffectByIndex_(fx, i);
        }
    }
    // The value is set and then read back, so `stored` is what the library kept after clamping.
    SetVideoEffectParamInt_(fx, name, value);
    int32_t stored = 0;
    GetVideoEffectParamInt_(fx, name, &stored);
    DestroyVideoEffectProcess_(fx);
    LogSetCallback(nullptr, nullptr);
    return stored;
}

// The expected messages come from the library's own clamps, so the test holds whatever bounds the
// shipped mosaic has. The Opacity line carries the "clamped" note only when the stored value
// differs from the 0 asked.
TEST(Cli, ReportsValuesAsTheLibraryClampedThem) {
    ScratchFolder dir;
    dir.Write("in.y4m", TestClip{}.Bytes());
    // With an empty faces file no frame has faces, so --backend 1 copies every frame without
    // stopping the run.
    dir.Write("faces.jsonl", "");
    const int32_t strength = LibraryClamp("mosaic", "Strength", 100000);
    const int32_t opacity = LibraryClamp("mosaic", "Opacity", 0);
    ASSERT_NE(strength, 100000) << "the shipped mosaic no longer bounds Strength";
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "out.y4m") + " --faces " +
                                  Quote(dir / "faces.jsonl") + " --backend 1 --effects " + Quote(FACEMOSAIC_EFFECTS) +
                                  " --effect mosaic --set Strength=100000 --set Opacity=0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "facemosaic: Strength=" + std::to_string(strength) +
                         " (asked 100000, clamped by the effect)\nfacemosaic: Opacity=" + std::to_string(opacity) +
                         (opacity == 0 ? "" : " (asked 0, clamped by the effect)") + "\n");
}

struct Failing {
    const char* name;
    std::string input;  // bytes of in.y4m
    std::string faces;  // bytes of faces.jsonl
    std::string extra;  // more arguments
    int status;
    std::string message;  // expected within the one line, after the folder's path is put in for {}
};

void PrintTo(const Failing& c, std::ostream* os) { *os << c.name; }

class FailingRunTest : public ::testing::TestWithParam<Failing> {};

// out.y4m is filled beforehand so the test can show that a failing run leaves an older output
// untouched. Three entries mean only the input, the faces file and that output exist.
TEST_P(FailingRunTest, OneLineExitStatusAndNoOutput) {
    const Failing& c = GetParam();
    ScratchFolder dir;
    dir.Write("in.y4m", c.input);
    dir.Write("faces.jsonl", c.faces);
    dir.Write("out.y4m", "an older video");
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "out.y4m") + " --faces " +
                                  Quote(dir / "faces.jsonl") + " --effects " + Quote(FACEMOSAIC_EFFECTS) +
                                  " --backend 1 " + c.extra);
    std::string message = c.message;
    // "{}" stands for the scratch folder, whose path is known only at run time; messages that name
    // the input or faces file use it.
    if (const size_t at = message.find("{}"); at != std::string::npos) {
        message.replace(at, 2, dir.path().string());
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind("facemosaic: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.Read("out.y4m"), "an older video");
    EXPECT_EQ(dir.Count(), 3u) << "a partial file was left behind";
}

TestClip Clip() { return TestClip{}; }

// The tags are added to the stream header, as with " C422" or " W0" below.
std::string ClipWith(const std::string& headerTags) {
    TestClip clip;
    clip.headerTags = headerTags;
    return clip.Bytes();
}

// ShortFrame drops FrameSize + 7 bytes, that is one whole frame with its 6-byte "FRAME\n" line
// plus one byte more. Frame 4 is gone, and frame 3 keeps FrameSize - 1 of its bytes. The snapshot,
// face and parse errors exit 1, while option errors exit 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingRunTest,
    ::testing::Values(
        Failing{"MissingFacesOption", Clip().Bytes(), "", "--faces", 2, "--faces"},
        Failing{"UnknownOption", Clip().Bytes(), "", "--colour red", 2, "--colour"},
        Failing{"UnknownEffect", Clip().Bytes(), "", "--effect nope", 2,
                "unknown effect 'nope' (the catalogue has: none, mosaic"},
        Failing{"UnknownParameter", Clip().Bytes(), "", "--effect mosaic --set Foo=1", 2,
                "effect 'mosaic' has no parameter 'Foo' (it has: Strength, Opacity, Feather, Reverse, Variant)"},
        Failing{"ParameterOfPassThrough", Clip().Bytes(), "", "--effect none --set Strength=1", 2,
                "effect 'none' has no parameter 'Strength' (it has: none)"},
        Failing{"SettingWithoutValue", Clip().Bytes(), "", "--set Strength", 2, "--set 'Strength': expected Name=Value"},
        Failing{"SettingNotANumber", Clip().Bytes(), "", "--set Strength=x", 2, "--set 'Strength=x'"},
        Failing{"SnapshotWithoutFile", Clip().Bytes(), "", "--snapshot 3", 2, "--snapshot '3': expected FRAME:FILE.png"},
        Failing{"SnapshotBeyondVideo", Clip().Bytes(), "", "--snapshot 5:snap.png", 1,
                "--snapshot: frame 5 is beyond the video, which has 5 frames"},
        Failing{"NotY4m", "P6\n3 3\n255\n", "", "", 1, "{}/in.y4m: not a YUV4MPEG2 stream"},
        Failing{"Chroma422", ClipWith(" C422"), "", "", 1, "{}/in.y4m: unsupported chroma format 'C422'"},
        Failing{"BadWidth", ClipWith(" W0"), "", "", 1, "{}/in.y4m: malformed YUV4MPEG2 header: bad W value '0'"},
        Failing{"ShortFrame", Clip().Bytes().substr(0, Clip().Bytes().size() - Clip().FrameSize() - 7), "", "", 1,
                "{}/in.y4m: frame 3 is short: " + std::to_string(Clip().FrameSize() - 1) + " of"},
        Failing{"BadJson", Clip().Bytes(), FacesLine(0, "[1, 2, 3, 4]") + "{\"frame\": 1,\n", "", 1,
                "{}/faces.jsonl:2: bad JSON at column"},
        Failing{"NonNumericFace", Clip().Bytes(), FacesLine(0, "[1, \"a\", 3, 4]"), "", 1,
                "{}/faces.jsonl:1: face 0 is not [x, y, w, h] with four numbers"},
        Failing{"FramesOutOfOrder", Clip().Bytes(), FacesLine(2, "") + FacesLine(1, ""), "", 1,
                "{}/faces.jsonl:2: frame 1 is out of order (after frame 2)"},
        Failing{"FacesBeyondVideo", Clip().Bytes(), FacesLine(1, "[1, 1, 4, 4]") + FacesLine(7, "[1, 1, 4, 4]"), "--preview",
                1, "{}/faces.jsonl:2: frame 7 is beyond the video, which has 5 frames"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Cli, MissingInputAndUnwritableOutputNameTheirPaths) {
    ScratchFolder dir;
    dir.Write("faces.jsonl", "");
    Result r = RunHost(dir, "run -i " + Quote(dir / "none.y4m") + " -o " + Quote(dir / "out.y4m") + " --faces " +
                            Quote(dir / "faces.jsonl"));
    EXPECT_EQ(r.status, 1);
    // rfind(..., 0) == 0 checks that the message begins with the path and the reason.
    EXPECT_EQ(r.err.rfind("facemosaic: " + (dir / "none.y4m") + ": cannot open for reading", 0), 0u) << r.err;
    dir.Write("in.y4m", Clip().Bytes());
    r = RunHost(dir, "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "no/out.y4m") + " --faces " +
                     Quote(dir / "faces.jsonl"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("facemosaic: " + (dir / "no/out.y4m") + ": cannot open for writing", 0), 0u) << r.err;
}

// Help goes to standard output and exits 0 for the program and for each command. No arguments at
// all is a usage error, status 2.
TEST(Cli, HelpForEachCommandExitsZero) {
    ScratchFolder dir;
    for (const char* command : {"--help", "run --help", "list --help"}) {
        const Result r = RunHost(dir, command);
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("Usage: facemosaic"), std::string::npos) << command;
    }
    EXPECT_NE(RunHost(dir, "run --help").out.find("--snapshot"), std::string::npos);
    EXPECT_EQ(RunHost(dir, "").status, 2);
}

// Studio-range BT.601, the reference the snapshot is checked against.
std::array<double, 3> Bt601(int y, int u, int v) {
    // Y is offset by 16 and scaled by about 255/219. For example, Y=235 with U=V=128 gives about
    // 255 on all three channels, and Y=16 gives 0.
    const double c = 1.164383 * (y - 16);
    return {c + 1.596027 * (v - 128), c - 0.391762 * (u - 128) - 0.812968 * (v - 128), c + 2.017232 * (u - 128)};
}

TEST(Cli, SnapshotShowsTheFrameTwiceSideBySide) {
    ScratchFolder dir;
    TestClip clip;
    dir.Write("in.y4m", clip.Bytes());
    dir.Write("faces.jsonl", "");
    const Result r = RunHost(dir, "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / "out.y4m") + " --faces " +
                                  Quote(dir / "faces.jsonl") + " --snapshot 3:" + Quote(dir / "snap.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The simplified libpng API: beginning the read fills in width and height. format is set to
    // RGB before finishing, so pixels come out as 3 bytes each.
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "snap.png").c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    // The picture is twice the clip's width, with the frame before on the left and after on the
    // right.
    ASSERT_EQ(image.width, static_cast<png_uint_32>(2 * clip.width));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(clip.height));
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    // The faces file is empty, so after equals before, and both halves are checked against the
    // same input frame 3.
    for (int half = 0; half < 2; ++half) {
        for (int y = 0; y < clip.height; ++y) {
            for (int x = 0; x < clip.width; ++x) {
                // Each chroma sample covers 2x2 pixels in I420, so x/2 and y/2 pick it.
                const auto want = Bt601(TestClip::Sample(3, 0, x, y), TestClip::Sample(3, 1, x / 2, y / 2),
                                        TestClip::Sample(3, 2, x / 2, y / 2));
                const uint8_t* got = &rgb[(static_cast<size_t>(y) * image.width + half * clip.width + x) * 3];
                for (int c = 0; c < 3; ++c) {
                    // The reference is clamped to 0..255 because out-of-gamut YUV gives values
                    // beyond it. A tolerance of 1.5 allows for rounding.
                    EXPECT_NEAR(got[c], std::clamp(want[c], 0.0, 255.0), 1.5) << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

TEST(Cli, ListShowsCatalogueInIdOrderWithFamiliesAndParameters) {
    ScratchFolder dir;
    std::filesystem::create_directories(dir.path() / "root/zeta");
    std::filesystem::create_directories(dir.path() / "root/alpha");
    dir.Write("root/zeta/zeta.conf",
              R"({"ID": 2, "NAME": "Zeta Blocks", "KEY": "zeta", "FAMILY": "DirectBlend",
                  "PARAMS": [{"NAME": "Strength", "DEFAULT": 30, "MIN": 10, "MAX": 90}]})");
    dir.Write("root/alpha/alpha.conf",
              R"({"ID": 5, "NAME": "Alpha Brush", "KEY": "alpha", "FAMILY": "MaterialBrush", "BRUSH": "b.png",
                  "PARAMS": [{"NAME": "Opacity", "DEFAULT": 70}, {"NAME": "Reverse", "DEFAULT": 1, "MIN": 0, "MAX": 1}]})");
    const Result r = RunHost(dir, "list --effects " + Quote(dir / "root"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The catalogue is ordered by ID, not by folder name: zeta (ID 2) comes before alpha (ID 5),
    // after the built-in "none" at index 0. Opacity has no MIN or MAX and shows [0..100].
    EXPECT_EQ(r.out,
              "index  id  key    name                family         parameters (default [min..max])\n"
              "0      0   none   None (Passthrough)  DirectBlend    -\n"
              "1      2   zeta   Zeta Blocks         DirectBlend    Strength=30 [10..90]\n"
              "2      5   alpha  Alpha Brush         MaterialBrush  Opacity=70 [0..100], Reverse=1 [0..1]\n");
}

TEST(Cli, RoundTripThroughFfmpegPipes) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    }
    ScratchFolder dir;
    TestClip clip;
    clip.width = 64;
    clip.height = 48;
    dir.Write("in.y4m", clip.Bytes());
    dir.Write("faces.jsonl", FacesLine(1, "[8, 8, 16, 16]"));
    const std::string ffmpeg = "ffmpeg -nostdin -v error ";
    // The prefix makes ffmpeg turn in.y4m into a YUV4MPEG2 stream on the program's standard input.
    // A second ffmpeg turns the program's output into raw yuv420p without Y4M framing.
    const Result r = RunHost(dir,
                         "run -i - -o - --effect none --faces " + Quote(dir / "faces.jsonl") + " | " + ffmpeg +
                             "-f yuv4mpegpipe -i - -f rawvideo -pix_fmt yuv420p " + Quote(dir / "out.yuv"),
                         ffmpeg + "-i " + Quote(dir / "in.y4m") + " -f yuv4mpegpipe -pix_fmt yuv420p - | ");
    // The shell reports the status of the pipeline's last command, the second ffmpeg. The
    // program's own work is judged by the bytes compared below.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    // The expected raw file is every frame's payload run together, without the FRAME lines or the
    // stream header.
    for (int f = 0; f < clip.frames; ++f) {
        expected += clip.FramePayload(f);
    }
    EXPECT_TRUE(SameBytes(dir.Read("out.yuv"), expected));
}

// True when the library, given a face and a real effect, changes the frame:
// until a rendering backend exists it copies every frame.
bool LibraryRendersMosaic() {
    LogSetCallback([](void*, const char*, size_t) {}, nullptr);
    const std::u16string root = std::filesystem::path(FACEMOSAIC_EFFECTS).u16string();
    VideoEffectHandle fx = CreateVideoEffectProcess_(0, 0, root.c_str());
    bool changed = false;
    // If creating the handle or selecting ID 1 fails, changed stays false and the test that asks
    // skips.
    if (fx && SelectVideoEffectByID_(fx, 1) == 0) {
        TestClip clip;
        clip.width = clip.height = 64;
        const std::string src = clip.FramePayload(0);
        std::vector<uint8_t> dst(src.size());
        const auto* s = reinterpret_cast<const uint8_t*>(src.data());
        const FaceRect face{8, 8, 40, 40};
        // The 64x64 I420 frame lies in one buffer: Y is 64*64 = 4096 bytes at 0 with stride 64, U
        // is 32x32 at 4096, and V is at 5120, both with stride 32. dst uses the same layout, and
        // the one face is given with a count of 1.
        ProcessVideoEffect_(fx, s, 64, s + 4096, 32, s + 5120, 32, 64, 64, dst.data(), 64, dst.data() + 4096, 32,
                            dst.data() + 5120, 32, &face, 1);
        // Any byte that differs from the source counts as rendered.
        changed = !std::equal(dst.begin(), dst.end(), s);
    }
    DestroyVideoEffectProcess_(fx);
    LogSetCallback(nullptr, nullptr);
    return changed;
}

TEST(Cli, ShippedEffectChangesPixelsOnlyNearTheFaces) {
    if (!LibraryRendersMosaic()) {
        GTEST_SKIP() << "the library hands frames with faces back unchanged (no rendering backend on this build "
                        "or machine), so there is no effect to look at yet";
    }
    ScratchFolder dir;
    TestClip clip;
    clip.width = 96;
    clip.height = 64;
    clip.frames = 2;
    // The same rectangle as the faces line for frame 1.
    const int fx = 30, fy = 20, fw = 24, fh = 24;
    // A feathered edge may reach a little past the rectangle, never far.
    const int margin = 8;
    dir.Write("in.y4m", clip.Bytes());
    dir.Write("faces.jsonl", FacesLine(1, "[30, 20, 24, 24]"));
    const auto render = [&](const std::string& name, const std::string& extra) {
        const Result r = RunHost(dir, "run -i " + Quote(dir / "in.y4m") + " -o " + Quote(dir / name) + " --faces " +
                                      Quote(dir / "faces.jsonl") + " --effect mosaic --effects " +
                                      Quote(FACEMOSAIC_EFFECTS) + extra);
        EXPECT_EQ(r.status, 0) << r.err;
        return dir.Read(name);
    };
    // With Opacity 0 the frame only makes the round trip through RGBA, which
    // may move samples that lie outside the RGB gamut: that is the reference
    // for everything away from the face.
    const std::string reference = render("reference.y4m", " --set Opacity=0");
    const std::string out = render("out.y4m", "");
    ASSERT_EQ(out.size(), reference.size());
    // The header, then two frames of a 6-byte "FRAME\n" and a payload each, minus one payload.
    // That gives H + 12 + FrameSize, where frame 1's payload begins.
    const size_t frameStart = clip.Header().size() + 2 * (6 + clip.FrameSize()) - clip.FrameSize();
    // Frame 0 has no faces, so everything before frame 1's payload must equal the input.
    ASSERT_TRUE(SameBytes(out.substr(0, frameStart), clip.Bytes().substr(0, frameStart))) << "frame 0 has no faces";
    int changedInside = 0;
    size_t offset = frameStart;
    // Frame 1's Y, U and V planes are walked in file order. scale maps a half-size chroma sample
    // back to luma coordinates.
    for (int plane = 0; plane < 3; ++plane) {
        const int scale = plane == 0 ? 1 : 2;
        const int w = plane == 0 ? clip.width : clip.ChromaWidth();
        const int h = plane == 0 ? clip.height : clip.ChromaHeight();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x, ++offset) {
                const bool changed = out[offset] != reference[offset];
                const int px = x * scale, py = y * scale;
                // With a margin of 8 around the 30,20,24,24 rectangle, x must lie in [22, 62) and
                // y in [12, 52).
                const bool near = px >= fx - margin && px < fx + fw + margin && py >= fy - margin &&
                                  py < fy + fh + margin;
                EXPECT_TRUE(near || !changed) << "plane " << plane << " at " << x << "," << y;
                // Only changes strictly inside the rectangle count toward touching the face.
                changedInside += changed && px >= fx && px < fx + fw && py >= fy && py < fy + fh;
            }
        }
    }
    // The threshold is 24*24/4 = 144 changed samples out of the rectangle's samples in all three
    // planes.
    EXPECT_GT(changedInside, fw * fh / 4) << "the face was hardly touched";
}

}  // namespace
