#pragma once

#include "commands/run_options.h"

namespace fmhost {

// Runs the effect over a whole video. Throws HostError; on any failure the
// output and the snapshot are left unwritten.
void RunCommand(const RunOptions& options);

}  // namespace fmhost
