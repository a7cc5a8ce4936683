#pragma once

#include <string>

#include "faces/detected_faces.h"
#include "faces/face_detector.h"

namespace fmhost {

// How faces are found where no faces file is given.
struct FaceFindingOptions {
    DetectorOptions detector;
    FindingOptions finding;
};

// Detects and tracks the faces of the video at `input` in a pass of its own,
// showing progress on a terminal. Standard input cannot be read twice, so it
// is refused (usage error). Throws HostError.
DetectedFaces FindFaces(const std::string& input, const FaceFindingOptions& options, bool allowTruncated);

struct DetectOptions {
    std::string input;
    std::string output;  // JSON Lines; "-" for standard output
    FaceFindingOptions finding;
    bool allowTruncated = false;
};

// `facemosaic detect`: writes the tracked faces of a video as a faces file,
// with each face's score and track, for review. Throws HostError; on failure
// no output is left.
void DetectCommand(const DetectOptions& options);

}  // namespace fmhost
