#include "faces/face_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fmhost {
namespace {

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

// How well a detection fits a predicted box; negative when it does not link.
// `reach` is how far, in box sizes, its centre may lie from the predicted
// one; a detection of another size is another face.
float Fit(const FaceRect& predicted, const FaceRect& found, float linkOverlap, float reach) {
    const float overlap = Overlap(predicted, found);
    if (overlap >= linkOverlap) return 1.0f + overlap;
    const float ratio = found.height / predicted.height;
    if (!(ratio > 0.67f && ratio < 1.5f)) return -1.0f;
    const float dx = (predicted.x + predicted.width / 2) - (found.x + found.width / 2);
    const float dy = (predicted.y + predicted.height / 2) - (found.y + found.height / 2);
    const float limit = std::max(predicted.width, predicted.height) * reach;
    const float distance = std::hypot(dx, dy);
    return distance < limit ? 1.0f - distance / limit : -1.0f;
}

// A box moved on by `frames` frames at `velocity`, its size kept.
FaceRect Moved(const FaceRect& box, const FaceRect& velocity, float frames) {
    return {box.x + velocity.x * frames, box.y + velocity.y * frames, box.width, box.height};
}

// A track's box at its `i`th kept detection with the detector's jitter taken
// out: where a straight line fitted (least squares over frame numbers)
// through it and up to `reach` neighbours on each side passes, so steady
// motion is followed without lag to the ends of the track; `velocity` gets
// the line's slope per frame. The neighbours before it must still be kept.
template <typename Entries>
FaceRect Smoothed(const Entries& seen, size_t i, int32_t reach, FaceRect& velocity) {
    const size_t from = i >= size_t(reach) ? i - size_t(reach) : 0, to = std::min(seen.size() - 1, i + size_t(reach));
    double st = 0, stt = 0;
    std::array<double, 4> sv{}, stv{};
    for (size_t j = from; j <= to; ++j) {
        const double t = double(seen[j].frame - seen[i].frame);
        const FaceRect& b = seen[j].box;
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
    velocity = {slope[0], slope[1], slope[2], slope[3]};
    return {at[0], at[1], at[2], at[3]};
}

// Frames over which a track's motion is measured to predict where it goes.
constexpr int64_t kBaseline = 4;

// Frames before the newest that a track starting in it may still reach
// while it is searched for backwards, or, without a search, that a track
// starting in the next frame shows in.
int64_t SearchReach(const TrackerOptions& options) {
    return int64_t(options.hold) + (options.searchBack > 0 ? int64_t(options.searchBack) + 1 : 0);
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
    options.searchBack = std::max(0, options.hold - 1);
    return options;
}

// A frame's faces depend on detections up to: a gap's far side and the
// detections its box is fitted through beyond it, each at most a gap apart;
// whether a track starting within the hold and the search back survives its
// first gap.
int32_t TrackerOptions::Lookahead() const {
    const int64_t span = int64_t(maxGap) + 1, before = int64_t(hold) + searchBack;
    const int64_t weak = before + int64_t(std::max(1, weakDetections) - 1) * span;
    return int32_t(std::min<int64_t>(INT32_MAX, std::max({before + span, (int64_t(smoothing) + 1) * span, weak})));
}

bool FaceTracker::NextSettled() const {
    if (taken_ >= added_) return false;
    if (finished_) return true;
    // A track still to start shows from `hold` frames before its first
    // detection, or before where a search back finds it; so may a track of
    // the newest frame, while its search may be under way.
    if (taken_ + SearchReach(options_) >= added_) return false;
    return std::all_of(tracks_.begin(), tracks_.end(), [&](const Track& t) { return Settles(t, taken_); });
}

// Whether nothing a later detection could add to `track` changes its box at `frame`.
bool FaceTracker::Settles(const Track& track, int64_t frame) const {
    if (!Open(track, added_) || frame < track.first - options_.hold) return true;
    // A weak track may yet be dropped, or kept by the next detections.
    if (!Shown(track)) return false;
    const auto& seen = track.seen;
    const auto reach = size_t(options_.smoothing);
    if (frame < track.first) return seen.size() > reach;
    const auto after = std::upper_bound(seen.begin(), seen.end(), frame,
                                        [](int64_t f, const Entry& e) { return f < e.frame; });
    // After the last detection so far the frame is a gap or a hold, which a
    // later detection decides; else its box is fitted through detections
    // up to `reach` past the next one.
    if (after == seen.end()) return false;
    const auto next = size_t(after - seen.begin());
    const size_t needed = (seen[next - 1].frame == frame ? next - 1 : next) + reach;
    return needed < seen.size();
}

bool FaceTracker::Open(const Track& track, int64_t frame) const {
    return frame - track.seen.back().frame <= int64_t(options_.maxGap) + 1;
}

bool FaceTracker::Shown(const Track& track) const {
    if (track.bestScore >= options_.blipScore) return true;
    if (track.bestScore >= options_.weakScore) return track.detections >= 2;
    return track.detections >= size_t(std::max(1, options_.weakDetections));
}

// Moving on as its centre moved over the last few frames, at the size last
// seen: two boxes a frame apart would carry their jitter many times over
// far ahead, and sizes jitter more than places do.
FaceRect FaceTracker::Predicted(const Track& track, int64_t frame) const {
    const Entry& b = track.seen.back();
    auto a = std::find_if(track.seen.rbegin(), track.seen.rend(),
                          [&](const Entry& e) { return b.frame - e.frame >= kBaseline; });
    if (a == track.seen.rend()) a = std::prev(track.seen.rend());
    if (a->frame == b.frame) return b.box;
    const float t = float(frame - b.frame) / float(b.frame - a->frame);
    const float dx = (b.box.x + b.box.width / 2) - (a->box.x + a->box.width / 2);
    const float dy = (b.box.y + b.box.height / 2) - (a->box.y + a->box.height / 2);
    return {b.box.x + dx * t, b.box.y + dy * t, b.box.width, b.box.height};
}

void FaceTracker::Predict(int64_t frame, std::vector<FaceRect>& out) const {
    out.clear();
    for (const Track& track : tracks_)
        if (Open(track, frame)) out.push_back(Predicted(track, frame));
}

void FaceTracker::Add(std::span<const Detection> found) {
    Link(added_++, found);
    Retire(added_);
}

void FaceTracker::Link(int64_t frame, std::span<const Detection> found) {
    // Every pairing that links, best first; each track and detection used once.
    pairs_.clear();
    for (size_t t = 0; t < tracks_.size(); ++t) {
        const Track& track = tracks_[t];
        if (!Open(track, frame)) continue;
        // Where the face should be now, moving on as it last moved. A face
        // seen once has no motion yet: it may have gone half its size a
        // frame, up to two sizes; with motion known, half its size from
        // where it should be.
        const FaceRect predicted = Predicted(track, frame);
        const int64_t since = frame - track.seen.back().frame;
        const float reach = track.seen.size() < 2 ? 0.5f + 0.5f * float(std::min<int64_t>(since, 3)) : 0.5f;
        for (size_t d = 0; d < found.size(); ++d)
            if (const float fit = Fit(predicted, found[d].box, options_.linkOverlap, reach); fit >= 0.0f)
                pairs_.push_back({fit, t, d});
    }
    std::stable_sort(pairs_.begin(), pairs_.end(), [](const Pair& a, const Pair& b) { return a.fit > b.fit; });
    used_.assign(found.size(), false);
    for (const Pair& p : pairs_) {
        Track& track = tracks_[p.track];
        if (used_[p.detection] || track.seen.back().frame == frame) continue;
        used_[p.detection] = true;
        track.seen.push_back({frame, found[p.detection].box, found[p.detection].score});
        ++track.detections;
        track.bestScore = std::max(track.bestScore, found[p.detection].score);
    }
    for (size_t d = 0; d < found.size(); ++d)
        if (!used_[d])
            tracks_.push_back({{{frame, found[d].box, found[d].score}}, frame, 1, found[d].score, -1, nextSerial_++});
}

void FaceTracker::Started(std::vector<TrackStart>& out) const {
    out.clear();
    for (const Track& track : tracks_)
        if (track.first == added_ - 1 && track.seen.size() == 1) out.push_back({track.serial, track.seen.front().box});
}

void FaceTracker::AddBefore(int64_t frame, std::span<const Detection> found, std::vector<TrackStart>& starts) {
    std::erase_if(starts, [&](TrackStart& start) {
        const auto track =
            std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) { return t.serial == start.track; });
        if (frame < taken_ || track == tracks_.end() || track->first != frame + 1) return true;
        // Motion unknown, as for a face seen once going forward: the box
        // that fits best within half its size.
        const Detection* match = nullptr;
        float best = -1.0f;
        for (const Detection& d : found) {
            if (const float fit = Fit(start.box, d.box, options_.linkOverlap, 0.5f); fit > best) {
                best = fit;
                match = &d;
            }
        }
        if (match == nullptr) return true;
        track->seen.push_front({frame, match->box});
        track->first = frame;

        start.box = match->box;
        return false;
    });
}


