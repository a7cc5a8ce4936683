#pragma once

#include "commands/batch_plan.h"

namespace fmhost {

// Runs the plan's pending inputs on this machine, `jobs` at a time, each as
// its own `facemosaic run` process: a crash or a failure stays with its
// input, and SIGINT or SIGTERM reach every run, which each remove their
// partial output.
BatchTally RunLocally(const BatchPlan& plan);

}  // namespace fmhost
