#include "faces/face_finder.h"

#include <algorithm>

#include "faces/turned_detector.h"

namespace fmhost {
namespace {

TrackerOptions TrackingFor(const FrameSource& source, const FindingOptions& options) {
    const Ratio rate = source.description().frameRate;
    const double fps = rate.Known() ? double(rate.num) / double(rate.den) : 0.0;
    return TrackingForSchedule(fps, options.detectEvery, options.fullEvery, options.maxGapSeconds, options.holdSeconds);
}

std::unique_ptr<FaceDetector> Turned(const FrameSource& source, FaceDetector& detector) {
    const int32_t rotation = source.description().rotation;
    return rotation % 360 != 0 ? std::make_unique<TurnedDetector>(detector, rotation) : nullptr;
}

}  // namespace

FaceFinder::FaceFinder(FrameSource& source, FaceDetector& detector, const FindingOptions& options)
    : source_(source),
      turned_(Turned(source, detector)),
      schedule_(turned_ ? *turned_ : detector, options.detectEvery, options.fullEvery),
      tracker_(TrackingFor(source, options)),
      // The frame handed out, the look-ahead behind it, and a few read ahead
      // so decoding and detection overlap.
      ring_(size_t(tracker_.Lookahead()) + 4) {
    detection_ = std::thread([this] { DetectAll(); });
}

FaceFinder::~FaceFinder() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    detection_.join();
}

void FaceFinder::ReadInto(Slot& slot, const SourceFrame& frame) {
    const I420View& in = frame.picture;
    // A slot gets its memory when first needed: while faces are seen
    // steadily, frames settle long before the ring is full.
    if (slot.picture.width != in.width || slot.picture.height != in.height) {
        slot.bytes.resize(PackedI420Size(in.width, in.height));
        slot.picture = PackedI420(std::span<uint8_t>(slot.bytes), in.width, in.height);
    }
    CopyPixels(in, slot.picture);
    slot.pts = frame.pts;
    slot.duration = frame.duration;
    slot.y4mLine.assign(frame.y4mFrameLine);
}

void FaceFinder::DetectAll() {
    std::vector<Detection> found;
    try {
        for (;;) {
            int64_t n = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || detected_ < read_ || ended_; });
                if (stopping_ || detected_ == read_) return;
                n = detected_;
                tracker_.Predict(n, expected_);
            }
            const std::span<const Detection> seen = schedule_.Look(n, ring_[size_t(n) % ring_.size()].picture, expected_);
            found.assign(seen.begin(), seen.end());
            {
                const std::lock_guard lock(mutex_);
                tracker_.Add(found);
                tracker_.Started(starts_);
            }
            SearchBack(n);
            {
                // Only now may the last frames settle all at once.
                const std::lock_guard lock(mutex_);
                ring_[size_t(n) % ring_.size()].cut = schedule_.Cut();
                ++detected_;
            }
            changed_.notify_all();
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        changed_.notify_all();
    }
}

// Faces first seen in frame `n` were most likely there a few frames before,
// entering or missed: they are looked for around where they start, frame by
// frame backwards, so that they are hidden from where they really begin. The
// tracker lets no frame go that the search may still reach, so they stay in
// the ring meanwhile; the search stops as far back as the tracker waits, at
// the start of the scene, and where a face is not found.
void FaceFinder::SearchBack(int64_t n) {
    const int64_t earliest = schedule_.EarliestBack(n, tracker_.SearchBack());
    for (int64_t f = n - 1; f >= earliest && !starts_.empty(); --f) {
        const std::span<const Detection> seen = schedule_.LookBack(ring_[size_t(f) % ring_.size()].picture, starts_);
        const std::lock_guard lock(mutex_);
        tracker_.AddBefore(f, seen, starts_);
    }
}

bool FaceFinder::Next(FrameWithFaces& out) {
    // The frame handed out last is done with: its slot may take a new one.
    std::unique_lock lock(mutex_);
    for (;;) {
        if (failure_) std::rethrow_exception(failure_);
        if (ended_ && detected_ == read_) tracker_.Finish();
        if (tracker_.NextSettled()) break;
        if (ended_ && detected_ == read_) return false;
        if (!ended_ && read_ - handed_ < int64_t(ring_.size())) {
            // Decoding needs no lock: the detection thread reads only frames
            // already counted in read_.
            Slot& slot = ring_[size_t(read_) % ring_.size()];
            lock.unlock();
            SourceFrame frame;
            const bool more = source_.Read(frame);
            if (more) ReadInto(slot, frame);
            lock.lock();
            if (more) ++read_;
            ended_ = !more;
            changed_.notify_all();
            continue;
        }
        changed_.wait(lock);
    }
    const Slot& slot = ring_[size_t(handed_) % ring_.size()];
    // Boxes held or fitted past the frame's edges are cut to it; a box
    // wholly outside hides nothing and goes.
    tracked_.clear();
    faces_.clear();
    const auto width = float(slot.picture.width), height = float(slot.picture.height);
    for (TrackedFace face : tracker_.TakeNext()) {
        FaceRect& b = face.box;
        const float x0 = std::max(0.0f, b.x), y0 = std::max(0.0f, b.y);
        const float x1 = std::min(width, b.x + b.width), y1 = std::min(height, b.y + b.height);
        if (!(x1 > x0 && y1 > y0)) continue;
        b = {x0, y0, x1 - x0, y1 - y0};
        tracked_.push_back(face);
        faces_.push_back(b);
    }
    out.frame.picture = slot.picture;
    out.frame.pts = slot.pts;
    out.frame.duration = slot.duration;
    out.frame.y4mFrameLine = slot.y4mLine;
    out.number = handed_++;
    out.faces = faces_;
    out.tracked = tracked_;
    const std::span<const TrackedFace> dropped = tracker_.Dropped();
    dropped_.assign(dropped.begin(), dropped.end());
    out.dropped = dropped_;
    out.cut = slot.cut;
    return true;
}

}  // namespace fmhost
