#pragma once

#include <cstdint>
#include <vector>

#include "facemosaic/facemosaic.h"

namespace fmhost {

// One face a detector found in one frame, in frame pixels.
struct Detection {
    FaceRect box;
    float score = 0.0f;
};

// One face to hide in one frame, with the track it belongs to.
struct TrackedFace {
    FaceRect box;
    float score = 0.0f;  // the best detection score of the track
    int32_t track = 0;   // from 0, in order of first appearance
};

struct TrackerOptions {
    // Frames a track may go undetected and still be filled in between.
    int32_t maxGap = 15;
    // Frames a face is kept before its first and after its last detection.
    int32_t hold = 8;
    // How far a detection may lie from a track's predicted box to join it:
    // overlap (intersection over union) at least this, or its centre within
    // half the box's larger side of the predicted centre.
    float linkOverlap = 0.2f;
    // A track seen on one frame only is dropped unless its score reaches this.
    float blipScore = 0.75f;
    // Detections on each side that a track's box is fitted through.
    int32_t smoothing = 2;

    // Gaps and holds in seconds at a frame rate (25 where it is unknown); by
    // default gaps up to half a second, a quarter of a second held on either side.
    static TrackerOptions ForFrameRate(double framesPerSecond, double maxGapSeconds = 0.5, double holdSeconds = 0.25);
};

// Turns the detections of a whole video, frame by frame, into the faces to
// hide in each frame: detections linked into tracks by overlap and motion,
// each track's boxes smoothed, gaps filled by interpolation between the
// detections on both sides, each track held for a while before it starts and
// after it ends (moving on as it moved), lone low-scoring detections dropped.
std::vector<std::vector<TrackedFace>> TrackFaces(const std::vector<std::vector<Detection>>& detections,
                                                 const TrackerOptions& options);

}  // namespace fmhost
