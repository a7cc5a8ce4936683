#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fmhost {

// What `facemosaic batch` was asked to do, as typed on the command line.
struct BatchOptions {
    std::string input;      // a folder or a list of paths
    std::string outputDir;
    std::optional<int> jobs;  // empty: by the machine's cores
    std::string format;     // output extension without the dot; empty keeps the input's
    bool slurm = false;
    std::string slurmArgs;  // passed to sbatch, split as a shell would
    bool wait = false;
    // run's options as given, handed on to every `facemosaic run`.
    std::vector<std::string> runArguments;
};

}  // namespace fmhost
