// The frames of a video in presentation order, each with the faces to hide
// in it: from a faces file beside the video, or found in it by the detector.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "faces/face_track.h"
#include "faces/face_tracker.h"
#include "io/frame_source.h"

namespace fmhost {

struct FrameWithFaces {
    SourceFrame frame;
    int64_t number = 0;                      // from 0
    std::span<const FaceRect> faces;         // what the library is given
    std::span<const TrackedFace> tracked;    // the same with scores and tracks, where found by the tool
    std::span<const TrackedFace> dropped;    // lone weak detections the tracker did not keep (track -1)
    bool cut = false;                        // the first frame of a new scene, where the tool found the faces
};

class FramesWithFaces {
public:
    virtual ~FramesWithFaces() = default;
    // The next frame, valid until the next call; false at the end. Throws
    // HostError on broken input or faces that do not fit the video.
    virtual bool Next(FrameWithFaces& out) = 0;

protected:
    FramesWithFaces() = default;
    FramesWithFaces(const FramesWithFaces&) = default;
    FramesWithFaces& operator=(const FramesWithFaces&) = default;
};

// Frames straight from the source with the faces a faces file names.
class FacesFromFile final : public FramesWithFaces {
public:
    FacesFromFile(FrameSource& source, FaceTrack& faces) : source_(source), faces_(faces) {}
    bool Next(FrameWithFaces& out) override;

private:
    FrameSource& source_;
    FaceTrack& faces_;
    int64_t next_ = 0;
};

}  // namespace fmhost
