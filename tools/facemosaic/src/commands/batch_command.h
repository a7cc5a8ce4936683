#pragma once

#include "commands/batch_options.h"
#include "host_error.h"

namespace fmhost {

// Runs `facemosaic run` over many videos, on this machine or as a Slurm job
// array, skipping those a previous batch finished. Throws HostError when the
// batch cannot start; returns Ok only when every input succeeded.
ExitStatus BatchCommand(const BatchOptions& options);

// How many runs keep this machine's cores busy.
int DefaultJobs();

}  // namespace fmhost