void FaceTracker::Put(Track& track, int64_t frame) {
    if (!Shown(track)) {
        // A track no detection can join any more stays unshown: its boxes were lone weak ones.
        if (finished_ || !Open(track, added_))
            for (const Entry& e : track.seen)
                if (e.frame == frame) dropped_.push_back({e.box, track.bestScore, -1, FaceKind::Detected, e.score, 0});
        return;
    }
    const auto& seen = track.seen;
    FaceRect velocity{}, box{};
    FaceKind kind = FaceKind::Held;
    float detectionScore = 0.0f;
    int32_t gap = 0;
    // Held on either side, moving as the face moved there: a face leaving
    // the frame goes on leaving after the detector lost it.
    if (frame < track.first) {
        if (track.first - frame > options_.hold) return;
        box = Moved(Smoothed(seen, 0, options_.smoothing, velocity), velocity, float(frame - track.first));
    } else {
        const auto after = std::upper_bound(seen.begin(), seen.end(), frame,
                                            [](int64_t f, const Entry& e) { return f < e.frame; });
        const auto i = size_t(after - seen.begin()) - 1;
        const FaceRect at = Smoothed(seen, i, options_.smoothing, velocity);
        const int64_t from = seen[i].frame;
        if (frame == from) {
            box = at;
            kind = FaceKind::Detected;
            detectionScore = seen[i].score;
        } else if (i + 1 < seen.size()) {
            FaceRect unused{};
            const int64_t to = seen[i + 1].frame;
            box = Lerp(at, Smoothed(seen, i + 1, options_.smoothing, unused), float(frame - from) / float(to - from));
            kind = FaceKind::Between;
            gap = int32_t(std::min<int64_t>(to - from, INT32_MAX));
        } else if (frame - from <= options_.hold) {
            box = Moved(at, velocity, float(frame - from));
        } else {
            return;
        }
    }
    if (track.id < 0) track.id = nextId_++;
    current_.push_back({box, track.bestScore, track.id, kind, detectionScore, gap});
}

