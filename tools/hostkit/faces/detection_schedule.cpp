#include "faces/detection_schedule.h"

#include <algorithm>
#include <cstdlib>

#include "faces/detection_plan.h"

namespace fmhost {
namespace {

// The mean luma difference, 0 to 255, between two small copies of frames
// past which the second is taken for a new scene: a pan or a zoom moves
// texture about but keeps the picture's light where it was; a cut does not.
constexpr int32_t kCutDifference = 28;

}  // namespace

TrackerOptions TrackingForSchedule(double framesPerSecond, int32_t detectEvery, int32_t wholeEvery,
                                   double maxGapSeconds, double holdSeconds) {
    TrackerOptions tracking = TrackerOptions::ForFrameRate(framesPerSecond, maxGapSeconds, holdSeconds);
    tracking.maxGap = std::max({tracking.maxGap, detectEvery, wholeEvery});
    const int32_t second = TrackerOptions::ForFrameRate(framesPerSecond, 1.0, 1.0).hold;
    tracking.searchBack = std::max(tracking.searchBack, std::min(wholeEvery, second));
    return tracking;
}

DetectionSchedule::DetectionSchedule(FaceDetector& detector, int32_t detectEvery, int32_t fullEvery)
    : detector_(detector), every_(std::max(1, detectEvery)), fullEvery_(std::max(1, fullEvery)) {}

std::span<const Detection> DetectionSchedule::Look(int64_t n, const I420View& picture,
                                                   std::span<const FaceRect> expected) {
    cut_ = Changed(picture);
    if (cut_) sceneStart_ = n;
    const bool around = n % every_ == 0 && !expected.empty();
    // More faces than one look around takes are looked for in the whole
    // frame instead, on the same cadence.
    const bool whole = cut_ || n % fullEvery_ == 0 || (around && expected.size() > kMaxCrops);
    if (background_) return LookWithBackground(n, picture, expected, around, whole);
    whole_ = whole;
    if (whole_) return detector_.Detect(picture);
    if (!around) return {};
    return detector_.DetectAround(picture, expected);
}

void DetectionSchedule::LookWholeInBackground(FaceDetector& whole, int32_t lag) {
    background_ = std::make_unique<BackgroundLook>(whole);
    lag_ = std::max(1, lag);
}

std::span<const Detection> DetectionSchedule::LookWithBackground(int64_t n, const I420View& picture,
                                                                 std::span<const FaceRect> expected, bool around,
                                                                 bool whole) {
    // Nothing is known of a scene in its first frame: that frame waits for
    // its whole look, and one still running saw the scene before.
    whole_ = n == sceneStart_;
    if (whole_) {
        if (background_->Pending()) background_->Collect();
        return detector_.Detect(picture);
    }
    crops_.assign(expected.begin(), expected.end());
    if (background_->Pending() && (n >= startedAt_ + lag_ || whole)) {
        // Faces away from the tracks are new.
        const auto tracked = [&](const FaceRect& box) {
            const float cx = box.x + box.width / 2, cy = box.y + box.height / 2;
            return std::any_of(expected.begin(), expected.end(), [&](const FaceRect& e) {
                return cx >= e.x && cx < e.x + e.width && cy >= e.y && cy < e.y + e.height;
            });
        };
        for (const Detection& d : background_->Collect())
            if (!tracked(d.box)) crops_.push_back(d.box), around = true;
    }
    if (whole) {
        background_->Start(picture);
        startedAt_ = n;
    }
    if (!around || crops_.empty()) return {};
    if (crops_.size() > kMaxCrops) crops_.resize(kMaxCrops);
    return detector_.DetectAround(picture, crops_);
}

std::span<const Detection> DetectionSchedule::LookBack(const I420View& picture, std::span<const TrackStart> starts) {
    startBoxes_.clear();
    for (const TrackStart& start : starts) startBoxes_.push_back(start.box);
    return detector_.DetectAround(picture, startBoxes_);
}

// A small copy of the luma, each sample the mean of four points in its cell,
// against the last frame's.
bool DetectionSchedule::Changed(const I420View& picture) {
    std::swap(thumb_, previous_);
    for (int32_t ty = 0; ty < kThumbHeight; ++ty) {
        for (int32_t tx = 0; tx < kThumbWidth; ++tx) {
            int32_t sum = 0;
            for (const int32_t q : {1, 3}) {
                const int32_t y = int32_t((int64_t(ty) * 4 + q) * picture.height / (kThumbHeight * 4));
                for (const int32_t p : {1, 3}) {
                    const int32_t x = int32_t((int64_t(tx) * 4 + p) * picture.width / (kThumbWidth * 4));
                    sum += picture.YRow(y)[x];
                }
            }
            thumb_[size_t(ty) * kThumbWidth + size_t(tx)] = uint8_t(sum / 4);
        }
    }
    const bool compared = havePrevious_;
    havePrevious_ = true;
    if (!compared) return false;
    int32_t difference = 0;
    for (size_t i = 0; i < thumb_.size(); ++i) difference += std::abs(int32_t(thumb_[i]) - int32_t(previous_[i]));
    return difference > kCutDifference * int32_t(thumb_.size());
}

}  // namespace fmhost
