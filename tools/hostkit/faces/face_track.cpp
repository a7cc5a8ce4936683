#include "faces/face_track.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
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
    const bool inRange = std::all_of(v.begin(), v.end(), [](double c) { return std::abs(c) <= kMaxCoordinate; });
    return inRange && v[2] > 0.0 && v[3] > 0.0;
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
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (text.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        track.ParseLine(text, lineNumber, warn);
    }
    if (in.bad()) {
        throw Failure(path + ": read error after line " + std::to_string(lineNumber));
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
    const auto frameIt = line.find("frame");
    if (frameIt == line.end() || !frameIt->is_number_integer() || frameIt->get<int64_t>() < 0) {
        throw Failure(where + "\"frame\" must be a whole number from 0 up");
    }
    const int64_t frame = frameIt->get<int64_t>();
    if (frame <= lastFrame_) {
        throw Failure(where + "frame " + std::to_string(frame) + " is out of order (after frame " +
                      std::to_string(lastFrame_) + ")");
    }
    lastFrame_ = frame;
    const auto facesIt = line.find("faces");
    if (facesIt == line.end() || !facesIt->is_array()) {
        throw Failure(where + "\"faces\" must be an array of [x, y, w, h]");
    }
    const size_t begin = rects_.size();
    size_t index = 0;
    for (const json& face : *facesIt) {
        const std::string which = "face " + std::to_string(index++);
        if (!face.is_array() || face.size() != 4 ||
            !std::all_of(face.begin(), face.end(), [](const json& v) { return v.is_number(); })) {
            throw Failure(where + which + " is not [x, y, w, h] with four numbers");
        }
        const std::array<double, 4> v{face[0].get<double>(), face[1].get<double>(), face[2].get<double>(),
                                      face[3].get<double>()};
        if (!IsUsableFace(v)) {
            warn(where + which + " of frame " + std::to_string(frame) + " has no positive size in range; skipped");
            continue;
        }
        rects_.push_back({static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                          static_cast<float>(v[3])});
    }
    if (rects_.size() > begin) {
        frames_.push_back({frame, begin, rects_.size() - begin, lineNumber});
    }
}

std::span<const FaceRect> FaceTrack::FacesOf(int64_t frame) {
    while (cursor_ < frames_.size() && frames_[cursor_].frame < frame) {
        ++cursor_;
    }
    if (cursor_ == frames_.size() || frames_[cursor_].frame != frame) {
        return {};
    }
    const FrameFaces& entry = frames_[cursor_];
    return std::span<const FaceRect>(rects_).subspan(entry.begin, entry.count);
}

void FaceTrack::CheckWithin(int64_t frameCount) const {
    if (frames_.empty() || frames_.back().frame < frameCount) {
        return;
    }
    const auto beyond = std::find_if(frames_.begin(), frames_.end(),
                                     [&](const FrameFaces& f) { return f.frame >= frameCount; });
    throw Failure(name_ + ":" + std::to_string(beyond->line) + ": frame " + std::to_string(beyond->frame) +
                  " is beyond the video, which has " + std::to_string(frameCount) + " frames");
}

}  // namespace fmhost
