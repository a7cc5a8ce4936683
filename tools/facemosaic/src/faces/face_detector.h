#pragma once

#include <memory>
#include <span>
#include <string>

#include "faces/face_tracker.h"
#include "io/i420_view.h"

namespace fmhost {

// Finds faces in pictures. One model stands behind it today; another can be
// added beside it.
class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    // The faces in one picture, in its pixels, grown to cover hair, ears and
    // chin. Valid until the next call.
    virtual std::span<const Detection> Detect(const I420View& picture) = 0;

protected:
    FaceDetector() = default;
    FaceDetector(const FaceDetector&) = default;
    FaceDetector& operator=(const FaceDetector&) = default;
};

struct DetectorOptions {
    std::string modelPath;    // empty: the model beside the executable
    float threshold = 0.7f;   // lowest score of a face
    float grow = 1.4f;        // box scale about its centre
    bool tiles = true;        // also look at four overlapping quarters, for small faces
};

// The file the set-up script places beside the executable.
inline constexpr const char* kBlazeFaceModelFile = "face_detection_back_256x256_barracuda.onnx";

// BlazeFace (back camera, 256x256) through OpenCV's DNN module. Throws
// HostError with one line when the model is missing or cannot be read.
std::unique_ptr<FaceDetector> LoadBlazeFaceDetector(const DetectorOptions& options);

}  // namespace fmhost
