#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "facemosaic/facemosaic.h"

namespace fmhost {

// The faces of a whole video, read up front from a JSON Lines file with one
// line per frame that has faces:  {"frame": 12, "faces": [[x, y, w, h], ...]}
// Reading everything first means a bad faces file fails the run before a
// single frame is written, and the per-frame lookup allocates nothing.
class FaceTrack final {
public:
    using WarningSink = std::function<void(const std::string&)>;

    // Throws HostError for a file that cannot be read, bad JSON, a line of
    // the wrong shape or frames out of order; faces that are merely odd
    // (empty, negative or non-finite size) are reported to `warn` and skipped.
    static FaceTrack Load(const std::string& path, const WarningSink& warn);

    // Faces of `frame`; frames must be asked for in increasing order.
    std::span<const FaceRect> FacesOf(int64_t frame);

    // Throws if the file names frames at or beyond `frameCount`.
    void CheckWithin(int64_t frameCount) const;

    size_t frameCount() const { return frames_.size(); }
    size_t faceCount() const { return rects_.size(); }

private:
    struct FrameFaces {
        int64_t frame;
        size_t begin;
        size_t count;
        int64_t line;
    };

    void ParseLine(const std::string& text, int64_t lineNumber, const WarningSink& warn);

    std::string name_;
    std::vector<FaceRect> rects_;
    std::vector<FrameFaces> frames_;
    int64_t lastFrame_ = -1;
    size_t cursor_ = 0;
};

}  // namespace fmhost
