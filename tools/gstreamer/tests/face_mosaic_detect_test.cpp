// The finder as a stream element: frames held no longer than its look-ahead
// (and the latency says so), every frame sent on at the end, and a face in
// a photograph named on every frame, detected or not.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "picture_scaler.h"
#include "test_frames.h"

namespace {

class FaceMosaicDetect : public ::testing::Test {
protected:
    void TearDown() override {
        if (harness_) gst_harness_teardown(harness_);
    }
    void Start(int width, int height, const std::string& properties) {
        harness_ = gst_harness_new_parse(("facemosaicdetect model=" FACEMOSAIC_MODEL_FILE " " + properties).c_str());
        gst_harness_set_src_caps_str(harness_, fmgsttest::Caps(width, height).c_str());
    }
    // Buffers sent on so far. The element sends from a thread of its own:
    // once at least `least` have come (or ten seconds have passed); or once
    // the end of the stream has come, with everything sent before it.
    guint Waiting(guint least) {
        for (int tries = 0; tries < 1000 && gst_harness_buffers_in_queue(harness_) < least; ++tries) g_usleep(10000);
        return gst_harness_buffers_in_queue(harness_);
    }
    guint WaitingAtTheEnd() {
        for (GstEvent* event = nullptr; (event = gst_harness_pull_event(harness_)) != nullptr;) {
            const bool end = GST_EVENT_TYPE(event) == GST_EVENT_EOS;
            gst_event_unref(event);
            if (end) break;
        }
        return gst_harness_buffers_in_queue(harness_);
    }

    GstHarness* harness_ = nullptr;
};

TEST_F(FaceMosaicDetect, HoldsNoMoreThanItsLookaheadAndSaysSoInItsLatency) {
    for (const int lookahead : {0, 3, 30}) {
        SCOPED_TRACE(lookahead);
        Start(64, 48, "lookahead=" + std::to_string(lookahead));
        gst_harness_set_upstream_latency(harness_, 5 * GST_MSECOND);
        const fmgsttest::Frame blank = fmgsttest::Pattern(64, 48);
        for (int pushed = 1; pushed <= 40; ++pushed) {
            ASSERT_EQ(gst_harness_push(harness_, fmgsttest::MakeBuffer(blank)), GST_FLOW_OK);
            const int least = std::max(0, pushed - lookahead);
            ASSERT_GE(int(Waiting(guint(least))), least) << "after " << pushed << " frames";
        }
        // At 25 frames a second, 40 ms a frame held.
        EXPECT_EQ(gst_harness_query_latency(harness_), 5 * GST_MSECOND + GstClockTime(lookahead) * 40 * GST_MSECOND);
        gst_harness_push_event(harness_, gst_event_new_eos());
        EXPECT_EQ(WaitingAtTheEnd(), 40u) << "every frame sent on at the end";
        gst_harness_teardown(harness_);
        harness_ = nullptr;
    }
}

// A seek flushes: what was held and not yet sent is dropped, and the frames
// after it go through as a new stream.
TEST_F(FaceMosaicDetect, AFlushDropsWhatIsHeldAndTheFramesAfterItGoOn) {
    Start(64, 48, "lookahead=30");
    const fmgsttest::Frame blank = fmgsttest::Pattern(64, 48);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(gst_harness_push(harness_, fmgsttest::MakeBuffer(blank)), GST_FLOW_OK);
    ASSERT_TRUE(gst_harness_push_event(harness_, gst_event_new_flush_start()));
    ASSERT_TRUE(gst_harness_push_event(harness_, gst_event_new_flush_stop(TRUE)));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_harness_push_event(harness_, gst_event_new_segment(&segment));
    const guint before = Waiting(0);
    EXPECT_LT(before, 20u) << "some frames were still held";
    for (int i = 0; i < 5; ++i) ASSERT_EQ(gst_harness_push(harness_, fmgsttest::MakeBuffer(blank)), GST_FLOW_OK);
    gst_harness_push_event(harness_, gst_event_new_eos());
    EXPECT_EQ(WaitingAtTheEnd(), before + 5);
}

// The astronaut's face (a photograph of 512x512 pixels, face from 180,80 to
// 270,180) laid into a frame.
struct Scene {
    fmgsttest::Frame frame;
    FaceRect face;
};

Scene Astronaut(int width, int height) {
    fmsample::PictureScaler picture(fmsample::DecodePicture(FACEMOSAIC_PHOTOS "/astronaut.png"));
    const int side = height;
    const fmsample::Planes& scaled = picture.Scaled(side, side);
    fmsample::Planes planes;
    planes.Resize(width, height);
    planes.Fill({16, 128, 128});
    fmsample::Overlay(scaled, 40, 0, planes);
    Scene scene;
    scene.frame.width = width, scene.frame.height = height;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < scene.frame.PlaneHeight(p); ++y)
            scene.frame.planes[p].insert(scene.frame.planes[p].end(), planes.data[size_t(p)] + y * planes.stride[size_t(p)],
                                         planes.data[size_t(p)] + y * planes.stride[size_t(p)] + scene.frame.PlaneWidth(p));
    const float k = float(side) / 512.0f;
    scene.face = {40 + 180 * k, 80 * k, 90 * k, 100 * k};
    return scene;
}

