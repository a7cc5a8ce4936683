/*
 * Wraps an upright detector so it sees each picture turned as it is displayed. Detect and
 * DetectAround first rotate the stored I420 picture into a reused packed buffer with OpenCV and
 * run the wrapped detector on it. They then turn every box and landmark back into stored-picture
 * pixels. Hint rectangles for DetectAround go the other way, from stored to shown. With no
 * rotation both calls pass straight through to the wrapped detector.
 */
#include "faces/turned_detector.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace fmhost {
namespace {

// A point of a picture `width` x `height`, turned clockwise by `quarters`.
FacePoint Turn(FacePoint p, int32_t quarters, int32_t width, int32_t height) {
    // Each quarter maps (x, y) to (height - y, x) in the current picture, whose sides then swap:
    // in a 1920x1080 picture the point (0, 0) becomes (1080, 0) in a 1080x1920 one.
    for (int32_t q = 0; q < quarters; ++q) {
        p = {float(height) - p.y, p.x};
        std::swap(width, height);
    }
    return p;
}

// Turns two opposite corners and rebuilds the box from their minimum and absolute difference,
// since after a turn the stored top-left may land on any corner.
FaceRect Turn(const FaceRect& r, int32_t quarters, int32_t width, int32_t height) {
    const FacePoint a = Turn(FacePoint{r.x, r.y}, quarters, width, height);
    const FacePoint b = Turn(FacePoint{r.x + r.width, r.y + r.height}, quarters, width, height);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

}  // namespace

// Degrees become whole quarter turns wrapped to 0..3, even for negative input: -90 gives ((-1 % 4)
// + 4) % 4 = 3.
TurnedDetector::TurnedDetector(FaceDetector& upright, int32_t rotation)
    : upright_(upright), quarters_(((rotation / 90) % 4 + 4) % 4) {}

// The turned buffer is resized only when the stored size changes; a sideways turn swaps the sides,
// so a 1920x1080 stored picture gets a 1080x1920 buffer. The returned view points into bytes_ and
// is rewritten by the next call.
I420View TurnedDetector::Shown(const I420View& stored) {
    const bool sideways = quarters_ % 2 == 1;
    const int32_t w = sideways ? stored.height : stored.width, h = sideways ? stored.width : stored.height;
    if (stored.width != width_ || stored.height != height_) {
        width_ = stored.width, height_ = stored.height;
        bytes_.resize(PackedI420Size(w, h));
        shown_ = PackedI420(std::span<uint8_t>(bytes_), w, h);
    }
    // Indexed by quarters_; entry 0 is never used because both callers return before calling Shown
    // when there is no turn.
    static constexpr int kTurn[] = {-1, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_COUNTERCLOCKWISE};
    for (int p = 0; p < 3; ++p) {
        // Each plane is wrapped in place with its stride; the output Mat already has the rotated
        // size and type, so cv::rotate fills the packed buffer.
        const cv::Mat from(PlaneHeight(stored, p), PlaneWidth(stored, p), CV_8UC1,
                           const_cast<uint8_t*>(PlaneData(stored, p)), size_t(PlaneStride(stored, p)));
        cv::Mat to(PlaneHeight(shown_, p), PlaneWidth(shown_, p), CV_8UC1, PlaneData(shown_, p),
                   size_t(PlaneStride(shown_, p)));
        cv::rotate(from, to, kTurn[quarters_]);
    }
    return shown_;
}

std::span<const Detection> TurnedDetector::Stored(std::span<const Detection> shown) {
    // Turning on by the rest of a whole turn brings the shown picture back.
    const int32_t back = (4 - quarters_) % 4;
    // Cleared on every call, so a span returned by an earlier call no longer holds that call's
    // results.
    faces_.clear();
    for (const Detection& d : shown) {
        // The turn back starts from the shown picture, so the shown size is passed; landmarks get
        // the same turn as the box.
        Detection s{Turn(d.box, back, shown_.width, shown_.height), d.score, {}};
        for (size_t k = 0; k < d.landmarks.size(); ++k)
            s.landmarks[k] = Turn(d.landmarks[k], back, shown_.width, shown_.height);
        faces_.push_back(s);
    }
    return faces_;
}

std::span<const Detection> TurnedDetector::Detect(const I420View& picture) {
    if (quarters_ == 0) return upright_.Detect(picture);
    const I420View shown = Shown(picture);
    return Stored(upright_.Detect(shown));
}

std::span<const Detection> TurnedDetector::DetectAround(const I420View& picture, std::span<const FaceRect> faces) {
    if (quarters_ == 0) return upright_.DetectAround(picture, faces);
    const I420View shown = Shown(picture);
    around_.clear();
    // Hints arrive in stored pixels and are turned forward with the stored size, the opposite
    // direction to Stored.
    for (const FaceRect& f : faces) around_.push_back(Turn(f, quarters_, picture.width, picture.height));
    return Stored(upright_.DetectAround(shown, around_));
}

}  // namespace fmhost
