#pragma once

#include "commands/run_options.h"

namespace fmhost {

// Runs the effect over a whole video. Throws HostError; on any failure the
// output and the snapshot are left unwritten. With a summary file, the
// outcome is appended to it as one line, success or failure.
void RunCommand(const RunOptions& options);

}  // namespace fmhost
