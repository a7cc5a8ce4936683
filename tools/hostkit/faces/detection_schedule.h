// When and where the detector looks. A look at the whole frame, at the scale
// that finds the smallest face, costs the most: it comes every few frames and
// wherever the picture changes at once (a cut). Between them, the detector
// looks only around the faces being tracked, each at the scale its size
// needs, which follows them at a fraction of the cost. Frames neither look
// at are left to the tracker.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "faces/background_look.h"
#include "faces/face_detector.h"
#include "faces/face_tracker.h"

namespace fmhost {

// Around the tracked faces every other frame; the whole frame about four
// times a second at 30 frames a second, which the tracker's hold of a
// quarter of a second before a face's first detection bridges.
inline constexpr int32_t kDefaultDetectEvery = 2;
inline constexpr int32_t kDefaultFullEvery = 8;

// The tracker for a schedule that looks around the faces every
// `detectEvery` frames and at the whole frame every `wholeEvery`: frames not
// looked at are gaps it must bridge (a face lost around its track is found
// again by the next whole look), and a face a whole look finds is searched
// for back to the whole look before, which missed it (it came into view
// since, or was too small for a whole look and is larger in a look around
// it), at most a second back.
TrackerOptions TrackingForSchedule(double framesPerSecond, int32_t detectEvery, int32_t wholeEvery,
                                   double maxGapSeconds = 0.5, double holdSeconds = 0.25);

class DetectionSchedule {
public:
    // Around the faces every `detectEvery` frames; the whole frame every
    // `fullEvery` frames and at every cut.
    DetectionSchedule(FaceDetector& detector, int32_t detectEvery, int32_t fullEvery);

    // Whole looks on a thread of their own with `whole` (another detector
    // than the one above), so that the frames after one need not wait for
    // it: the faces a whole look at frame n finds away from the tracks are
    // new, and are looked for around where they were, in frame n + `lag`.
    // The first frame of a scene (the first given, and every cut) still
    // waits for its own whole look.
    void LookWholeInBackground(FaceDetector& whole, int32_t lag);

    // The faces found in frame `n` (frames in order, from 0); `expected` are
    // the boxes where the tracks are expected in it. Nothing where the frame
    // is not looked at. Valid until the next call.
    std::span<const Detection> Look(int64_t n, const I420View& picture, std::span<const FaceRect> expected);

    // Faces first seen in the last frame given (`starts`) looked for around
    // where they start, in the picture of a frame before it.
    std::span<const Detection> LookBack(const I420View& picture, std::span<const TrackStart> starts);
    // The earliest frame a search back from frame `n` looks at: `depth`
    // frames before it (the tracker's frames wait for their faces that
    // long), and never before the cut that began the scene.
    int64_t EarliestBack(int64_t n, int32_t depth) const { return std::max(n - depth, sceneStart_); }

    // Whether the last frame given was looked at whole (with whole looks in
    // the background, only a scene's first frame); whether it began a new
    // scene.
    bool LookedWhole() const { return whole_; }
    bool Cut() const { return cut_; }

private:
    static constexpr int32_t kThumbWidth = 32, kThumbHeight = 18;
    using Thumb = std::array<uint8_t, size_t(kThumbWidth) * kThumbHeight>;

    bool Changed(const I420View& picture);
    std::span<const Detection> LookWithBackground(int64_t n, const I420View& picture,
                                                  std::span<const FaceRect> expected, bool around, bool whole);

    FaceDetector& detector_;
    int32_t every_, fullEvery_;
    Thumb thumb_{}, previous_{};
    bool havePrevious_ = false, whole_ = false, cut_ = false;
    int64_t sceneStart_ = 0;
    std::vector<FaceRect> startBoxes_;
    std::unique_ptr<BackgroundLook> background_;
    int32_t lag_ = 0;
    int64_t startedAt_ = 0;  // the frame the look in the background sees
    std::vector<FaceRect> crops_;
};

}  // namespace fmhost
