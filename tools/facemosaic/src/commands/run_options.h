#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/find_faces.h"
#include "effect_process.h"

namespace fmhost {

// What `facemosaic run` was asked to do, as typed on the command line.
struct RunOptions {
    std::string input;
    std::string output;  // empty: no video is written (a report only)
    std::string report;  // the HTML report to write from the same pass; empty for none
    std::string faces;  // empty: faces are found in the video
    FaceFindingOptions finding;
    bool preview = false;  // outline the faces instead of hiding them
    std::string effect = kDefaultEffect;  // "none" detects and previews only
    std::vector<std::string> settings;  // "Name=Value"
    std::string effectsRoot;            // empty: the library's default
    int32_t backend = 0;
    std::string snapshot;  // "FRAME:FILE.png", empty for none
    std::string logFile;
    std::string videoCodec;  // empty: by container
    std::optional<int32_t> crf;
    std::string preset;
    bool allowUnhidden = false;
    bool allowTruncated = false;
    std::string summary;  // a batch's summary file to append the outcome to; empty for none
};

}  // namespace fmhost