std::span<const TrackedFace> FaceTracker::TakeNext() {
    if (!NextSettled()) {
        current_.clear();
        dropped_.clear();
        return current_;
    }
    return TakeNextNow();
}

std::span<const TrackedFace> FaceTracker::TakeNextNow() {
    current_.clear();
    dropped_.clear();
    if (taken_ >= added_) return current_;
    const int64_t frame = taken_++;
    for (Track& track : tracks_) {
        Put(track, frame);
        // Detections the frames from here on no longer fit a box through,
        // nor predict the track from (whatever was taken meanwhile, a frame
        // is looked at where the detections so far expect its faces).
        const auto keep = size_t(options_.smoothing) + 1;
        auto& seen = track.seen;
        while (seen.size() > keep + 1 && seen[keep].frame <= frame && seen.back().frame - seen[1].frame >= kBaseline)
            seen.pop_front();
    }
    Retire(added_);
    return current_;
}

// Tracks no detection can join any more and no frame still to be taken
// shows are let go.
void FaceTracker::Retire(int64_t nextFrame) {
    std::erase_if(tracks_, [&](const Track& t) {
        return (finished_ || !Open(t, nextFrame)) && t.seen.back().frame + options_.hold < taken_;
    });
}

std::vector<std::vector<TrackedFace>> TrackFaces(const std::vector<std::vector<Detection>>& detections,
                                                 const TrackerOptions& options) {
    FaceTracker tracker(options);
    for (const std::vector<Detection>& found : detections) tracker.Add(found);
    tracker.Finish();
    std::vector<std::vector<TrackedFace>> faces;
    for (size_t f = 0; f < detections.size(); ++f) {
        const std::span<const TrackedFace> settled = tracker.TakeNext();
        faces.emplace_back(settled.begin(), settled.end());
    }
    return faces;
}

}  // namespace fmhost
