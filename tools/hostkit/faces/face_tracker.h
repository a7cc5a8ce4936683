#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "faces/face_box.h"

namespace fmhost {

// One face a detector found in one frame, in frame pixels.
struct Detection {
    FaceRect box;
    float score = 0.0f;
    FaceLandmarks landmarks{};
};

// Where a face's box in a frame comes from.
enum class FaceKind : uint8_t {
    Detected,  // the track was detected in this frame
    Between,   // fitted between the track's detections before and after
    Held,      // before the track's first or after its last detection
    Added,     // a box a person added to a faces file
};

// One face to hide in one frame, with the track it belongs to.
struct TrackedFace {
    FaceRect box;
    float score = 0.0f;  // the best detection score of the track
    int32_t track = 0;   // from 0, in order of first appearance
    FaceKind kind = FaceKind::Detected;
    float detectionScore = 0.0f;  // of this frame's detection; 0 where the track was not detected
    int32_t gap = 0;              // Between: frames from the detection before to the one after
};

// A track first seen in the last frame added, to look for in the frames
// before it: where it starts so far.
struct TrackStart {
    uint64_t track = 0;
    FaceRect box;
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
    // A track whose best score stays below this shows only once it has been
    // seen `weakDetections` times: a weak box that recurs where a face moves
    // is a face (small faces score low), a lone one is not.
    float weakScore = 0.6f;
    int32_t weakDetections = 4;
    // Detections on each side that a track's box is fitted through.
    int32_t smoothing = 2;
    // Frames before a new track's first detection that a search back may
    // still start it in (AddBefore). Frames that near the newest, and their
    // hold before, wait until the search is done.
    int32_t searchBack = 0;

    // Gaps and holds in seconds at a frame rate (25 where it is unknown); by
    // default gaps up to half a second, a quarter of a second held on either
    // side; a new track searched for back within the hold.
    static TrackerOptions ForFrameRate(double framesPerSecond, double maxGapSeconds = 0.5, double holdSeconds = 0.25);

    // The most frames past a frame that must have been detected before its
    // faces are settled, whatever the detections: a gap, then the two
    // detections fitted through beyond it, each up to a gap apart; or the
    // detections that confirm a weak track starting within the hold and the
    // search back.
    int32_t Lookahead() const;
};

// Turns detections, frame by frame, into the faces to hide in each frame:
// detections linked into tracks by overlap and motion, each track's boxes
// smoothed, gaps filled by interpolation between the detections on both
// sides, each track held for a while before it starts and after it ends
// (moving on as it moved), lone low-scoring detections dropped.
//
// Frames go in as they are detected and come out, in order, once settled:
// once no later detection can change their faces. That is a few frames
// later while faces are seen steadily, at most Lookahead() frames later, and
// at once for all frames after Finish; a whole video is never held.
class FaceTracker {
public:
    explicit FaceTracker(const TrackerOptions& options) : options_(options) {}

    // The detections of the next frame (frames count from 0); none where the
    // frame was not looked at.
    void Add(std::span<const Detection> found);
    // The tracks first seen in the last frame added: faces that came into
    // view, or that looks before missed, to search for backwards.
    void Started(std::vector<TrackStart>& out) const;
    // What a look at `frame`, just before where each of `starts` begins,
    // found there: each start takes the detection that fits its box, and
    // its track then starts at `frame`; the starts nothing fits, or whose
    // frame is already taken, are let go. The detections place the face
    // but do not make it one: a texture that fooled the detector once fools
    // it again in the frames before.
    void AddBefore(int64_t frame, std::span<const Detection> found, std::vector<TrackStart>& starts);
    // No frames follow: every frame added is settled.
    void Finish() { finished_ = true; }

    int32_t Lookahead() const { return options_.Lookahead(); }
    int32_t SearchBack() const { return options_.searchBack; }
    int64_t Added() const { return added_; }
    // Where every track that a detection in `frame` could still join is
    // expected then, moving on as it last moved: the places to look again.
    void Predict(int64_t frame, std::vector<FaceRect>& out) const;
    int64_t Taken() const { return taken_; }
    // Whether the next frame not yet taken is settled.
    bool NextSettled() const;

    // The faces of the next frame not yet taken; nothing when it is not
    // settled. Valid until the next call.
    std::span<const TrackedFace> TakeNext();
    // The faces of the next frame added and not yet taken as the detections
    // so far place them, settled or not: for a live host that cannot wait
    // for later frames. Past its last detection a track is held, moving as
    // it moved; a lone low-scoring detection stays dropped even if a later
    // one would have kept it. Nothing when every frame added has been taken.
    std::span<const TrackedFace> TakeNextNow();
    // The detections of the frame last taken that belong to tracks dropped
    // as lone weak boxes (track -1): shown nowhere, listed for review.
    std::span<const TrackedFace> Dropped() const { return dropped_; }

private:
    struct Entry {
        int64_t frame;
        FaceRect box;
        float score = 0.0f;
    };
    struct Track {
        std::deque<Entry> seen;  // detections, increasing frames; the oldest dropped once passed
        int64_t first = 0;       // frame of the first detection ever
        size_t detections = 0;   // ever
        float bestScore = 0.0f;
        int32_t id = -1;  // given when first taken
        uint64_t serial = 0;  // from 0, in order of creation
    };

    void Link(int64_t frame, std::span<const Detection> found);
    bool Open(const Track& track, int64_t frame) const;
    bool Shown(const Track& track) const;
    FaceRect Predicted(const Track& track, int64_t frame) const;
    bool Settles(const Track& track, int64_t frame) const;
    void Put(Track& track, int64_t frame);
    void Retire(int64_t frame);

    TrackerOptions options_;
    std::vector<Track> tracks_;  // in order of creation
    int64_t added_ = 0, taken_ = 0;
    int32_t nextId_ = 0;
    uint64_t nextSerial_ = 0;
    bool finished_ = false;
    std::vector<TrackedFace> current_, dropped_;
    struct Pair {
        float fit;
        size_t track, detection;
    };
    std::vector<Pair> pairs_;
    std::vector<bool> used_;
};

// The faces of every frame of a whole video at once.
std::vector<std::vector<TrackedFace>> TrackFaces(const std::vector<std::vector<Detection>>& detections,
                                                 const TrackerOptions& options);

}  // namespace fmhost
