#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "faces/face_tracker.h"
#include "i420_planes.h"

namespace fmhost {

// Finds faces in pictures.
class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    // The faces in one picture, in its pixels, grown to cover hair, ears and
    // chin. Valid until the next call.
    virtual std::span<const Detection> Detect(const I420View& picture) = 0;
    // The same, looking only around the given faces (as Detect gave them,
    // moved on to where they are expected), each at the scale its size
    // needs: a face is found again at a fraction of a whole look's cost.
    virtual std::span<const Detection> DetectAround(const I420View& picture, std::span<const FaceRect> faces) = 0;

protected:
    FaceDetector() = default;
    FaceDetector(const FaceDetector&) = default;
    FaceDetector& operator=(const FaceDetector&) = default;
};

struct DetectorOptions {
    std::string modelPath;    // empty: the model installed with the tool
    // Lowest score of a box. Small and shadowed faces score low, so weak
    // boxes are let through; the tracker keeps those that a second look
    // confirms and drops the rest.
    float threshold = 0.4f;
    float grow = 1.4f;        // box scale about its centre
    int32_t minFace = 0;      // smallest face height to find, pixels; 0: 15 at 1080 lines, in proportion
};

// The model the tool ships and the digest it must have.
inline constexpr const char* kFaceModelFile = "yunet_n_640_640.onnx";
inline constexpr const char* kFaceModelSha256 = "25a606a145a5b6d7271ae138fbd00eba91dad8b83222ae3f2c7ecd0f4a7b0e31";

// YuNet through OpenCV's DNN module. Throws HostError with one line when the
// model is missing, damaged or not the one the tool knows.
std::unique_ptr<FaceDetector> LoadFaceDetector(const DetectorOptions& options);

}  // namespace fmhost
