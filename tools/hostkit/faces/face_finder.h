#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faces/detection_schedule.h"
#include "faces/face_detector.h"
#include "faces/face_tracker.h"
#include "faces/frames_with_faces.h"
#include "io/frame_source.h"

namespace fmhost {

struct FindingOptions {
    // Look around the faces being tracked every Nth frame, and at the whole
    // frame every `fullEvery`th and at every cut; the tracker fills the
    // frames between.
    int32_t detectEvery = kDefaultDetectEvery;
    int32_t fullEvery = kDefaultFullEvery;
    // Seconds a track may go unseen and still be filled; seconds held before
    // its first and after its last detection.
    double maxGapSeconds = 0.5;
    double holdSeconds = 0.25;
};

// Finds the faces of a video in the same pass that hands its frames on, in
// its pictures as they are shown (turned by the stream's display rotation).
// Frames are read ahead into a ring as long as the tracker's longest
// look-ahead, detected on a thread of their own while the caller renders and
// encodes, and handed out once the tracker has settled their faces, so a
// face missed for a few frames is filled in from both sides. Memory: at most
// Lookahead() + 4 frames, whatever the video's length; as many as were ever
// waiting at once.
class FaceFinder final : public FramesWithFaces {
public:
    FaceFinder(FrameSource& source, FaceDetector& detector, const FindingOptions& options);
    ~FaceFinder() override;
    FaceFinder(const FaceFinder&) = delete;
    FaceFinder& operator=(const FaceFinder&) = delete;

    bool Next(FrameWithFaces& out) override;

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        I420MutableView picture;
        int64_t pts = 0, duration = 0;
        std::string y4mLine;
        bool cut = false;  // set by the detection thread
    };

    void ReadInto(Slot& slot, const SourceFrame& frame);
    void DetectAll();
    void SearchBack(int64_t n);

    FrameSource& source_;
    std::unique_ptr<FaceDetector> turned_;  // where the pictures are stored turned
    DetectionSchedule schedule_;
    FaceTracker tracker_;
    std::vector<FaceRect> expected_;
    // The faces first seen in the frame just detected, and where they start.
    std::vector<TrackStart> starts_;
    std::vector<Slot> ring_;
    std::vector<FaceRect> faces_;
    std::vector<TrackedFace> tracked_, dropped_;

    // Frames read into the ring, detected and added to the tracker, and handed out.
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t read_ = 0, detected_ = 0, handed_ = 0;
    bool ended_ = false, stopping_ = false;
    std::exception_ptr failure_;
    std::thread detection_;
};

}  // namespace fmhost
