#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fmhost {

// What `facemosaic run` was asked to do, as typed on the command line.
struct RunOptions {
    std::string input;
    std::string output;
    std::string faces;
    std::string effect = "none";
    std::vector<std::string> settings;  // "Name=Value"
    std::string effectsRoot;            // empty: the library's default
    int32_t backend = 0;
    std::string snapshot;  // "FRAME:FILE.png", empty for none
    std::string logFile;
};

}  // namespace fmhost