double Covered(const FaceRect& face, const std::vector<FaceRect>& boxes) {
    double best = 0;
    for (const FaceRect& b : boxes) {
        const double w = std::min(face.x + face.width, b.x + b.width) - std::max(face.x, b.x);
        const double h = std::min(face.y + face.height, b.y + b.height) - std::max(face.y, b.y);
        best = std::max(best, std::max(0.0, w) * std::max(0.0, h) / double(face.width * face.height));
    }
    return best;
}

TEST_F(FaceMosaicDetect, NamesTheFaceOnEveryFrameDetectedOrNot) {
    const Scene scene = Astronaut(320, 240);
    for (const char* properties : {"lookahead=0 detect-every=3", "lookahead=-1 detect-every=2"}) {
        SCOPED_TRACE(properties);
        Start(320, 240, properties);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(gst_harness_push(harness_, fmgsttest::MakeBuffer(scene.frame)), GST_FLOW_OK);
        gst_harness_push_event(harness_, gst_event_new_eos());
        ASSERT_EQ(WaitingAtTheEnd(), 8u);
        for (int i = 0; i < 8; ++i) {
            GstBuffer* out = gst_harness_pull(harness_);
            const std::vector<FaceRect> faces = fmgsttest::FacesOn(out);
            EXPECT_EQ(faces.size(), 1u) << "frame " << i;
            EXPECT_GE(Covered(scene.face, faces), 0.9) << "frame " << i;
            gst_buffer_unref(out);
        }
        gst_harness_teardown(harness_);
        harness_ = nullptr;
    }
}

