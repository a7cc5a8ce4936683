#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "faces/face_detector.h"
#include "faces/face_source.h"
#include "faces/face_tracker.h"
#include "io/frame_source.h"

namespace fmhost {

struct FindingOptions {
    // Look at every Nth frame only; the tracker fills the frames between.
    int32_t detectEvery = 2;
    // Seconds a track may go unseen and still be filled; seconds held before
    // its first and after its last detection.
    double maxGapSeconds = 0.5;
    double holdSeconds = 0.25;
};

// The faces of a whole video found by a detector: a first pass reads every
// frame and detects, then the tracker turns the detections into the faces
// of each frame, so a face missed for a few frames is filled in from both
// sides before the first frame is written.
class DetectedFaces final : public FaceSource {
public:
    // Reads `source` to its end; `progress` hears the frames done.
    static DetectedFaces Find(FrameSource& source, FaceDetector& detector, const FindingOptions& options,
                              const std::function<void(int64_t)>& progress);

    std::span<const FaceRect> FacesFor(int64_t frameNumber, const I420View& picture) override;
    // Throws when the second pass saw another number of frames than the first.
    void CheckWithin(int64_t frameCount) const override;

    const std::vector<std::vector<TrackedFace>>& Tracks() const { return faces_; }

private:
    std::vector<std::vector<TrackedFace>> faces_;
    std::vector<FaceRect> current_;
};

}  // namespace fmhost
