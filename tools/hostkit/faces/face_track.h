#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "faces/face_tracker.h"

namespace fmhost {

// The faces of a whole video, read up front from a JSON Lines file with one
// line per frame that has faces:  {"frame": 12, "faces": [[x, y, w, h], ...]}
// optionally with each face's "scores" and "tracks" (as `detect` writes
// them), and edits anywhere among those lines:
//   {"drop_track": 3}                                  hide no face of track 3
//   {"add": [x, y, w, h], "from": 120, "to": 180}      hide this box in frames 120 to 180
//   {"add": [x, y, w, h], "from": 120, "to": 180, "end": [x, y, w, h]}
//                                                       ... moving evenly to the "end" box
// Reading everything first means a bad faces file fails the run before a
// single frame is written, and the per-frame lookup allocates nothing once
// its buffers have grown to the busiest frame.
class FaceTrack final {
public:
    using WarningSink = std::function<void(const std::string&)>;

    // Throws HostError for a file that cannot be read, bad JSON, a line of
    // the wrong shape or frames out of order; faces that are merely odd
    // (empty, negative or non-finite size) are reported to `warn` and skipped.
    static FaceTrack Load(const std::string& path, const WarningSink& warn);

    // Faces of `frame`, added boxes last; frames must be asked for in
    // increasing order. Valid until the next call.
    std::span<const FaceRect> FacesOf(int64_t frame);
    // The same faces with their tracks and scores as the file gives them
    // (track -1 and score 0 where it does not; added boxes of kind Added).
    std::span<const TrackedFace> Tracked() const { return currentTracked_; }

    // Throws if the file names frames at or beyond `frameCount`.
    void CheckWithin(int64_t frameCount) const;

    // Frame lines with faces kept, and faces given in all (each added box
    // once per frame of its range).
    size_t frameCount() const { return frames_.size(); }
    size_t faceCount() const { return faceCount_; }

private:
    struct FrameFaces {
        int64_t frame;
        size_t begin;
        size_t count;
        int64_t line;
    };
    struct Added {
        FaceRect from, to;
        int64_t first, last, line;
    };

    void ParseLine(const std::string& text, int64_t lineNumber, const WarningSink& warn);
    void DropTracks(const WarningSink& warn);

    std::string name_;
    std::vector<TrackedFace> faces_;
    std::vector<FrameFaces> frames_;
    std::vector<int32_t> dropped_;
    std::vector<Added> added_;
    size_t faceCount_ = 0;
    int64_t lastFrame_ = -1;
    size_t cursor_ = 0;
    std::vector<FaceRect> current_;
    std::vector<TrackedFace> currentTracked_;
};

}  // namespace fmhost