// A face coming into view is first found by a whole look, which runs on
// while the frames after it go on and is taken in `whole-lag` frames later.
// Frames held for the look-ahead are searched back, so the face is named from
// its first frame, and held a quarter of a second before it as every face
// is; without them it is named from the frame the look was taken in.
TEST_F(FaceMosaicDetect, AFaceComingIntoViewIsNamedFromItsFirstFrameWhenFramesAreHeld) {
    const Scene scene = Astronaut(320, 240);
    // The face not yet there: the head painted over, twice the face's box.
    fmgsttest::Frame before = scene.frame;
    const FaceRect& f = scene.face;
    for (int y = std::max(0, int(f.y - f.height / 2)); y < std::min(240, int(f.y + f.height * 1.5f)); ++y)
        std::fill_n(before.planes[0].begin() + y * 320 + int(f.x - f.width / 2), int(f.width * 2), uint8_t(90));
    constexpr int kArrives = 12, kFrames = 24, kHold = 6;  // whole looks at frames 0, 8 and 16; 25 frames a second
    const struct {
        const char* properties;
        int firstNamed, bareUntil;
    } cases[] = {{"lookahead=-1", kArrives, kArrives - kHold}, {"lookahead=0", 16 + 3, 16 + 3}, {"lookahead=0 whole-lag=0", 16, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        // Weak boxes about the painted head would be tracked and looked around, and find the face early.
        Start(320, 240, std::string(c.properties) + " threshold=0.8");
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(gst_harness_push(harness_, fmgsttest::MakeBuffer(i < kArrives ? before : scene.frame)), GST_FLOW_OK);
        gst_harness_push_event(harness_, gst_event_new_eos());
        ASSERT_EQ(WaitingAtTheEnd(), guint(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            GstBuffer* out = gst_harness_pull(harness_);
            const double covered = Covered(scene.face, fmgsttest::FacesOn(out));
            if (i >= c.firstNamed) {
                EXPECT_GE(covered, 0.9) << "frame " << i;
            } else if (i < c.bareUntil) {
                EXPECT_EQ(covered, 0.0) << "frame " << i;
            }
            gst_buffer_unref(out);
        }
        gst_harness_teardown(harness_);
        harness_ = nullptr;
    }
}

// NV12 frames are searched as their I420 twins are.
TEST_F(FaceMosaicDetect, FindsTheFaceInNv12FramesToo) {
    const Scene scene = Astronaut(320, 240);
    harness_ = gst_harness_new_parse("facemosaicdetect model=" FACEMOSAIC_MODEL_FILE " lookahead=0");
    gst_harness_set_src_caps_str(harness_, fmgsttest::Caps(320, 240, 25, "NV12").c_str());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(gst_harness_push(harness_, fmgsttest::MakeNv12Buffer(scene.frame, 4)), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(harness_);
        EXPECT_GE(Covered(scene.face, fmgsttest::FacesOn(out)), 0.9) << "frame " << i;
        gst_buffer_unref(out);
    }
}

// What analytics elements read beside the box: the track as the meta's id,
// and a "detection" structure with the confidence and the normalised box.
TEST_F(FaceMosaicDetect, FacesCarryTheirTrackConfidenceAndNormalisedBox) {
    const Scene scene = Astronaut(320, 240);
    Start(320, 240, "lookahead=-1 threshold=0.5 grow=1.2");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(gst_harness_push(harness_, fmgsttest::MakeBuffer(scene.frame)), GST_FLOW_OK);
    gst_harness_push_event(harness_, gst_event_new_eos());
    for (int i = 0; i < 4; ++i) {
        GstBuffer* out = gst_harness_pull(harness_);
        gpointer state = nullptr;
        int named = 0;
        while (GstMeta* meta = gst_buffer_iterate_meta_filtered(out, &state, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE)) {
            auto* roi = reinterpret_cast<GstVideoRegionOfInterestMeta*>(meta);
            ++named;
            EXPECT_EQ(roi->id, 0) << "the first track";
            const GstStructure* d = gst_video_region_of_interest_meta_get_param(roi, "detection");
            ASSERT_NE(d, nullptr) << "frame " << i;
            double confidence = 0, box[4] = {};
            ASSERT_TRUE(gst_structure_get(d, "confidence", G_TYPE_DOUBLE, &confidence, "x_min", G_TYPE_DOUBLE, &box[0],
                                          "y_min", G_TYPE_DOUBLE, &box[1], "x_max", G_TYPE_DOUBLE, &box[2], "y_max",
                                          G_TYPE_DOUBLE, &box[3], nullptr));
            EXPECT_GE(confidence, 0.5);
            EXPECT_LE(confidence, 1.0);
            // The normalised box is the meta's pixels, give or take their rounding outwards.
            EXPECT_NEAR(box[0] * 320, roi->x, 1.0);
            EXPECT_NEAR(box[1] * 240, roi->y, 1.0);
            EXPECT_NEAR(box[2] * 320, roi->x + roi->w, 1.0);
            EXPECT_NEAR(box[3] * 240, roi->y + roi->h, 1.0);
        }
        EXPECT_EQ(named, 1) << "frame " << i;
        gst_buffer_unref(out);
    }
    // The properties are the tool's options, with its defaults.
    GstElement* element = gst_harness_find_element(harness_, "facemosaicdetect");
    double threshold = 0, grow = 0;
    g_object_get(element, "threshold", &threshold, "grow", &grow, nullptr);
    EXPECT_DOUBLE_EQ(threshold, 0.5);
    EXPECT_DOUBLE_EQ(grow, 1.2);
    gst_object_unref(element);
}

// GStreamer's own face finder (facedetect, of its OpenCV plugin) drives the
// filter: every face it names is hidden, and nothing away from them changes.
// Debian 12's facedetect looks for its profile at a doubled path, so the
// test names the profile itself.
TEST(FaceMosaicPeer, EveryFaceGStreamersFaceDetectNamesIsHidden) {
    constexpr const char* kProfile = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
    GstElementFactory* peer = gst_element_factory_find("facedetect");
    if (!peer || !std::filesystem::exists(kProfile))
        GTEST_SKIP() << "no facedetect element or no profile (scripts/setup.sh --tests installs gstreamer1.0-opencv)";
    gst_object_unref(peer);
    const Scene scene = Astronaut(320, 240);
    // The same frames with the filter on and off: the conversions to and from
    // RGB that facedetect needs are in both.
    std::vector<fmgsttest::Frame> hidden, shown;
    std::vector<std::vector<FaceRect>> named;
    for (const bool enabled : {true, false}) {
        const std::string bin = std::string("videoconvert ! facedetect display=false profile=") + kProfile +
                                " ! videoconvert ! video/x-raw,format=I420 ! facemosaic effects=" FACEMOSAIC_EFFECTS
                                " enabled=" + (enabled ? "true" : "false");
        GstHarness* h = gst_harness_new_parse(bin.c_str());
        gst_harness_set_src_caps_str(h, fmgsttest::Caps(320, 240).c_str());
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(gst_harness_push(h, fmgsttest::MakeBuffer(scene.frame)), GST_FLOW_OK);
            GstBuffer* out = gst_harness_pull(h);
            (enabled ? hidden : shown).push_back(fmgsttest::ReadBuffer(out, 320, 240));
            if (enabled) named.push_back(fmgsttest::FacesOn(out));
            gst_buffer_unref(out);
        }
        gst_harness_teardown(h);
    }
    for (size_t i = 0; i < hidden.size(); ++i) {
        ASSERT_FALSE(named[i].empty()) << "facedetect named no face on frame " << i;
        for (const FaceRect& face : named[i]) {
            EXPECT_GE(Covered(scene.face, {face}), 0.5) << "frame " << i << ": the peer named another place";
            const fmgsttest::Difference d = fmgsttest::Compare(shown[i], hidden[i], face, int(face.height));
            EXPECT_GT(d.inside, int(face.width * face.height) / 4) << "frame " << i;
            EXPECT_EQ(d.outside, 0) << "frame " << i;
        }
    }
}

TEST_F(FaceMosaicDetect, AMissingModelStopsTheStreamWithAnError) {
    harness_ = gst_harness_new_parse("facemosaicdetect model=/nonexistent/model.onnx");
    gst_harness_set_src_caps_str(harness_, fmgsttest::Caps(32, 32).c_str());
    EXPECT_EQ(gst_harness_push(harness_, fmgsttest::MakeBuffer(fmgsttest::Pattern(32, 32))), GST_FLOW_ERROR);
}

}  // namespace
