// Faces found in pictures as they are shown. Phones store portrait video
// sideways and mark it with a display rotation; the model finds faces
// upright, so it must see the picture turned as it is shown. The boxes come
// back in the stored picture's pixels, which is what is rendered and what a
// faces file records.
#pragma once

#include <cstdint>
#include <vector>

#include "faces/face_detector.h"

namespace fmhost {

class TurnedDetector final : public FaceDetector {
public:
    // `rotation`: degrees clockwise the stored picture is turned for display: 90, 180 or 270.
    TurnedDetector(FaceDetector& upright, int32_t rotation);

    std::span<const Detection> Detect(const I420View& picture) override;
    std::span<const Detection> DetectAround(const I420View& picture, std::span<const FaceRect> faces) override;

private:
    I420View Shown(const I420View& stored);
    std::span<const Detection> Stored(std::span<const Detection> shown);

    FaceDetector& upright_;
    int32_t quarters_;  // quarter turns clockwise from stored to shown
    int32_t width_ = 0, height_ = 0;  // of the stored picture
    std::vector<uint8_t> bytes_;
    I420MutableView shown_;
    std::vector<FaceRect> around_;
    std::vector<Detection> faces_;
};

}  // namespace fmhost
