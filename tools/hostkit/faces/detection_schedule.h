// When and where the detector looks. A look at the whole frame, at the scale
// that finds the smallest face, costs the most: it comes every few frames and
// wherever the picture changes at once (a cut). Between them, the detector
// looks only around the faces being tracked, each at the scale its size
// needs, which follows them at a fraction of the cost. Frames neither look
// at are left to the tracker.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "faces/face_detector.h"

namespace fmhost {

// Around the tracked faces every other frame; the whole frame about four
// times a second at 30 frames a second, which the tracker's hold of a
// quarter of a second before a face's first detection bridges.
inline constexpr int32_t kDefaultDetectEvery = 2;
inline constexpr int32_t kDefaultFullEvery = 8;

class DetectionSchedule {
public:
    // Around the faces every `detectEvery` frames; the whole frame every
    // `fullEvery` frames and at every cut.
    DetectionSchedule(FaceDetector& detector, int32_t detectEvery, int32_t fullEvery);

    // The faces found in frame `n` (frames in order, from 0); `expected` are
    // the boxes where the tracks are expected in it. Nothing where the frame
    // is not looked at. Valid until the next call.
    std::span<const Detection> Look(int64_t n, const I420View& picture, std::span<const FaceRect> expected);

    // A look around `boxes` only, whatever the frame.
    std::span<const Detection> LookAround(const I420View& picture, std::span<const FaceRect> boxes) {
        return detector_.DetectAround(picture, boxes);
    }

    // Whether the last frame given was looked at whole; whether it began a
    // new scene.
    bool LookedWhole() const { return whole_; }
    bool Cut() const { return cut_; }

private:
    static constexpr int32_t kThumbWidth = 32, kThumbHeight = 18;
    using Thumb = std::array<uint8_t, size_t(kThumbWidth) * kThumbHeight>;

    bool Changed(const I420View& picture);

    FaceDetector& detector_;
    int32_t every_, fullEvery_;
    Thumb thumb_{}, previous_{};
    bool havePrevious_ = false, whole_ = false, cut_ = false;
};

}  // namespace fmhost
