// The report of a run: one HTML page, pictures and all, for a person to
// check the hiding by. It is gathered frame by frame in the run's own pass
// and written at the end: the facts of the run, a timeline of every track,
// each track's face before and after hiding, the frames to look at first,
// and a contact sheet of the hidden video.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "faces/frames_with_faces.h"
#include "io/container/thumbnailer.h"
#include "io/frame_source.h"

namespace fmhost {

struct ReportSetting {
    std::string name, value;
};

struct ReportFacts {
    std::string input;
    std::vector<ReportSetting> settings;  // as the run was asked to find and hide
    // Frames between the finder's looks around a track: a box fitted across
    // more frames than this filled a gap the detector left.
    int32_t detectEvery = 1;
};

class HidingReport {
public:
    HidingReport(const VideoDescription& video, ReportFacts facts);
    ~HidingReport();
    HidingReport(const HidingReport&) = delete;
    HidingReport& operator=(const HidingReport&) = delete;

    // Each frame in order, once rendered: `hidden` is what the run writes.
    void Add(const FrameWithFaces& frame, const I420View& hidden);
    // The page, after the last frame; `facesHidden` as the run counted them.
    // Throws HostError; on failure no file is left.
    void Write(const std::string& path, int64_t facesHidden);

    // What a frame's face is shown as on the timeline.
    enum class Stretch : char { Detected = 'd', LowScore = 'l', Filled = 'f', Held = 'h', Added = 'a' };
    struct Run {
        int64_t from, to;
        Stretch stretch;
    };
    struct Shot {
        std::string label;
        int64_t frame;
        std::string before, after;  // JPEG
    };
    struct Track {
        int64_t first = -1, last = -1;
        float score = 0;  // the track's best, as the finder or the faces file gives it
        float best = -1;  // best detection so far
        std::vector<Run> runs;
        Shot firstShot, bestShot, lastShot;
        std::vector<Shot> gaps;
        FaceRect lastBox{};
        Stretch lastDetected = Stretch::Detected;
        bool inGap = false, lowNoted = false;
    };
    // A frame to look at first.
    struct Finding {
        std::string why;  // starts, ends, low, dropped, gap, fewer
        int32_t track;    // -1 where it is the frame's
        int64_t frame;
        std::string text;
        std::string jpeg;
    };

private:
    struct Picture {
        std::vector<uint8_t> bytes;
        I420MutableView view{};
        void Resize(int32_t width, int32_t height);
    };

    void Follow(const TrackedFace& face, int64_t number, const I420View& before, const I420View& hidden);
    void Ended(int32_t id, Track& track, bool atEnd);
    Shot Faces(const std::string& label, int64_t frame, const FaceRect& box, const I420View& before,
               const I420View& hidden);
    std::string Whole(const I420View& picture, std::span<const TrackedFace> kept,
                      std::span<const TrackedFace> dropped);
    void Note(const std::string& why, int32_t track, int64_t frame, const std::string& text, std::string jpeg);
    bool Inside(const FaceRect& box) const;
    double Seconds(int64_t frame) const;
    std::string Page(int64_t facesHidden) const;

    VideoDescription video_;
    ReportFacts facts_;
    Thumbnailer thumbnails_;
    int32_t thumbWidth_, thumbHeight_, sheetWidth_, sheetHeight_;
    Picture face_, whole_, sheet_;
    // The frame before the current one, kept while it may still be wanted:
    // a track ends there, or it has fewer faces than the frames on both sides.
    Picture previous_, previousHidden_;
    std::vector<TrackedFace> previousFaces_, scratch_;
    std::vector<FaceRect> boxes_;  // a thumbnail's outlines
    int64_t frames_ = 0, sheetEvery_ = 1;
    std::vector<int64_t> pts_;  // the first frame's, then per frame, to tell times
    size_t counts_[2] = {0, 0};  // faces of the frame before the previous one and of the previous one
    std::map<int32_t, Track> tracks_;
    std::vector<int64_t> cuts_;
    std::vector<std::pair<int64_t, FaceRect>> droppedBoxes_;
    std::vector<Finding> findings_;
    std::map<std::string, int64_t> notShown_;  // findings past the page's share of each kind
    std::vector<std::pair<int64_t, std::string>> sheetPictures_;
    int64_t droppedCount_ = 0;
};

}  // namespace fmhost
