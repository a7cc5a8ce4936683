#include "faces/face_tracker.h"

#include <algorithm>
#include <cmath>

namespace fmhost {
namespace {

struct Track {
    std::vector<int64_t> frames;  // where it was detected, increasing
    std::vector<FaceRect> boxes;  // what was detected there
    float bestScore = 0.0f;
};

float Overlap(const FaceRect& a, const FaceRect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    const float inter = std::max(0.0f, x1 - x0) * std::max(0.0f, y1 - y0);
    const float both = a.width * a.height + b.width * b.height - inter;
    return both > 0.0f ? inter / both : 0.0f;
}

FaceRect Lerp(const FaceRect& a, const FaceRect& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
            a.height + (b.height - a.height) * t};
}

// Where the track's face should be at `frame`, moving on as it last moved.
FaceRect Predict(const Track& track, int64_t frame) {
    const size_t n = track.frames.size();
    const FaceRect& last = track.boxes[n - 1];
    if (n < 2) return last;
    const float span = float(track.frames[n - 1] - track.frames[n - 2]);
    const float ahead = float(frame - track.frames[n - 1]) / span;
    return Lerp(track.boxes[n - 2], last, 1.0f + ahead);
}

// How well a detection fits a predicted box; negative when it does not link.
float Fit(const FaceRect& predicted, const FaceRect& found, float linkOverlap) {
    const float overlap = Overlap(predicted, found);
    if (overlap >= linkOverlap) return 1.0f + overlap;
    const float dx = (predicted.x + predicted.width / 2) - (found.x + found.width / 2);
    const float dy = (predicted.y + predicted.height / 2) - (found.y + found.height / 2);
    const float reach = std::max(predicted.width, predicted.height) / 2;
    const float distance = std::hypot(dx, dy);
    return distance < reach ? 1.0f - distance / reach : -1.0f;
}

std::vector<Track> LinkTracks(const std::vector<std::vector<Detection>>& detections, const TrackerOptions& options) {
    std::vector<Track> tracks;
    std::vector<size_t> open;  // tracks that may still take a detection
    for (size_t f = 0; f < detections.size(); ++f) {
        const int64_t frame = int64_t(f);
        std::erase_if(open, [&](size_t t) { return frame - tracks[t].frames.back() > options.maxGap + 1; });
        // Every pairing that links, best first; each track and detection used once.
        struct Pair {
            float fit;
            size_t track, detection;
        };
        std::vector<Pair> pairs;
        for (size_t t : open) {
            const FaceRect predicted = Predict(tracks[t], frame);
            for (size_t d = 0; d < detections[f].size(); ++d)
                if (const float fit = Fit(predicted, detections[f][d].box, options.linkOverlap); fit >= 0.0f)
                    pairs.push_back({fit, t, d});
        }
        std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.fit > b.fit; });
        std::vector<bool> taken(detections[f].size(), false);
        std::vector<size_t> fed;
        for (const Pair& p : pairs) {
            if (taken[p.detection] || std::find(fed.begin(), fed.end(), p.track) != fed.end()) continue;
            taken[p.detection] = true;
            fed.push_back(p.track);
            Track& track = tracks[p.track];
            track.frames.push_back(frame);
            track.boxes.push_back(detections[f][p.detection].box);
            track.bestScore = std::max(track.bestScore, detections[f][p.detection].score);
        }
        for (size_t d = 0; d < detections[f].size(); ++d) {
            if (taken[d]) continue;
            tracks.push_back({{frame}, {detections[f][d].box}, detections[f][d].score});
            open.push_back(tracks.size() - 1);
        }
    }
    return tracks;
}

// Each detection's box averaged with up to `reach` neighbours on each side.
std::vector<FaceRect> Smoothed(const std::vector<FaceRect>& boxes, int32_t reach) {
    std::vector<FaceRect> out(boxes.size());
    const auto n = int64_t(boxes.size());
    for (int64_t i = 0; i < n; ++i) {
        const int64_t from = std::max<int64_t>(0, i - reach), to = std::min<int64_t>(n - 1, i + reach);
        FaceRect sum{0, 0, 0, 0};
        for (int64_t j = from; j <= to; ++j) {
            sum.x += boxes[size_t(j)].x;
            sum.y += boxes[size_t(j)].y;
            sum.width += boxes[size_t(j)].width;
            sum.height += boxes[size_t(j)].height;
        }
        const float count = float(to - from + 1);
        out[size_t(i)] = {sum.x / count, sum.y / count, sum.width / count, sum.height / count};
    }
    return out;
}

}  // namespace

TrackerOptions TrackerOptions::ForFrameRate(double framesPerSecond) {
    TrackerOptions options;
    if (std::isfinite(framesPerSecond) && framesPerSecond > 0.0) {
        options.maxGap = std::max(1, int32_t(std::lround(framesPerSecond * 0.5)));
        options.hold = std::max(1, int32_t(std::lround(framesPerSecond * 0.25)));
    }
    return options;
}

std::vector<std::vector<TrackedFace>> TrackFaces(const std::vector<std::vector<Detection>>& detections,
                                                 const TrackerOptions& options) {
    std::vector<std::vector<TrackedFace>> faces(detections.size());
    const auto frameCount = int64_t(detections.size());
    int32_t id = 0;
    for (const Track& track : LinkTracks(detections, options)) {
        if (track.frames.size() == 1 && track.bestScore < options.blipScore) continue;
        const std::vector<FaceRect> boxes = Smoothed(track.boxes, options.smoothing);
        const auto put = [&](int64_t frame, const FaceRect& box) {
            if (frame >= 0 && frame < frameCount) faces[size_t(frame)].push_back({box, track.bestScore, id});
        };
        for (int64_t f = track.frames.front() - options.hold; f < track.frames.front(); ++f) put(f, boxes.front());
        for (size_t i = 0; i < boxes.size(); ++i) {
            put(track.frames[i], boxes[i]);
            if (i + 1 == boxes.size()) break;
            const int64_t from = track.frames[i], to = track.frames[i + 1];
            for (int64_t f = from + 1; f < to; ++f) put(f, Lerp(boxes[i], boxes[i + 1], float(f - from) / float(to - from)));
        }
        for (int64_t f = track.frames.back() + 1; f <= track.frames.back() + options.hold; ++f) put(f, boxes.back());
        ++id;
    }
    return faces;
}

}  // namespace fmhost
