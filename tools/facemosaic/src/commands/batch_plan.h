#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/batch_inputs.h"
#include "commands/batch_summary.h"

namespace fmhost {

// A batch once its inputs are known and the finished ones set aside.
struct BatchPlan {
    std::string outDir;       // absolute
    std::string summaryPath;  // OUTDIR/facemosaic-batch.jsonl
    std::vector<BatchItem> pending;
    int64_t skipped = 0;
    int jobs = 1;  // 0: no limit of our own
    std::string executable;  // this program, absolute
    std::vector<std::string> runArguments;
};

struct BatchTally {
    int64_t succeeded = 0;
    int64_t failed = 0;
    int64_t skipped = 0;
};

// `facemosaic run` for one input, appending its outcome to the summary.
std::vector<std::string> RunArgv(const BatchPlan& plan, const BatchItem& item);

// A path as the user would like to read it: below the current folder
// relative to it, else absolute.
std::string ShownName(const std::string& path);

// A failed input's one line for the user: "facemosaic: NAME: WHAT".
void ReportInput(const std::string& input, const std::string& what);

// For a run that ended without writing its line: writes one saying why, and
// tells the user.
void RecordNoOutcome(const BatchSummary& summary, const BatchItem& item, const std::string& why);

}  // namespace fmhost
