#pragma once

#include <memory>
#include <string>

#include "faces/face_detector.h"
#include "faces/face_finder.h"

namespace fmhost {

// How faces are found where no faces file is given.
struct FaceFindingOptions {
    DetectorOptions detector;
    FindingOptions finding;
};

struct DetectOptions {
    std::string input;
    std::string output;  // JSON Lines; "-" for standard output
    FaceFindingOptions finding;
    bool allowTruncated = false;
};

// `facemosaic detect`: writes the tracked faces of a video as a faces file,
// with each face's score and track, for review, as the frames' faces
// settle. Throws HostError; on failure no output file is left.
void DetectCommand(const DetectOptions& options);

}  // namespace fmhost
