#include "faces/face_tracker.h"

#include <algorithm>
#include <array>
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

// A track's boxes with the detector's jitter taken out: each detection's box
// is where a straight line fitted through it and up to `reach` neighbours on
// each side (by least squares, over their frame numbers) passes, so steady
// motion is followed without lag, to the ends of the track. `velocity` gets
// the same lines' slopes, per frame.
std::vector<FaceRect> Smoothed(const Track& track, int32_t reach, std::vector<FaceRect>& velocity) {
    const auto n = int64_t(track.boxes.size());
    std::vector<FaceRect> out(static_cast<size_t>(n));
    velocity.assign(size_t(n), FaceRect{0, 0, 0, 0});
    for (int64_t i = 0; i < n; ++i) {
        const int64_t from = std::max<int64_t>(0, i - reach), to = std::min<int64_t>(n - 1, i + reach);
        double st = 0, stt = 0;
        std::array<double, 4> sv{}, stv{};
        for (int64_t j = from; j <= to; ++j) {
            const double t = double(track.frames[size_t(j)] - track.frames[size_t(i)]);
            const FaceRect& b = track.boxes[size_t(j)];
            const std::array<double, 4> v{b.x, b.y, b.width, b.height};
            st += t, stt += t * t;
            for (size_t k = 0; k < 4; ++k) sv[k] += v[k], stv[k] += t * v[k];
        }
        const double count = double(to - from + 1), spread = count * stt - st * st;
        std::array<float, 4> at{}, slope{};
        for (size_t k = 0; k < 4; ++k) {
            const double b = spread > 0 ? (count * stv[k] - st * sv[k]) / spread : 0.0;
            at[k] = float((sv[k] - b * st) / count);
            slope[k] = float(b);
        }
        out[size_t(i)] = {at[0], at[1], at[2], at[3]};
        velocity[size_t(i)] = {slope[0], slope[1], slope[2], slope[3]};
    }
    return out;
}

// A box moved on by `frames` frames at `velocity`, its size kept.
FaceRect Moved(const FaceRect& box, const FaceRect& velocity, float frames) {
    return {box.x + velocity.x * frames, box.y + velocity.y * frames, box.width, box.height};
}

}  // namespace

TrackerOptions TrackerOptions::ForFrameRate(double framesPerSecond, double maxGapSeconds, double holdSeconds) {
    const double fps = std::isfinite(framesPerSecond) && framesPerSecond > 0.0 ? framesPerSecond : 25.0;
    // Past a million frames a gap or hold is as good as endless.
    const auto frames = [fps](double seconds) {
        const double count = fps * seconds;
        return count >= 0.0 ? int32_t(std::lround(std::min(count, 1.0e6))) : 0;
    };
    TrackerOptions options;
    options.maxGap = std::max(1, frames(maxGapSeconds));
    options.hold = frames(holdSeconds);
    return options;
}

std::vector<std::vector<TrackedFace>> TrackFaces(const std::vector<std::vector<Detection>>& detections,
                                                 const TrackerOptions& options) {
    std::vector<std::vector<TrackedFace>> faces(detections.size());
    const auto frameCount = int64_t(detections.size());
    int32_t id = 0;
    for (const Track& track : LinkTracks(detections, options)) {
        if (track.frames.size() == 1 && track.bestScore < options.blipScore) continue;
        std::vector<FaceRect> velocity;
        const std::vector<FaceRect> boxes = Smoothed(track, options.smoothing, velocity);
        const auto put = [&](int64_t frame, const FaceRect& box) {
            if (frame >= 0 && frame < frameCount) faces[size_t(frame)].push_back({box, track.bestScore, id});
        };
        // Held on either side, moving as the face moved there: a face leaving
        // the frame goes on leaving after the detector lost it.
        const int64_t first = track.frames.front(), last = track.frames.back();
        for (int64_t f = first - options.hold; f < first; ++f) put(f, Moved(boxes.front(), velocity.front(), float(f - first)));
        for (size_t i = 0; i < boxes.size(); ++i) {
            put(track.frames[i], boxes[i]);
            if (i + 1 == boxes.size()) break;
            const int64_t from = track.frames[i], to = track.frames[i + 1];
            for (int64_t f = from + 1; f < to; ++f) put(f, Lerp(boxes[i], boxes[i + 1], float(f - from) / float(to - from)));
        }
        for (int64_t f = last + 1; f <= last + options.hold; ++f) put(f, Moved(boxes.back(), velocity.back(), float(f - last)));
        ++id;
    }
    return faces;
}

}  // namespace fmhost
