/*
 * Loads a faces file of JSON lines and serves its boxes frame by frame. A line is a frame with its
 * faces (optional track numbers and scores beside them), an "add" box moved linearly over a frame
 * range, or a "drop_track". Load passes each line to ParseLine, which fills frames_, faces_,
 * added_ and dropped_, then removes dropped tracks and counts the faces. FacesOf must then be
 * called with frame numbers that never go down, because its cursor only moves forward. CheckWithin
 * rejects boxes beyond the video's frame count.
 */
#include "faces/face_track.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host_error.h"

namespace fmhost {
namespace {

using nlohmann::json;

// nlohmann's messages start with an internal tag and count lines within the
// one line we handed it: keep only the column and the reason.
std::string DescribeParseError(const json::parse_error& error) {
    std::string text = error.what();
    // Everything from "syntax error" on is kept; a message without it is kept whole.
    const size_t reason = text.find("syntax error");
    if (reason != std::string::npos) {
        text = text.substr(reason);
    }
    return "bad JSON at column " + std::to_string(error.byte) + ": " + text;
}

// Pixel coordinates far beyond any frame are as meaningless as infinities, and
// a double that large has no float to become.
constexpr double kMaxCoordinate = 1e7;

bool IsUsableFace(const std::array<double, 4>& v) {
    // NaN fails the comparison, so it is rejected as out of range; x and y may be negative, but
    // width and height must be positive.
    const bool inRange = std::all_of(v.begin(), v.end(), [](double c) { return std::abs(c) <= kMaxCoordinate; });
    return inRange && v[2] > 0.0 && v[3] > 0.0;
}

bool IsBox(const json& face) {
    return face.is_array() && face.size() == 4 &&
           std::all_of(face.begin(), face.end(), [](const json& v) { return v.is_number(); });
}

std::array<double, 4> BoxValues(const json& face) {
    return {face[0].get<double>(), face[1].get<double>(), face[2].get<double>(), face[3].get<double>()};
}

FaceRect ToRect(const std::array<double, 4>& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])};
}

// An optional array beside "faces", one entry per face, each passing `valid`.
const json* Beside(const json& line, const char* key, size_t faces, bool (*valid)(const json&),
                   const std::string& where, const char* what) {
    const auto it = line.find(key);
    // Returns null when the key is absent. Otherwise the count must equal every face on the line,
    // including ones later skipped as unusable, so entry i always belongs to face i.
    if (it == line.end()) return nullptr;
    if (!it->is_array() || it->size() != faces || !std::all_of(it->begin(), it->end(), valid))
        throw Failure(where + "\"" + key + "\" must be an array of " + what + ", one for each face");
    return &*it;
}

bool IsTrackId(const json& v) {
    // -1 means no track, the same default ParseLine uses; the upper bound lets get<int32_t> hold
    // the value without loss.
    return v.is_number_integer() && v.get<int64_t>() >= -1 && v.get<int64_t>() <= INT32_MAX;
}
bool IsScore(const json& v) { return v.is_number() && std::abs(v.get<double>()) <= kMaxCoordinate; }

int64_t FrameNumber(const json& line, const char* key, const std::string& where) {
    const auto it = line.find(key);
    if (it == line.end() || !it->is_number_integer() || it->get<int64_t>() < 0)
        throw Failure(where + "\"" + key + "\" must be a whole number from 0 up");
    return it->get<int64_t>();
}

std::array<double, 4> UsableBox(const json& face, const std::string& where, const char* key) {
    if (!IsBox(face)) throw Failure(where + "\"" + key + "\" is not [x, y, w, h] with four numbers");
    const std::array<double, 4> v = BoxValues(face);
    if (!IsUsableFace(v)) throw Failure(where + "\"" + key + "\" has no positive size in range");
    return v;
}

}  // namespace

