/*
 * Finds a whole video's faces up front: Find runs the detector on every Nth frame and passes the
 * per-frame detections to TrackFaces; FacesFor serves each frame's tracked boxes, and CheckWithin
 * compares the frame counts of the two passes.
 */
#include "faces/detected_faces.h"

#include <algorithm>
#include <cmath>

#include "host_error.h"

namespace fmhost {

DetectedFaces DetectedFaces::Find(FrameSource& source, FaceDetector& detector, const FindingOptions& options,
                                  const std::function<void(int64_t)>& progress) {
    // A detectEvery of 0 or less acts as 1.
    const int32_t every = std::max(1, options.detectEvery);
    std::vector<std::vector<Detection>> detections;
    SourceFrame frame;
    for (int64_t n = 0; source.Read(frame); ++n) {
        // Every frame gets an entry, empty when skipped, so the index stays the frame number.
        detections.emplace_back();
        if (n % every == 0) {
            const std::span<const Detection> found = detector.Detect(frame.picture);
            detections.back().assign(found.begin(), found.end());
        }
        progress(n + 1);
    }
    const Ratio rate = source.description().frameRate;
    // An unknown rate passes 0, for which ForFrameRate uses 25 frames per second.
    const double fps = rate.Known() ? double(rate.num) / double(rate.den) : 0.0;
    TrackerOptions tracking = TrackerOptions::ForFrameRate(fps, options.maxGapSeconds, options.holdSeconds);
    // Frames not looked at are gaps the tracker must bridge.
    tracking.maxGap = std::max(tracking.maxGap, every);
    DetectedFaces faces;
    faces.faces_ = TrackFaces(detections, tracking);
    return faces;
}

std::span<const FaceRect> DetectedFaces::FacesFor(int64_t frameNumber, const I420View&) {
    current_.clear();
    // Frames outside the first pass give no faces.
    if (frameNumber >= 0 && size_t(frameNumber) < faces_.size())
        for (const TrackedFace& face : faces_[size_t(frameNumber)]) current_.push_back(face.box);
    return current_;
}

void DetectedFaces::CheckWithin(int64_t frameCount) const {
    if (frameCount != int64_t(faces_.size()))
        throw Failure("the input gave " + std::to_string(frameCount) + " frames this time and " +
                      std::to_string(faces_.size()) + " when its faces were found; did it change?");
}

}  // namespace fmhost
