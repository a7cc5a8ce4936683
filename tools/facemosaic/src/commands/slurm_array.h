#pragma once

#include <optional>
#include <string>

#include "commands/batch_plan.h"

namespace fmhost {

// Writes OUTDIR/facemosaic-batch.sbatch, a job array with one task per
// pending input (`jobs` at a time), and submits it with sbatch. With `wait`,
// follows the array to its end and returns the tally; a task that ended
// without an outcome (cancelled, out of time, killed) counts as failed and
// gets a line saying so. Throws HostError when nothing could be submitted.
std::optional<BatchTally> SubmitToSlurm(const BatchPlan& plan, const std::string& slurmArgs, bool wait);

}  // namespace fmhost