FaceTrack FaceTrack::Load(const std::string& path, const WarningSink& warn) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(path + ": cannot open faces file: " + std::strerror(errno));
    }
    FaceTrack track;
    track.name_ = path;
    std::string text;
    int64_t lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        // Lines ending in CRLF are read as if they ended in LF.
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        // Blank and whitespace-only lines are skipped but still counted, so later messages name
        // the right line.
        if (text.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        track.ParseLine(text, lineNumber, warn);
    }
    // bad() marks a real read failure, unlike the end of file that stops getline.
    if (in.bad()) {
        throw Failure(path + ": read error after line " + std::to_string(lineNumber));
    }
    if (!track.dropped_.empty()) track.DropTracks(warn);
    track.faceCount_ = track.faces_.size();
    for (const Added& a : track.added_) {
        // An added range covers last - first + 1 frames, for example from 10 to 12 gives 3. The
        // min keeps the + 1 from overflowing, and the next line saturates the total at SIZE_MAX.
        const auto frames = static_cast<size_t>(std::min<int64_t>(a.last - a.first, INT64_MAX - 1) + 1);
        track.faceCount_ = frames > SIZE_MAX - track.faceCount_ ? SIZE_MAX : track.faceCount_ + frames;
    }
    return track;
}

void FaceTrack::ParseLine(const std::string& text, int64_t lineNumber, const WarningSink& warn) {
    const std::string where = name_ + ":" + std::to_string(lineNumber) + ": ";
    json line;
    try {
        line = json::parse(text);
    } catch (const json::parse_error& error) {
        throw Failure(where + DescribeParseError(error));
    } catch (const json::out_of_range&) {
        // The parser's own text names neither the file nor the line.
        throw Failure(where + "a number is out of range");
    }
    if (!line.is_object()) {
        throw Failure(where + "expected an object like {\"frame\": 0, \"faces\": [[x, y, w, h]]}");
    }
    // A "drop_track" line uses nothing else on it; the drop is applied only after the whole file
    // is read, so it also removes faces listed on earlier lines.
    if (const auto drop = line.find("drop_track"); drop != line.end()) {
        if (!drop->is_number_integer() || drop->get<int64_t>() < 0 || drop->get<int64_t>() > INT32_MAX)
            throw Failure(where + "\"drop_track\" must be a track number from 0 up");
        dropped_.push_back(drop->get<int32_t>());
        return;
    }
    if (const auto add = line.find("add"); add != line.end()) {
        const FaceRect box = ToRect(UsableBox(*add, where, "add"));
        const int64_t first = FrameNumber(line, "from", where), last = FrameNumber(line, "to", where);
        if (last < first) throw Failure(where + "\"to\" comes before \"from\"");
        const auto end = line.find("end");
        // Without "end" the added box stays where it starts across the whole range.
        added_.push_back({box, end == line.end() ? box : ToRect(UsableBox(*end, where, "end")), first, last, lineNumber});
        return;
    }
    const auto frameIt = line.find("frame");
    if (frameIt == line.end() || !frameIt->is_number_integer() || frameIt->get<int64_t>() < 0) {
        throw Failure(where + "\"frame\" must be a whole number from 0 up");
    }
    const int64_t frame = frameIt->get<int64_t>();
    // Each frame must be above the last frame line's number, so a repeated frame fails as well as
    // an earlier one; this keeps frames_ sorted for FacesOf and CheckWithin.
    if (frame <= lastFrame_) {
        throw Failure(where + "frame " + std::to_string(frame) + " is out of order (after frame " +
                      std::to_string(lastFrame_) + ")");
    }
    lastFrame_ = frame;
    const auto facesIt = line.find("faces");
    if (facesIt == line.end() || !facesIt->is_array()) {
        throw Failure(where + "\"faces\" must be an array of [x, y, w, h]");
    }
    const json* tracks = Beside(line, "tracks", facesIt->size(), IsTrackId, where, "track numbers");
    const json* scores = Beside(line, "scores", facesIt->size(), IsScore, where, "numbers");
    const size_t begin = faces_.size();
    for (size_t index = 0; index < facesIt->size(); ++index) {
        const json& face = (*facesIt)[index];
        const std::string which = "face " + std::to_string(index);
        // A malformed face stops the load, while a well-formed face without a usable size below is
        // only warned about and skipped.
        if (!IsBox(face)) {
            throw Failure(where + which + " is not [x, y, w, h] with four numbers");
        }
        const std::array<double, 4> v = BoxValues(face);
        if (!IsUsableFace(v)) {
            warn(where + which + " of frame " + std::to_string(frame) + " has no positive size in range; skipped");
            continue;
        }
        TrackedFace kept{ToRect(v)};
        kept.track = tracks ? (*tracks)[index].get<int32_t>() : -1;
        kept.score = scores ? (*scores)[index].get<float>() : 0.0f;
        faces_.push_back(kept);
    }
    // A frame whose faces were all skipped gets no entry.
    if (faces_.size() > begin) {
        frames_.push_back({frame, begin, faces_.size() - begin, lineNumber});
    }
}

