/*
 * Gathers the report one frame at a time and then writes it as a single HTML page. Each call to
 * Add, made in frame order, records the frame's timestamp and any cut. It closes tracks that have
 * vanished, compares face counts with the neighbouring frames, and passes each tracked face to
 * Follow, which extends that track's timeline runs and takes pictures and findings. Add keeps the
 * previous frame's pixels and faces because Ended and the "fewer" check can only judge a frame
 * once the next one has been seen. Write closes the tracks still open, drops findings that a later
 * score or a nearby cut explains, and publishes the page built by Page, with every picture
 * embedded as a data URI.
 */
#include "report/hiding_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "faces/face_boxes.h"
#include "host_error.h"
#include "io/partial_output.h"

namespace fmhost {
namespace {

// Below this a track's best score is weak: the tracker keeps such a track
// only because its boxes recur, and a person should look at it.
constexpr float kLowScore = TrackerOptions{}.weakScore;
// Pictures of each kind of finding on the page; the rest are counted.
constexpr size_t kFindingsShown = 12;
// Gaps of one track shown as pictures.
constexpr size_t kGapShotsPerTrack = 4;
// The contact sheet: a picture every few seconds, at most this many.
constexpr int64_t kSheetPictures = 100;
// Together with kSheetPictures this sets the contact sheet's spacing: the constructor takes the
// larger of five seconds of frames and the frame count divided by 100.
constexpr double kSheetSeconds = 5.0;
// How far from a cut a track's start or end is put down to the cut.
constexpr double kCutReachSeconds = 0.5;
// The share of the page, in bytes of JPEG, for the tracks' faces: a video
// of hundreds of tracks keeps its page small and the later ones go without.
constexpr size_t kTrackPictureBytes = 1'500'000;
// Thumbnail sizes in pixels; the constructor caps the widths at the video's width and derives the
// heights from its aspect.
constexpr int32_t kFaceSide = 64, kThumbWidth = 320, kSheetWidth = 240;

// I420 halves chroma in both directions, so sizes are rounded to the nearest even number, at least
// 2. For example, 179.6 gives lround(89.8)=90 and so 180, while 0.4 gives 2.
int32_t Even(double v) { return std::max(2, int32_t(std::lround(v / 2.0)) * 2); }

double FramesPerSecond(const VideoDescription& video) {
    // Every time and interval falls back to 25 frames a second when the description gives no rate.
    return video.frameRate.Known() ? double(video.frameRate.num) / double(video.frameRate.den) : 25.0;
}

// Standard Base64 with '=' padding, for data URIs; each 3 bytes become 4 characters, so 5 bytes
// give 8.
std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Whole 3-byte groups only; a tail of 1 or 2 bytes is left for the step below.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (const int shift : {18, 12, 6, 0}) out.push_back(kDigits[(v >> shift) & 63]);
    }
    // One leftover byte gives two digits and "==", two leftover bytes give three digits and "=".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | (two ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0u);
        out.push_back(kDigits[(v >> 18) & 63]);
        out.push_back(kDigits[(v >> 12) & 63]);
        out.push_back(two ? kDigits[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Replaces the characters that could end text or a double-quoted attribute; attributes built here
// are always double-quoted.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Fixed(double v, int decimals) {
    char text[64];
    // "%.*f" takes the number of decimals from the argument, so Fixed(2.5, 0) gives "2" under the
    // C library's rounding to even.
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string Image(const std::string& jpeg, const std::string& alt) {
    // A shot never taken, or a finding without a picture, has an empty JPEG and shows as a grey
    // dash.
    if (jpeg.empty()) return "<span class=\"none\">-</span>";
    return "<img alt=\"" + Escape(alt) + "\" src=\"data:image/jpeg;base64," + Base64(jpeg) + "\">";
}

const char* StretchName(HidingReport::Stretch s) {
    switch (s) {
        case HidingReport::Stretch::Detected: return "detected";
        case HidingReport::Stretch::LowScore: return "low score";
        case HidingReport::Stretch::Filled: return "gap filled";
        case HidingReport::Stretch::Held: return "held";
        case HidingReport::Stretch::Added: return "added by hand";
    }
    // Reached only for a value outside the enum.
    return "";
}

// The rect classes d, l, f, h and a are the Stretch enum's character values, which Page writes as
// class names; x marks dropped boxes and cut styles the cut lines.
constexpr const char* kStyle = R"(
body{font:14px/1.4 sans-serif;margin:1em 2em;color:#222}
h2{margin-top:1.6em;border-bottom:1px solid #ccc}
table.facts td{padding:1px 12px 1px 0;vertical-align:top}
.tl rect.d{fill:#2a7ab0}.tl rect.l{fill:#e0a800}.tl rect.f{fill:#e8590c}.tl rect.h{fill:#a0a0a0}.tl rect.a{fill:#2b9348}
.tl line.cut{stroke:#7048e8;stroke-width:1}.tl rect.x{fill:#e03131}
.tl g[data-track]:hover rect,.tl g.picked rect{stroke:#000;stroke-width:1}
.legend span{display:inline-block;margin-right:14px}.legend i{display:inline-block;width:12px;height:10px;margin-right:4px}
figure{display:inline-block;margin:4px;vertical-align:top;font-size:12px}
figure img{display:block}.pair{display:flex;gap:2px}
.track{margin:10px 0;padding:4px;border-top:1px solid #eee}.track.picked{background:#fff3bf}
p#picked{font-weight:bold;min-height:1.4em}.none{color:#999}
)";

// Hovering a timeline row shows its track and frame span in p#picked. Clicking clears earlier
// marks, marks the row, and highlights the track's section "track-N" when there is one; the "no
// track" row has none, so only the row is marked.
constexpr const char* kScript = R"(
var picked=document.getElementById('picked');
document.querySelectorAll('.tl g[data-track]').forEach(function(g){
  var id=g.getAttribute('data-track'),text=(id<0?'no track':'track '+id)+': '+g.getAttribute('data-span');
  g.addEventListener('mouseenter',function(){picked.textContent=text;});
  g.addEventListener('click',function(){
    document.querySelectorAll('.picked').forEach(function(e){e.classList.remove('picked');});
    g.classList.add('picked');
    picked.textContent=text+' (marked below)';
    var t=document.getElementById('track-'+id);
    if(t){t.classList.add('picked');}
  });
});
)";

}  // namespace

void HidingReport::Picture::Resize(int32_t width, int32_t height) {
    // Same size: the buffer and view are reused frame after frame without reallocating.
    if (view.width == width && view.height == height) return;
    bytes.resize(PackedI420Size(width, height));
    // The view is rebuilt after every resize because the vector's storage may have moved.
    view = PackedI420(std::span<uint8_t>(bytes), width, height);
}

HidingReport::HidingReport(const VideoDescription& video, ReportFacts facts)
    : video_(video), facts_(std::move(facts)), thumbnails_(video.fullRange) {
    // Height over width, with zero sizes raised to 1 so the division is defined.
    const double aspect = double(std::max(1, video.height)) / double(std::max(1, video.width));
    // A 1920x1080 video gives a thumbnail of 320x180 and a sheet picture of 240 by Even(135)=136.
    thumbWidth_ = Even(std::min(kThumbWidth, video.width));
    thumbHeight_ = Even(thumbWidth_ * aspect);
    sheetWidth_ = Even(std::min(kSheetWidth, video.width));
    sheetHeight_ = Even(sheetWidth_ * aspect);
    face_.Resize(kFaceSide, kFaceSide);
    whole_.Resize(thumbWidth_, thumbHeight_);
    sheet_.Resize(sheetWidth_, sheetHeight_);
    // Example: at 25 fps with 60000 frames, every is 125 and the count term is 600, so a sheet
    // picture is taken every 600 frames; an unknown count contributes 0.
    const auto every = int64_t(std::lround(FramesPerSecond(video) * kSheetSeconds));
    const int64_t count = video.frameCount.value_or(0);
    sheetEvery_ = std::max<int64_t>({1, every, (count + kSheetPictures - 1) / kSheetPictures});
}

HidingReport::~HidingReport() = default;

double HidingReport::Seconds(int64_t frame) const {
    // Uses the frame's timestamp minus the first frame's timestamp, times the time base, when both
    // are known; otherwise, or past the frames added, it uses frame number over frame rate.
    if (video_.timeBase.Known() && frame >= 0 && size_t(frame) < pts_.size())
        return double(pts_[size_t(frame)] - pts_.front()) * video_.timeBase.num / video_.timeBase.den;
    return double(frame) / FramesPerSecond(video_);
}

// Not at an edge: a face that appears or vanishes there has come in or gone out.
bool HidingReport::Inside(const FaceRect& box) const {
    // The margin is at least 4 pixels or a quarter of the box's shorter side; a 100x80 box needs
    // 20 pixels clear of every edge.
    const float margin = std::max(4.0f, 0.25f * std::min(box.width, box.height));
    return box.x > margin && box.y > margin && box.x + box.width < float(video_.width) - margin &&
           box.y + box.height < float(video_.height) - margin;
}

HidingReport::Shot HidingReport::Faces(const std::string& label, int64_t frame, const FaceRect& box,
                                       const I420View& before, const I420View& hidden) {
    // A square a little larger than the box, inside the frame.
    const float side = std::min({std::max(box.width, box.height) * 1.3f, float(before.width), float(before.height)});
    const float cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    const PixelRegion region{int32_t(std::clamp(cx - side / 2, 0.0f, float(before.width) - side)),
                             int32_t(std::clamp(cy - side / 2, 0.0f, float(before.height) - side)),
                             std::max(2, int32_t(side)), std::max(2, int32_t(side))};
    // The same region is cut from the unhidden and the hidden frame, so the two pictures line up;
    // face_ is reused, so each JPEG is taken before the next scale overwrites it.
    Shot shot{label, frame, {}, {}};
    thumbnails_.Scale(before, region, face_.view);
    shot.before = thumbnails_.Jpeg(face_.view);
    thumbnails_.Scale(hidden, region, face_.view);
    shot.after = thumbnails_.Jpeg(face_.view);
    return shot;
}

std::string HidingReport::Whole(const I420View& picture, std::span<const TrackedFace> kept,
                                std::span<const TrackedFace> dropped) {
    // Scales the whole frame to thumbnail size, then scales the boxes by the same factors so the
    // outlines fall on the faces.
    thumbnails_.Scale(picture, {0, 0, picture.width, picture.height}, whole_.view);
    const float sx = float(thumbWidth_) / float(picture.width), sy = float(thumbHeight_) / float(picture.height);
    const auto outline = [&](std::span<const TrackedFace> faces, const BoxColour& colour) {
        boxes_.clear();
        for (const TrackedFace& f : faces) boxes_.push_back({f.box.x * sx, f.box.y * sy, f.box.width * sx, f.box.height * sy});
        OutlineFaceBoxes(whole_.view, boxes_, colour);
    };
    outline(kept, kBoxRed);
    // Dropped boxes are drawn after the kept ones, so yellow lies over red where they overlap.
    outline(dropped, kBoxYellow);
    return thumbnails_.Jpeg(whole_.view);
}

void HidingReport::Note(const std::string& why, int32_t track, int64_t frame, const std::string& text,
                        std::string jpeg) {
    findings_.push_back({why, track, frame, text, std::move(jpeg)});
}

void HidingReport::Follow(const TrackedFace& face, int64_t number, const I420View& before, const I420View& hidden) {
    // operator[] creates the track on first sight; every face with a negative track shares the
    // entry under its own id.
    Track& t = tracks_[face.track];
    const bool tracked = face.track >= 0;
    Stretch stretch = Stretch::Held;
    switch (face.kind) {
        case FaceKind::Detected:
            // Only a tracked detection with a positive score below kLowScore counts as low. The
            // result is remembered so the following Between frames take the same colour.
            t.lastDetected = face.track >= 0 && face.detectionScore > 0 && face.detectionScore < kLowScore
                                 ? Stretch::LowScore
                                 : Stretch::Detected;
            stretch = t.lastDetected;
            break;
        // Example: with detectEvery 3, a face fitted across a gap of 5 frames is Filled, while a
        // gap of 3 keeps the colour of the last detection.
        case FaceKind::Between: stretch = face.gap > facts_.detectEvery ? Stretch::Filled : t.lastDetected; break;
        case FaceKind::Held: stretch = Stretch::Held; break;
        case FaceKind::Added: stretch = Stretch::Added; break;
    }
    // Faces without a track share a row: several in one frame make one run.
    if (!t.runs.empty() && t.runs.back().to >= number - 1 && t.runs.back().stretch == stretch)
        t.runs.back().to = number;
    else
        t.runs.push_back({number, number, stretch});
    // Must be decided before first is set below; first stays -1 until a track's first face.
    const bool starting = t.first < 0;
    if (starting) t.first = number;
    t.last = number;
    t.lastBox = face.box;
    t.score = face.score;
    // Untracked faces feed only the timeline, with no pictures or findings.
    if (!tracked) return;
    const auto name = [&] { return "track " + std::to_string(face.track); };
    if (starting) {
        t.firstShot = Faces("first", number, face.box, before, hidden);
        // A track that starts at frame 0 or at an edge has an obvious cause; scratch_ holds this
        // frame's tracked faces, which are outlined in red.
        if (number > 0 && Inside(face.box))
            Note("starts", face.track, number, name() + " starts inside the picture: a face missed before?",
                 Whole(before, scratch_, {}));
    }
    // A new best, by a clear margin: a face's best picture, not every flicker of the score.
    if (face.kind == FaceKind::Detected && face.detectionScore > t.best + 0.02f) {
        // best starts at -1, so a track's first detection always sets its best shot.
        t.best = face.detectionScore;
        t.bestShot = Faces("best " + Fixed(face.detectionScore, 2), number, face.box, before, hidden);
    }
    // Pictures and a finding are taken only on entering a gap, not for each of its frames. A track
    // keeps at most kGapShotsPerTrack gap pictures, yet every gap is noted, and a gap of 5 is
    // reported as 4 frames.
    const bool gap = stretch == Stretch::Filled;
    if (gap && !t.inGap) {
        if (t.gaps.size() < kGapShotsPerTrack) t.gaps.push_back(Faces("gap filled", number, face.box, before, hidden));
        Note("gap", face.track, number, name() + ": a gap of " + std::to_string(face.gap - 1) + " frames filled in",
             Whole(before, scratch_, {}));
    }
    t.inGap = gap;
    // Noted once per track, using the track's score; Write removes the finding if that score later
    // reaches kLowScore.
    if (!t.lowNoted && face.score < kLowScore) {
        t.lowNoted = true;
        Note("low", face.track, number, name() + " kept with a low score (" + Fixed(face.score, 2) + ")",
             Whole(before, scratch_, {}));
    }
}

// Called once the frame after a track's last appearance has arrived. previous_ and previousHidden_
// still hold that last frame, because they are copied whenever a frame has faces.
void HidingReport::Ended(int32_t id, Track& track, bool atEnd) {
    if (id < 0) return;
    // Add has not yet counted the current frame, so frames_ - 1 is the previous frame, where the
    // track was last seen.
    const int64_t frame = frames_ - 1;
    track.lastShot = Faces("last", frame, track.lastBox, previous_.view, previousHidden_.view);
    // atEnd is set at a scene cut or at the video's end, where a track's ending needs no look.
    if (!atEnd && Inside(track.lastBox))
        Note("ends", id, frame, "track " + std::to_string(id) + " ends inside the picture: a face missed after?",
             Whole(previous_.view, previousFaces_, {}));
}

void HidingReport::Add(const FrameWithFaces& frame, const I420View& hidden) {
    const I420View& before = frame.frame.picture;
    const int64_t number = frames_;
    // pts_ must grow for every frame so that Seconds can index it by frame number.
    pts_.push_back(frame.frame.pts);
    if (frame.cut) cuts_.push_back(number);
    // This frame's tracked faces; at the end they are swapped into previousFaces_ for the next
    // call.
    scratch_.assign(frame.tracked.begin(), frame.tracked.end());

    // Tracks seen in the frame before and not in this one ended there.
    for (const TrackedFace& was : previousFaces_) {
        if (was.track < 0) continue;
        const bool goesOn = std::any_of(scratch_.begin(), scratch_.end(),
                                        [&](const TrackedFace& f) { return f.track == was.track; });
        if (!goesOn) Ended(was.track, tracks_[was.track], frame.cut);
    }
    const size_t count = frame.faces.size();
    // The previous frame has fewer faces than the frames on both sides of it, for example counts
    // of 2, 1, 2. number >= 2 makes sure both neighbours exist.
    if (number >= 2 && counts_[1] < counts_[0] && counts_[1] < count)
        Note("fewer", -1, number - 1,
             std::to_string(counts_[1]) + " faces, " + std::to_string(counts_[0]) + " and " + std::to_string(count) +
                 " in the frames on either side",
             Whole(previous_.view, previousFaces_, {}));

    for (const TrackedFace& face : scratch_) Follow(face, number, before, hidden);
    // Dropped boxes are counted, kept for the timeline's "dropped" row, and noted once per frame,
    // with the first box's score in the text.
    if (!frame.dropped.empty()) {
        droppedCount_ += int64_t(frame.dropped.size());
        for (const TrackedFace& d : frame.dropped) droppedBoxes_.emplace_back(number, d.box);
        Note("dropped", -1, number,
             std::to_string(frame.dropped.size()) + " lone weak box" + (frame.dropped.size() == 1 ? "" : "es") +
                 " dropped (score " + Fixed(frame.dropped.front().detectionScore, 2) + "), in yellow",
             Whole(before, scratch_, frame.dropped));
    }
    // Sheet pictures come from the hidden frame, so the sheet shows what the run writes.
    if (number % sheetEvery_ == 0) {
        thumbnails_.Scale(hidden, {0, 0, hidden.width, hidden.height}, sheet_.view);
        sheetPictures_.emplace_back(number, thumbnails_.Jpeg(sheet_.view));
        // Example: every 125 frames, the 101st picture triggers a trim that keeps frames 0, 250,
        // ... 12500, which is 51 pictures, and then takes one every 250 frames.
        if (int64_t(sheetPictures_.size()) > kSheetPictures) {
            // A video longer than its description said: every other picture goes.
            std::erase_if(sheetPictures_, [&](const auto& p) { return p.first % (sheetEvery_ * 2) != 0; });
            sheetEvery_ *= 2;
        }
    }

    // This frame becomes the one before: kept at full size only while it may be wanted.
    if (count > 0 || counts_[1] > 0) {
        previous_.Resize(before.width, before.height);
        CopyPixels(before, previous_.view);
    }
    if (count > 0) {
        previousHidden_.Resize(hidden.width, hidden.height);
        CopyPixels(hidden, previousHidden_.view);
    }
    // The swap reuses both buffers; scratch_ is reassigned at the next Add.
    previousFaces_.swap(scratch_);
    // Shift the counts: the previous frame becomes the one before it.
    counts_[0] = counts_[1];
    counts_[1] = count;
    ++frames_;
}

// Must follow the last Add. Tracks still visible in the final frame end with atEnd set, so they
// get a last shot but no "ends" finding.
void HidingReport::Write(const std::string& path, int64_t facesHidden) {
    for (const TrackedFace& was : previousFaces_)
        if (was.track >= 0) Ended(was.track, tracks_[was.track], true);
    previousFaces_.clear();
    // A track whose score rose later is no weak track. A track that starts
    // or ends at a cut, with its hold before or after, came with the scene.
    const auto reach = int64_t(std::lround(FramesPerSecond(video_) * kCutReachSeconds));
    const auto cutWithin = [&](int64_t from, int64_t to) {
        return std::any_of(cuts_.begin(), cuts_.end(), [&](int64_t c) { return c >= from && c <= to; });
    };
    // A start is excused by a cut up to reach frames after it. An end is excused by a cut from
    // reach frames before it up to the next frame, the one where the track was gone. Findings of
    // type "low" always carry a real track id.
    std::erase_if(findings_, [&](const Finding& f) {
        return (f.why == "low" && tracks_[f.track].score >= kLowScore) ||
               (f.why == "starts" && cutWithin(f.frame, f.frame + reach)) ||
               (f.why == "ends" && cutWithin(f.frame - reach, f.frame + 1));
    });
    // The page goes to a partial path first and is published only once it is fully written and
    // flushed; the stream is closed by its scope before Publish.
    PartialOutput file(path);
    {
        std::ofstream out(file.partialPath(), std::ios::binary | std::ios::trunc);
        if (!out) throw Failure(path + ": cannot be written");
        out << Page(facesHidden);
        if (!out.flush()) throw Failure(path + ": write error");
    }
    file.Publish();
}

std::string HidingReport::Page(int64_t facesHidden) const {
    const auto at = [&](int64_t frame) { return "frame " + std::to_string(frame) + " (" + Fixed(Seconds(frame), 2) + " s)"; };
    // Counts the map entries that have seen a face, including the shared entry for untracked faces
    // when there is one.
    const size_t trackCount = size_t(std::count_if(tracks_.begin(), tracks_.end(), [](const auto& t) { return t.first >= 0; }));
    std::string h;
    // The policy allows only inline style and script and data: images, which is all the page uses,
    // since every picture is embedded.
    h += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
         "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n<title>Hiding report: " +
         Escape(facts_.input) + "</title>\n<style>" + kStyle + "</style></head><body>\n";
    h += "<h1>Hiding report</h1>\n<table class=\"facts\">\n";
    const auto fact = [&](const std::string& name, const std::string& value) {
        h += "<tr><td>" + Escape(name) + "</td><td>" + Escape(value) + "</td></tr>\n";
    };
    fact("input", facts_.input);
    // Duration is the last frame's time plus one frame's length, so 480 frames at 25 fps give
    // 19.20 s.
    fact("duration", Fixed(frames_ > 0 ? Seconds(frames_ - 1) + 1.0 / FramesPerSecond(video_) : 0.0, 2) + " s");
    fact("size", std::to_string(video_.width) + " x " + std::to_string(video_.height) + ", " +
                     Fixed(FramesPerSecond(video_), 3) + " frames a second");
    fact("frames", std::to_string(frames_));
    fact("tracks", std::to_string(trackCount));
    fact("faces hidden", std::to_string(facesHidden));
    fact("lone weak boxes dropped", std::to_string(droppedCount_));
    fact("scene cuts", std::to_string(cuts_.size()));
    for (const ReportSetting& s : facts_.settings) fact(s.name, s.value);
    h += "</table>\n";

    // The timeline: a row per track, frames left to right.
    constexpr double kLeft = 80, kWidth = 1000, kRow = 12;
    // The timeline is 1000 units wide whatever the length; the max avoids dividing by zero when no
    // frames were added.
    const double perFrame = kWidth / double(std::max<int64_t>(1, frames_));
    // One row per map entry plus the "dropped" row, and 16 more units for the time labels.
    const size_t rows = tracks_.size() + 1;
    const double height = double(rows) * kRow + 16;
    h += "<h2>Timeline</h2>\n<div class=\"legend\">";
    for (const Stretch s : {Stretch::Detected, Stretch::LowScore, Stretch::Filled, Stretch::Held, Stretch::Added})
        h += std::string("<span><svg width=\"12\" height=\"10\" class=\"tl\"><rect class=\"") + char(s) +
             "\" width=\"12\" height=\"10\"/></svg> " + StretchName(s) + "</span>";
    h += "<span><svg width=\"12\" height=\"10\" class=\"tl\"><line class=\"cut\" x1=\"6\" x2=\"6\" y1=\"0\" "
         "y2=\"10\"/></svg> scene cut</span><span><svg width=\"12\" height=\"10\" class=\"tl\"><rect class=\"x\" "
         "width=\"3\" height=\"10\"/></svg> box dropped</span></div>\n<p id=\"picked\">Hover over a track or click "
         "it.</p>\n";
    h += "<svg class=\"tl\" width=\"" + Fixed(kLeft + kWidth + 40, 0) + "\" height=\"" + Fixed(height, 0) + "\">\n";
    size_t row = 0;
    // The map iterates in id order, so the "no track" row, with a negative id, comes first.
    for (const auto& [id, t] : tracks_) {
        const double y = double(row++) * kRow;
        const std::string name = id >= 0 ? "track " + std::to_string(id) : "no track";
        const std::string span = "frames " + std::to_string(t.first) + " to " + std::to_string(t.last);
        h += "<g data-track=\"" + std::to_string(id) + "\" data-span=\"" + span + "\"><title>" + name + ", " + span +
             "</title><text x=\"0\" y=\"" + Fixed(y + 10, 0) + "\" font-size=\"10\">" + name + "</text>";
        // Example: with 480 frames perFrame is about 2.083, so a run from 10 to 12 starts at
        // x=100.8 and is 6.3 wide. A single frame would be under the 0.6 minimum only in very long
        // videos.
        for (const Run& r : t.runs)
            h += std::string("<rect class=\"") + char(r.stretch) + "\" x=\"" + Fixed(kLeft + double(r.from) * perFrame, 1) +
                 "\" y=\"" + Fixed(y + 1, 0) + "\" width=\"" +
                 Fixed(std::max(0.6, double(r.to - r.from + 1) * perFrame), 1) + "\" height=\"" + Fixed(kRow - 2, 0) +
                 "\"><title>" + name + ": frames " + std::to_string(r.from) + " to " + std::to_string(r.to) + ", " +
                 StretchName(r.stretch) + "</title></rect>";
        h += "</g>\n";
    }
    const double dropY = double(row) * kRow;
    h += "<text x=\"0\" y=\"" + Fixed(dropY + 10, 0) + "\" font-size=\"10\">dropped</text>";
    for (const auto& [frame, box] : droppedBoxes_)
        h += "<rect class=\"x\" x=\"" + Fixed(kLeft + double(frame) * perFrame, 1) + "\" y=\"" + Fixed(dropY + 1, 0) +
             "\" width=\"2\" height=\"" + Fixed(kRow - 2, 0) + "\"><title>box dropped at frame " +
             std::to_string(frame) + "</title></rect>";
    // Cut lines cross every row, down to the top of the time labels.
    for (const int64_t cut : cuts_)
        h += "<line class=\"cut\" x1=\"" + Fixed(kLeft + double(cut) * perFrame, 1) + "\" x2=\"" +
             Fixed(kLeft + double(cut) * perFrame, 1) + "\" y1=\"0\" y2=\"" + Fixed(height - 14, 0) +
             "\"><title>scene cut at frame " + std::to_string(cut) + "</title></line>";
    // Eleven labels at tenths of the frames; the last sits at the right edge and shows the time of
    // the final frame, since frames_ itself is one past the end.
    for (int i = 0; i <= 10; ++i) {
        const int64_t frame = frames_ * i / 10;
        h += "<text x=\"" + Fixed(kLeft + double(frame) * perFrame, 0) + "\" y=\"" + Fixed(height - 2, 0) +
             "\" font-size=\"9\">" + Fixed(Seconds(std::min(frame, std::max<int64_t>(0, frames_ - 1))), 1) + "s</text>";
    }
    h += "</svg>\n";

    // The frames to look at first, by kind.
    h += "<h2>Look here first</h2>\n";
    // This order sets the order of the sections; within a kind, findings keep the order in which
    // they were noted.
    const std::pair<const char*, const char*> kinds[] = {
        {"starts", "Tracks starting inside the picture"}, {"ends", "Tracks ending inside the picture"},
        {"low", "Tracks kept with a low score"},          {"dropped", "Boxes dropped"},
        {"gap", "Gaps filled"},                           {"fewer", "Frames with fewer faces than their neighbours"}};
    bool any = false;
    for (const auto& [why, title] : kinds) {
        std::vector<const Finding*> found;
        for (const Finding& f : findings_)
            if (f.why == why) found.push_back(&f);
        if (found.empty()) continue;
        any = true;
        h += std::string("<h3>") + title + " (" + std::to_string(found.size()) + ")</h3>\n";
        // The first kFindingsShown findings of a kind get pictures; the rest are listed only by
        // frame number.
        for (size_t i = 0; i < found.size() && i < kFindingsShown; ++i) {
            const Finding& f = *found[i];
            h += "<figure class=\"look\" data-why=\"" + f.why + "\" data-frame=\"" + std::to_string(f.frame) +
                 "\" data-track=\"" + std::to_string(f.track) + "\">" + Image(f.jpeg, at(f.frame)) + "<figcaption>" +
                 Escape(at(f.frame)) + "<br>" + Escape(f.text) + "</figcaption></figure>\n";
        }
        if (found.size() > kFindingsShown)
            h += "<p>and " + std::to_string(found.size() - kFindingsShown) + " more, at frames";
        for (size_t i = kFindingsShown; i < found.size(); ++i) h.append(" ").append(std::to_string(found[i]->frame));
        if (found.size() > kFindingsShown) h += "</p>\n";
    }
    if (!any) h += "<p>Nothing stands out.</p>\n";

    // Every track's face before and after hiding.
    h += "<h2>Tracks</h2>\n";
    // The budget is shared by all tracks in id order. Once it is spent, every later track with a
    // picture shows the notice in place of its pictures.
    size_t trackPictureBytes = 0;
    for (const auto& [id, t] : tracks_) {
        if (id < 0) continue;
        h += "<div class=\"track\" id=\"track-" + std::to_string(id) + "\"><b>track " + std::to_string(id) +
             "</b>: frames " + std::to_string(t.first) + " to " + std::to_string(t.last) + " (" +
             Fixed(Seconds(t.first), 2) + " to " + Fixed(Seconds(t.last), 2) + " s), score " + Fixed(t.score, 2) +
             "<br>\n";
        // Shots in the order first, best, gaps, last. A shot never taken, such as best for a track
        // with no detection, has no bytes and is skipped.
        std::vector<const Shot*> shots{&t.firstShot, &t.bestShot};
        for (const Shot& g : t.gaps) shots.push_back(&g);
        shots.push_back(&t.lastShot);
        for (const Shot* s : shots) {
            if (s->before.empty()) continue;
            trackPictureBytes += s->before.size() + s->after.size();
            if (trackPictureBytes > kTrackPictureBytes) {
                h += "<span class=\"none\">pictures left out: the page's share for faces is used</span>";
                break;
            }
            h += "<figure><div class=\"pair\">" + Image(s->before, "before") + Image(s->after, "after") +
                 "</div><figcaption>" + Escape(s->label) + ", frame " + std::to_string(s->frame) +
                 "</figcaption></figure>";
        }
        h += "</div>\n";
    }
    // tracks_ only stays empty when no frame had any tracked face.
    if (tracks_.empty()) h += "<p>No faces.</p>\n";

    h += "<h2>The hidden video</h2>\n";
    // Pictures are in frame order, with any trimming already done in Add.
    for (const auto& [frame, jpeg] : sheetPictures_)
        h += "<figure>" + Image(jpeg, at(frame)) + "<figcaption>" + Escape(at(frame)) + "</figcaption></figure>\n";
    h += std::string("<script>") + kScript + "</script>\n</body></html>\n";
    return h;
}

}  // namespace fmhost
