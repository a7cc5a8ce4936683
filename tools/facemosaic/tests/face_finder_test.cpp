// Finding faces in the same pass that hands frames on: frames come out
// whole and in order with the faces the tracker gives the same detections
// over the whole video, the read-ahead stays within the ring, and failures
// of the detector or the source reach the caller.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "faces/face_finder.h"
#include "host_error.h"

namespace {

using fmhost::Detection;

constexpr int32_t kWidth = 33, kHeight = 17;  // odd: chroma planes round up

// Frame n carries n in its first two luma samples and a pattern of n elsewhere.
class CountingSource final : public fmhost::FrameSource {
public:
    CountingSource(int64_t frames, int64_t failAt = -1) : frames_(frames), failAt_(failAt) {
        description_.name = "counting";
        description_.width = kWidth;
        description_.height = kHeight;
        description_.frameRate = {30, 1};
        description_.timeBase = {1, 30};
        bytes_.resize(fmhost::PackedI420Size(kWidth, kHeight));
    }
    const fmhost::VideoDescription& description() const override { return description_; }
    bool Read(fmhost::SourceFrame& frame) override {
        if (read_ == failAt_) throw fmhost::Failure("counting: broken at frame " + std::to_string(read_));
        if (read_ == frames_) return false;
        Fill(read_, bytes_);
        frame.picture = fmhost::PackedI420(std::span<const uint8_t>(bytes_), kWidth, kHeight);
        frame.pts = read_ * 2 + 7;
        frame.duration = 2;
        ++read_;
        return true;
    }
    static void Fill(int64_t n, std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(n * 7 + int64_t(i));
        bytes[0] = uint8_t(n & 255);
        bytes[1] = uint8_t(n >> 8);
    }
    int64_t read() const { return read_; }

private:
    fmhost::VideoDescription description_;
    std::vector<uint8_t> bytes_;
    int64_t frames_, failAt_, read_ = 0;
};

int64_t FrameOf(const facemosaic::I420View& picture) { return picture.y[0] | picture.y[1] << 8; }

// The scripted faces of frame n: a face drifting right and jumping back,
// seen on most frames; a second one now and then.
std::vector<Detection> Script(int64_t n) {
    std::vector<Detection> faces;
    if (n % 5 != 3) faces.push_back({{float(n % 80) / 4.0f, 4, 10, 12}, 0.9f, {}});
    if (n % 40 < 12) faces.push_back({{20, 2, 8, 8}, 0.8f, {}});
    return faces;
}

class ScriptedDetector final : public fmhost::FaceDetector {
public:
    explicit ScriptedDetector(int64_t failAt = -1) : failAt_(failAt) {}
    std::span<const Detection> Detect(const facemosaic::I420View& picture) override {
        const int64_t n = FrameOf(picture);
        if (n == failAt_) throw fmhost::Failure("scripted: cannot look at frame " + std::to_string(n));
        // Uneven pace, so that the reader and the detector overtake each other.
        if (n % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        found_ = Script(n);
        return found_;
    }
    // The script knows where every face is: a look around some is a whole look.
    std::span<const Detection> DetectAround(const facemosaic::I420View& picture, std::span<const FaceRect>) override {
        return Detect(picture);
    }

private:
    int64_t failAt_;
    std::vector<Detection> found_;
};

fmhost::FindingOptions EverySecondFrame() {
    fmhost::FindingOptions options;
    options.detectEvery = 2;
    options.fullEvery = 2;
    return options;
}

TEST(FaceFinder, HandsOutEveryFrameWholeInOrderWithTheTrackedFaces) {
    constexpr int64_t kFrames = 300;
    CountingSource source(kFrames);
    ScriptedDetector detector;
    fmhost::FaceFinder finder(source, detector, EverySecondFrame());

    // What the tracker makes of the same detections over the whole video.
    std::vector<std::vector<Detection>> detections(kFrames);
    for (int64_t n = 0; n < kFrames; n += 2) detections[size_t(n)] = Script(n);
    fmhost::TrackerOptions tracking = fmhost::TrackerOptions::ForFrameRate(30);
    const auto expected = fmhost::TrackFaces(detections, tracking);

    std::vector<uint8_t> want(fmhost::PackedI420Size(kWidth, kHeight));
    fmhost::FrameWithFaces frame;
    int64_t count = 0;
    int64_t mostAhead = 0;
    while (finder.Next(frame)) {
        ASSERT_EQ(frame.number, count);
        CountingSource::Fill(count, want);
        const facemosaic::I420View view = fmhost::PackedI420(std::span<const uint8_t>(want), kWidth, kHeight);
        ASSERT_TRUE(fmhost::SamePixels(frame.frame.picture, view)) << "frame " << count;
        EXPECT_EQ(frame.frame.pts, count * 2 + 7);
        EXPECT_EQ(frame.frame.duration, 2);
        const auto& faces = expected[size_t(count)];
        ASSERT_EQ(frame.tracked.size(), faces.size()) << "frame " << count;
        ASSERT_EQ(frame.faces.size(), faces.size()) << "frame " << count;
        for (size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(frame.tracked[i].track, faces[i].track) << "frame " << count;
            EXPECT_EQ(frame.tracked[i].kind, faces[i].kind) << "frame " << count;
            EXPECT_EQ(frame.tracked[i].detectionScore, faces[i].detectionScore) << "frame " << count;
            // Held boxes may reach past the frame, and are cut to it.
            const FaceRect& b = faces[i].box;
            EXPECT_FLOAT_EQ(frame.faces[i].x, std::max(0.0f, b.x)) << "frame " << count;
            EXPECT_FLOAT_EQ(frame.faces[i].x + frame.faces[i].width, std::min(float(kWidth), b.x + b.width));
            EXPECT_FLOAT_EQ(frame.faces[i].height, b.height) << "frame " << count;
        }
        mostAhead = std::max(mostAhead, source.read() - count);
        ++count;
    }
    EXPECT_EQ(count, kFrames);
    EXPECT_FALSE(finder.Next(frame));
    // The frame handed out, the longest look-ahead and the few read ahead.
    EXPECT_LE(mostAhead, tracking.Lookahead() + 4);
}

TEST(FaceFinder, FailuresOfTheDetectorAndTheSourceReachTheCaller) {
    const struct {
        const char* name;
        int64_t detectorFailsAt, sourceFailsAt;
        const char* says;
    } cases[] = {
        {"detector", 40, -1, "cannot look at frame 40"},
        {"source", -1, 57, "broken at frame 57"},
        {"source at once", -1, 0, "broken at frame 0"},
    };
    for (const auto& c : cases) {
        CountingSource source(300, c.sourceFailsAt);
        ScriptedDetector detector(c.detectorFailsAt);
        fmhost::FaceFinder finder(source, detector, EverySecondFrame());
        fmhost::FrameWithFaces frame;
        try {
            while (finder.Next(frame)) {
            }
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const fmhost::HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

// A face in every frame that the whole looks (every 8th frame) see only
// at frame 16, as a small face scoring near the threshold may be seen, and
// every look around it sees.
class SeenLateDetector final : public fmhost::FaceDetector {
public:
    std::span<const Detection> Detect(const facemosaic::I420View& picture) override {
        found_.clear();
        if (FrameOf(picture) == 16) found_.push_back(kFace);
        return found_;
    }
    std::span<const Detection> DetectAround(const facemosaic::I420View&, std::span<const FaceRect>) override {
        found_.assign(1, kFace);
        return found_;
    }

private:
    static constexpr Detection kFace{{10, 3, 8, 10}, 0.9f, {}};
    std::vector<Detection> found_;
};

// The frames since the whole look that missed it are searched back, and the
// hold covers the frames before: the face is hidden from the first frame.
TEST(FaceFinder, AFaceFoundLateIsHiddenBackToTheWholeLookThatMissedIt) {
    CountingSource source(40);
    SeenLateDetector detector;
    fmhost::FindingOptions options;
    options.detectEvery = 2;
    options.fullEvery = 8;
    fmhost::FaceFinder finder(source, detector, options);
    fmhost::FrameWithFaces frame;
    std::vector<int64_t> bare;
    while (finder.Next(frame))
        if (frame.faces.empty()) bare.push_back(frame.number);
    EXPECT_EQ(source.read(), 40);
    EXPECT_TRUE(bare.empty()) << "first frame without the face: " << bare.front();
}

TEST(FaceFinder, StopsCleanlyWhenTheCallerStopsEarly) {
    CountingSource source(1000);
    ScriptedDetector detector;
    {
        fmhost::FaceFinder finder(source, detector, EverySecondFrame());
        fmhost::FrameWithFaces frame;
        ASSERT_TRUE(finder.Next(frame));
    }
    EXPECT_LT(source.read(), 1000);
}

}  // namespace