// Takes the faces of the dropped tracks out, and the frames left without a face.
void FaceTrack::DropTracks(const WarningSink& warn) {
    // Sorting and removing duplicates lets lower_bound find tracks and gives one warning per
    // unused track number.
    std::sort(dropped_.begin(), dropped_.end());
    dropped_.erase(std::unique(dropped_.begin(), dropped_.end()), dropped_.end());
    std::vector<bool> used(dropped_.size(), false);
    size_t facesKept = 0, framesKept = 0;
    for (const FrameFaces& f : frames_) {
        const size_t begin = facesKept;
        // Faces are compacted in place: facesKept never passes i, so the write goes only to a
        // position already read. Faces with track -1 are never dropped, since every dropped number
        // is 0 or more.
        for (size_t i = f.begin; i < f.begin + f.count; ++i) {
            const auto hit = std::lower_bound(dropped_.begin(), dropped_.end(), faces_[i].track);
            if (hit != dropped_.end() && *hit == faces_[i].track) {
                used[size_t(hit - dropped_.begin())] = true;
                continue;
            }
            faces_[facesKept++] = faces_[i];
        }
        // A frame left with no faces disappears; the kept ones get new begin offsets into the
        // compacted faces_.
        if (facesKept > begin) frames_[framesKept++] = {f.frame, begin, facesKept - begin, f.line};
    }
    faces_.resize(facesKept);
    frames_.resize(framesKept);
    for (size_t i = 0; i < dropped_.size(); ++i)
        if (!used[i]) warn(name_ + ": \"drop_track\": no face of track " + std::to_string(dropped_[i]) + " in the file");
}

std::span<const FaceRect> FaceTrack::FacesOf(int64_t frame) {
    // Entries before `frame` are passed for good; a later call for an earlier frame finds no file
    // faces, only added ones.
    while (cursor_ < frames_.size() && frames_[cursor_].frame < frame) {
        ++cursor_;
    }
    current_.clear();
    currentTracked_.clear();
    if (cursor_ < frames_.size() && frames_[cursor_].frame == frame) {
        const FrameFaces& entry = frames_[cursor_];
        currentTracked_.assign(faces_.begin() + std::ptrdiff_t(entry.begin),
                               faces_.begin() + std::ptrdiff_t(entry.begin + entry.count));
    }
    for (const Added& a : added_) {
        if (frame < a.first || frame > a.last) continue;
        // t runs from 0 at "from" to 1 at "to": from 10 to 20, frame 15 gives 0.5, halfway between
        // the boxes. A one-frame range uses t = 0.
        const float t = a.last > a.first ? float(double(frame - a.first) / double(a.last - a.first)) : 0.0f;
        const FaceRect box{a.from.x + (a.to.x - a.from.x) * t, a.from.y + (a.to.y - a.from.y) * t,
                           a.from.width + (a.to.width - a.from.width) * t,
                           a.from.height + (a.to.height - a.from.height) * t};
        // Added faces carry score 0 and no track.
        currentTracked_.push_back({box, 0.0f, -1, FaceKind::Added});
    }
    for (const TrackedFace& face : currentTracked_) current_.push_back(face.box);
    return current_;
}

void FaceTrack::CheckWithin(int64_t frameCount) const {
    // Added ranges are checked first, so their line is named before any frame line's.
    for (const Added& a : added_)
        if (a.last >= frameCount)
            throw Failure(name_ + ":" + std::to_string(a.line) + ": added box reaches frame " + std::to_string(a.last) +
                          ", beyond the video, which has " + std::to_string(frameCount) + " frames");
    // frames_ is sorted ascending, so the last entry alone decides whether any frame lies beyond;
    // the search after it only finds the first such line to name.
    if (frames_.empty() || frames_.back().frame < frameCount) {
        return;
    }
    const auto beyond = std::find_if(frames_.begin(), frames_.end(),
                                     [&](const FrameFaces& f) { return f.frame >= frameCount; });
    throw Failure(name_ + ":" + std::to_string(beyond->line) + ": frame " + std::to_string(beyond->frame) +
                  " is beyond the video, which has " + std::to_string(frameCount) + " frames");
}

}  // namespace fmhost
