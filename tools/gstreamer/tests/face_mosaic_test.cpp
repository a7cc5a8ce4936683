// The filter against the library called directly: the same pixels, in
// place, whatever the strides, sizes and crop; nothing touched away from the
// faces; and never a face left showing unless on-failure=pass says so.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "effect_process.h"
#include "i420_planes.h"
#include "test_frames.h"

namespace {

using fmgsttest::Frame;

// The library's own rendering of `in`, into a frame of its own.
Frame LibraryRendering(const Frame& in, const char* effect, std::span<const FaceRect> faces) {
    // The planes are laid end to end with no stride padding, the packed layout handed to Process
    // here; out is sized to match so the copy back below fills every plane.
    std::vector<uint8_t> packed, out;
    for (const auto& plane : in.planes) packed.insert(packed.end(), plane.begin(), plane.end());
    out.resize(packed.size());
    // A fresh library instance over the default effects folder the element itself is started with,
    // so both sides draw from the same catalogue.
    fmhost::EffectProcess process(0, FACEMOSAIC_EFFECTS);
    const auto catalogue = process.Catalogue();
    // The effect is looked up by its key in the catalogue, and Select takes that entry's index.
    process.Select(fmhost::FindEffect(catalogue, effect)->index);
    // EXPECT_TRUE reports a failed render but does not stop the test; the frame is still returned
    // and then compared.
    EXPECT_TRUE(process.Process(std::span<const uint8_t>(packed), std::span<uint8_t>(out), in.width, in.height, faces));
    // Copying `in` gives each plane its size up front; the packed output is then cut back into
    // planes in the same order it was packed.
    Frame f = in;
    size_t at = 0;
    for (auto& plane : f.planes) {
        std::copy(out.begin() + ptrdiff_t(at), out.begin() + ptrdiff_t(at + plane.size()), plane.begin());
        at += plane.size();
    }
    return f;
}

// Fixture around a single facemosaic element: Start must run before Set, Run or Push, and TearDown
// releases whatever Start made.
class FaceMosaic : public ::testing::Test {
protected:
    void TearDown() override {
        if (harness_) gst_harness_teardown(harness_);
        if (bus_) gst_object_unref(bus_);
    }

    void Start(int width, int height, const std::string& effects = FACEMOSAIC_EFFECTS) {
        harness_ = gst_harness_new("facemosaic");
        // The element gets a bus of its own so that the warnings and errors it posts stay queued
        // for Messages and FirstMessage to pop.
        bus_ = gst_bus_new();
        gst_element_set_bus(harness_->element, bus_);
        g_object_set(harness_->element, "effects", effects.c_str(), nullptr);
        // The caps carry the frame size, and Push reads each output buffer back at the same size
        // stored in width_ and height_.
        gst_harness_set_src_caps_str(harness_, fmgsttest::Caps(width, height).c_str());
        width_ = width, height_ = height;
    }
    // gst_util_set_object_arg parses the text into the property's own type, so booleans, numbers
    // and enum values can all be given as strings, e.g. "false" or "-1".
    void Set(const char* name, const char* value) { gst_util_set_object_arg(G_OBJECT(harness_->element), name, value); }

    // Pushes `in` naming `faces`; the frame that comes out, or none on a flow error.
    std::optional<Frame> Run(const Frame& in, std::span<const FaceRect> faces, int extraStride = 0,
                             GstFlowReturn* flow = nullptr) {
        // The faces travel as metadata attached to the buffer, and extraStride goes straight to
        // MakeBuffer.
        GstBuffer* buffer = fmgsttest::MakeBuffer(in, extraStride);
        for (const FaceRect& f : faces) fmgsttest::AddFace(buffer, f);
        return Push(buffer, flow);
    }
    // The harness takes ownership of the buffer. On any flow other than OK nothing is pulled and
    // nullopt comes back, but the flow is written out first so the caller can still see the error.
    std::optional<Frame> Push(GstBuffer* buffer, GstFlowReturn* flow = nullptr) {
        const GstFlowReturn result = gst_harness_push(harness_, buffer);
        if (flow) *flow = result;
        if (result != GST_FLOW_OK) return std::nullopt;
        GstBuffer* out = gst_harness_pull(harness_);
        Frame f = fmgsttest::ReadBuffer(out, width_, height_);
        gst_buffer_unref(out);
        return f;
    }
    // Drains every queued message of the type and counts them, so a second call only counts
    // messages posted after the first.
    int Messages(GstMessageType type) {
        int count = 0;
        while (GstMessage* m = gst_bus_pop_filtered(bus_, type)) {
            ++count;
            gst_message_unref(m);
        }
        return count;
    }

    GstHarness* harness_ = nullptr;
    GstBus* bus_ = nullptr;
    int width_ = 0, height_ = 0;
};

// One rendering case: frame size, extra bytes per row, and a single face rectangle.
struct Shape {
    const char* name;
    int width, height, extraStride;
    FaceRect face;
};

class FaceMosaicShapes : public FaceMosaic, public ::testing::WithParamInterface<Shape> {};

// The element's output must equal the library's rendering in all three planes, visibly change the
// face, leave every sample away from it alone, and post no warning.
TEST_P(FaceMosaicShapes, RendersWhatTheLibraryRendersAndNothingAwayFromTheFace) {
    const Shape& c = GetParam();
    Start(c.width, c.height);
    const Frame in = fmgsttest::Pattern(c.width, c.height);
    const FaceRect faces[] = {c.face};
    const std::optional<Frame> out = Run(in, faces, c.extraStride);
    ASSERT_TRUE(out);
    // With no effect set, the element hides as the tool does by default.
    const Frame expected = LibraryRendering(in, "facecells", faces);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(out->planes[p], expected.planes[p]) << "plane " << p;
    const fmgsttest::Difference d = fmgsttest::Compare(in, *out, c.face, int(c.face.height));
    // For the Even case the face is 24 by 20, or 480 luma samples, so more than 120 of them must
    // differ from the input.
    EXPECT_GT(d.inside, int(c.face.width * c.face.height) / 4);
    EXPECT_EQ(d.outside, 0);
    EXPECT_EQ(Messages(GST_MESSAGE_WARNING), 0);
}

// FaceOverTheEdge reaches x 110 and y 80 on a 96 by 64 frame, so its rectangle runs past both the
// right and the bottom edge; OddSizes and WideStrides use odd widths and heights.
INSTANTIATE_TEST_SUITE_P(Cases, FaceMosaicShapes,
                         ::testing::Values(Shape{"Even", 64, 48, 0, {8, 8, 24, 20}},
                                           Shape{"OddSizes", 33, 17, 0, {3, 2, 14, 12}},
                                           Shape{"WideStrides", 65, 49, 40, {31, 9, 21, 27}},
                                           Shape{"FaceOverTheEdge", 96, 64, 8, {70, 40, 40, 40}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// One buffer has no regions at all, and the other has a region under a label other than a face;
// both must come out identical to the input in every plane.
TEST_F(FaceMosaic, FramesWithoutFacesLeaveUnchanged) {
    Start(48, 32);
    const Frame in = fmgsttest::Pattern(48, 32);
    GstBuffer* other = fmgsttest::MakeBuffer(in);
    fmgsttest::AddFace(other, {4, 4, 20, 20}, "licence-plate");
    for (GstBuffer* buffer : {fmgsttest::MakeBuffer(in), other}) {
        const std::optional<Frame> out = Push(buffer);
        ASSERT_TRUE(out);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(out->planes[p], in.planes[p]);
    }
}

// Only the shown part of a cropped frame is rendered; faces are given in
// the whole frame's pixels.
TEST_F(FaceMosaic, CroppedFrameKeepsWhatIsCutAway) {
    Start(80, 60);
    const Frame in = fmgsttest::Pattern(80, 60);
    GstBuffer* buffer = fmgsttest::MakeBuffer(in);
    GstVideoCropMeta* crop = gst_buffer_add_video_crop_meta(buffer);
    // The crop spans x 21 to 61 and y 10 to 50. The inside face, 30 to 50 by 20 to 40, lies wholly
    // within it, while the outside face ends at x 16, before the crop starts, and must stay
    // untouched.
    crop->x = 21, crop->y = 10, crop->width = 40, crop->height = 40;
    const FaceRect inside{30, 20, 20, 20}, outside{0, 0, 16, 16};
    fmgsttest::AddFace(buffer, inside);
    fmgsttest::AddFace(buffer, outside);
    const std::optional<Frame> out = Push(buffer);
    ASSERT_TRUE(out);
    // The inside face covers 400 luma samples, so more than 100 must change.
    const fmgsttest::Difference d = fmgsttest::Compare(in, *out, inside, 10);
    EXPECT_GT(d.inside, 100);
    EXPECT_EQ(d.outside, 0) << "outside the crop, or around the face";
}

// NV12, as cameras and hardware decoders give it: the faces are hidden as
// the library hides them in I420, and every other byte of the buffer,
// padding included, stays as it was.
TEST(FaceMosaicNv12, HidesAsI420DoesAndKeepsEveryOtherByte) {
    // Odd frame sizes together with extra row bytes, in a two-plane layout where U and V are
    // interleaved.
    constexpr int kWidth = 65, kHeight = 49, kExtra = 6;
    const Frame in = fmgsttest::Pattern(kWidth, kHeight, 3);
    const FaceRect faces[] = {{10, 8, 24, 28}};
    GstHarness* h = gst_harness_new("facemosaic");
    g_object_set(h->element, "effects", FACEMOSAIC_EFFECTS, "effect", "mosaic", nullptr);
    gst_harness_set_src_caps_str(h, fmgsttest::Caps(kWidth, kHeight, 25, "NV12").c_str());
    GstBuffer* buffer = fmgsttest::MakeNv12Buffer(in, kExtra);
    // The bytes are taken before any face is attached, giving the baseline that the output buffer
    // is compared against byte for byte.
    const std::vector<uint8_t> before = fmgsttest::BytesOf(buffer);
    for (const FaceRect& f : faces) fmgsttest::AddFace(buffer, f);
    ASSERT_EQ(gst_harness_push(h, buffer), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h);
    const std::vector<uint8_t> after = fmgsttest::BytesOf(out);
    const Frame hidden = fmgsttest::ReadNv12Buffer(out, kWidth, kHeight);
    gst_buffer_unref(out);
    gst_harness_teardown(h);

    const Frame expected = LibraryRendering(in, "mosaic", faces);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(hidden.planes[p], expected.planes[p]) << "plane " << p;
    // A byte changes only where the library changed a sample.
    ASSERT_EQ(after.size(), before.size());
    // Reading a freshly made NV12 buffer back gives the planes exactly as NV12 carries them, the
    // baseline against which the library's changed samples are counted.
    const Frame unchanged = fmgsttest::ReadNv12Buffer(fmgsttest::MakeNv12Buffer(in, kExtra), kWidth, kHeight);
    size_t changedBytes = 0, changedSamples = 0;
    // With U and V interleaved, each chroma sample is still one byte, so equal counts mean no
    // padding byte and no untouched sample differs.
    for (size_t i = 0; i < before.size(); ++i) changedBytes += before[i] != after[i];
    for (int p = 0; p < 3; ++p)
        for (size_t i = 0; i < expected.planes[p].size(); ++i) changedSamples += expected.planes[p][i] != unchanged.planes[p][i];
    EXPECT_GT(changedBytes, 0u);
    EXPECT_EQ(changedBytes, changedSamples);
}

// Each property change is applied between pushes and must already hold for the very next buffer;
// only the luma plane is compared.
TEST_F(FaceMosaic, PropertyChangesTakeEffectOnTheNextBuffer) {
    Start(64, 48);
    const Frame in = fmgsttest::Pattern(64, 48);
    const FaceRect faces[] = {{10, 10, 30, 30}};
    Set("effect", "mosaic");
    const std::optional<Frame> mosaic = Run(in, faces);
    Set("effect", "blur");
    const std::optional<Frame> blur = Run(in, faces);
    Set("enabled", "false");
    const std::optional<Frame> off = Run(in, faces);
    Set("enabled", "true");
    Set("effect", "mosaic");
    Set("strength", "100");
    const std::optional<Frame> strong = Run(in, faces);
    // After the strength of 100, -1 is expected to give back the same output as the first mosaic
    // run.
    Set("strength", "-1");
    const std::optional<Frame> again = Run(in, faces);
    ASSERT_TRUE(mosaic && blur && off && strong && again);
    EXPECT_EQ(blur->planes[0], LibraryRendering(in, "blur", faces).planes[0]);
    EXPECT_NE(blur->planes[0], mosaic->planes[0]);
    EXPECT_EQ(off->planes[0], in.planes[0]);
    EXPECT_NE(strong->planes[0], mosaic->planes[0]);
    EXPECT_EQ(again->planes[0], mosaic->planes[0]) << "-1 gives the effect's default back";
}

// The library copies a frame with its faces showing, for each cause it
// gives: the filter follows on-failure.
struct Unhidden {
    const char* name;
    const char* conf;          // root/broken/broken.conf; empty: the shipped effects, running the mosaic
    const char* shader;        // root/broken/d3d11/Broken.hlsl, or empty
    // Copied so that the brush case gets its shaders and is left short of nothing but its brush
    // image.
    bool shippedBrushShaders;  // the shipped oil paint's shaders in root/broken/d3d11/
    int width;
    const char* reason;  // within the warning or error
};

// Every cause is run under every on-failure mode.
class FaceMosaicFailure : public FaceMosaic, public ::testing::WithParamInterface<std::tuple<Unhidden, const char*>> {
protected:
    // The temporary effects folder is built only when the case has a conf; otherwise root_ stays
    // empty and the test uses the shipped effects with the mosaic.
    void SetUp() override {
        const Unhidden& c = std::get<0>(GetParam());
        if (!*c.conf) return;
        // The process id is put in the folder name so that test processes running at the same time
        // keep their folders apart.
        root_ = std::filesystem::path(::testing::TempDir()) / ("fmgst_broken_" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "broken/d3d11");
        std::ofstream(root_ / "broken/broken.conf") << c.conf;
        if (*c.shader) std::ofstream(root_ / "broken/d3d11/Broken.hlsl") << c.shader;
        if (c.shippedBrushShaders)
            std::filesystem::copy(std::filesystem::path(FACEMOSAIC_EFFECTS) / "oilpaint/d3d11", root_ / "broken/d3d11");
    }
    // The base TearDown runs first, so the element is released before its effects folder is
    // deleted.
    void TearDown() override {
        FaceMosaic::TearDown();
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
};

// Pops only the oldest message of the type and returns its text, or an empty string when none is
// waiting.
std::string FirstMessage(GstBus* bus, GstMessageType type) {
    GstMessage* m = gst_bus_pop_filtered(bus, type);
    if (!m) return "";
    GError* error = nullptr;
    if (type == GST_MESSAGE_ERROR)
        gst_message_parse_error(m, &error, nullptr);
    else
        gst_message_parse_warning(m, &error, nullptr);
    std::string text = error->message;
    g_error_free(error);
    gst_message_unref(m);
    return text;
}

TEST_P(FaceMosaicFailure, NeverLetsAFaceThroughUnlessTold) {
    const Unhidden& c = std::get<0>(GetParam());
    const std::string mode = std::get<1>(GetParam());
    // Every case is 48 rows high; only the width changes, so the GPU case can ask for a frame too
    // wide for the device.
    const int width = c.width, height = 48;
    Start(width, height, root_.empty() ? FACEMOSAIC_EFFECTS : root_.string());
    // "broken" is the KEY written in the temporary conf.
    Set("effect", root_.empty() ? "mosaic" : "broken");
    Set("on-failure", mode.c_str());
    const Frame in = fmgsttest::Pattern(width, height);
    const FaceRect face{9, 7, 20, 22};
    const FaceRect faces[] = {face};
    GstFlowReturn flow = GST_FLOW_OK;
    const std::optional<Frame> first = Run(in, faces, 0, &flow);
    // flow now holds only the second push's result, and that is the one the error branch checks.
    const std::optional<Frame> second = Run(in, faces, 0, &flow);
    if (mode == "error") {
        EXPECT_EQ(flow, GST_FLOW_ERROR);
        EXPECT_FALSE(first);
        EXPECT_NE(FirstMessage(bus_, GST_MESSAGE_ERROR).find(c.reason), std::string::npos);
        return;
    }
    ASSERT_TRUE(first && second);
    EXPECT_NE(FirstMessage(bus_, GST_MESSAGE_WARNING).find(c.reason), std::string::npos);
    // FirstMessage has already removed the first warning, so any warning still queued means more
    // than one was posted over the two frames.
    EXPECT_EQ(Messages(GST_MESSAGE_WARNING), 0) << "one warning, however many frames";
    if (mode == "pass") {
        for (int p = 0; p < 3; ++p) EXPECT_EQ(second->planes[p], in.planes[p]);
        return;
    }
    EXPECT_EQ(fmgsttest::Compare(in, *second, face, 2).outside, 0);
    // The face {9, 7, 20, 22} spans x 9 to 28 and y 7 to 28; every luma sample in that area must
    // be the flat 48.
    for (int y = 7; y < 29; ++y)
        for (int x = 9; x < 29; ++x) ASSERT_EQ(second->At(0, x, y), 48) << x << "," << y;
    // Chroma is at half resolution, so the face maps to x 4 to 13 and y 3 to 13, and every sample
    // there must be the neutral 128.
    for (int p = 1; p < 3; ++p)
        for (int y = 7 / 2; y < 29 / 2; ++y)
            for (int x = 9 / 2; x < 29 / 2; ++x) ASSERT_EQ(second->At(p, x, y), 128);
}

// Neither config comes with the files it needs unless the case adds them: the DirectBlend one gets
// a shader only when the case supplies one, and b.png is never written for the brush.
constexpr const char* kDirectBlend = R"({"ID": 1, "NAME": "Broken", "KEY": "broken", "FAMILY": "DirectBlend"})";
constexpr const char* kBrush =
    R"({"ID": 1, "NAME": "Broken", "KEY": "broken", "FAMILY": "MaterialBrush", "BRUSH": "b.png"})";

// For example, ShaderMissing_fill.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Unhidden, const char*>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

// Four causes times three modes make twelve tests.
INSTANTIATE_TEST_SUITE_P(
    Causes, FaceMosaicFailure,
    ::testing::Combine(
        ::testing::Values(
            Unhidden{"ShaderMissing", kDirectBlend, "", false, 64, "No shader found for effect: broken"},
            Unhidden{"ShaderNotCompiled", kDirectBlend, "float4 PSMain( : SV_Target { return 1; }", false, 64,
                     "PS compile FAILED (broken)"},
            Unhidden{"BrushImageMissing", kBrush, "", true, 64, "brushSRV=0 centerTableSRV=1"},
            // Wider than any Direct3D 11 texture may be.
            Unhidden{"GpuObjectNotMade", "", "", false, 16386, "frame textures unavailable -> passthrough"}),
        ::testing::Values("fill", "error", "pass")),
    CaseName);

// Run by its own test (facemosaic_gst_device_lost) over the library's test
// copy, which loses its device at the first submission.
class FaceMosaicDeviceLost : public FaceMosaic, public ::testing::WithParamInterface<const char*> {};

// Without the environment variable the library cannot lose its device, so the test skips instead
// of failing.
TEST_P(FaceMosaicDeviceLost, FollowsOnFailure) {
    if (!std::getenv("FACEMOSAIC_TEST_LOSE_DEVICE_AT_SUBMIT"))
        GTEST_SKIP() << "needs the library's faulting copy (ctest -R facemosaic_gst_device_lost_)";
    const std::string mode = GetParam();
    Start(64, 48);
    Set("on-failure", mode.c_str());
    const Frame in = fmgsttest::Pattern(64, 48);
    const FaceRect faces[] = {{9, 7, 20, 22}};
    GstFlowReturn flow = GST_FLOW_OK;
    const std::optional<Frame> out = Run(in, faces, 0, &flow);
    const char* reason = "Direct3D device removed (GetDeviceRemovedReason 0x887A0005) -> passthrough";
    if (mode == "error") {
        EXPECT_EQ(flow, GST_FLOW_ERROR);
        EXPECT_NE(FirstMessage(bus_, GST_MESSAGE_ERROR).find(reason), std::string::npos);
        return;
    }
    ASSERT_TRUE(out);
    EXPECT_NE(FirstMessage(bus_, GST_MESSAGE_WARNING).find(reason), std::string::npos);
    if (mode == "pass") {
        for (int p = 0; p < 3; ++p) EXPECT_EQ(out->planes[p], in.planes[p]);
    } else {
        // (15, 15) lies inside the face, which spans x 9 to 28 and y 7 to 28.
        EXPECT_EQ(out->At(0, 15, 15), 48) << "covered with the flat colour";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FaceMosaicDeviceLost, ::testing::Values("fill", "error", "pass"));

// With on-failure left unset, an unknown effect name covers the face with the same flat luma 48
// that fill gives, and the warning posted names the effect.
TEST_F(FaceMosaic, AnUnknownEffectIsAFailureToo) {
    Start(32, 32);
    Set("effect", "no-such-effect");
    const Frame in = fmgsttest::Pattern(32, 32);
    const FaceRect faces[] = {{4, 4, 10, 10}};
    const std::optional<Frame> out = Run(in, faces);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->At(0, 8, 8), 48);
    GstMessage* warning = gst_bus_pop_filtered(bus_, GST_MESSAGE_WARNING);
    ASSERT_TRUE(warning);
    GError* error = nullptr;
    gst_message_parse_warning(warning, &error, nullptr);
    EXPECT_NE(std::string(error->message).find("unknown effect 'no-such-effect'"), std::string::npos) << error->message;
    g_error_free(error);
    gst_message_unref(warning);
}

}  // namespace
