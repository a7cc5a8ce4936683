/*
 * Submits a batch's pending inputs to Slurm as a job array and can wait for it to end. It refuses
 * when sbatch is missing, or when an earlier array for the same output directory is still live
 * (found by the job's comment). It sizes the array to the cluster's MaxArraySize and writes a bash
 * job script in which each task runs `facemosaic run` on every Nth input, each run appending to
 * the batch summary. It then submits the script and prints the job id. When waiting, it polls
 * squeue until the array leaves the live states, then tallies the summary lines appended since
 * just before submission.
 */
#include "commands/slurm_array.h"

#include <wordexp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "commands/batch_summary.h"
#include "commands/child_process.h"
#include "host_error.h"

namespace fmhost {
namespace {

constexpr const char* kJobName = "facemosaic-batch";
// Slurm's own default; a cluster may allow more (scontrol show config).
constexpr size_t kDefaultMaxArraySize = 1001;
constexpr auto kPollInterval = std::chrono::milliseconds(500);

std::string ShellQuote(const std::string& text) {
    // Wraps the text in single quotes and turns each ' into '\'' (close, escaped quote, reopen):
    // it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::vector<std::string> SplitLikeAShell(const std::string& text) {
    std::vector<std::string> words;
    if (text.empty()) {
        return words;
    }
    wordexp_t parsed{};
    // WRDE_NOCMD refuses $(...) and backticks, and WRDE_UNDEF refuses unset variables. Quotes and
    // spaces are honoured as a shell would, but no command runs.
    if (::wordexp(text.c_str(), &parsed, WRDE_NOCMD | WRDE_UNDEF) != 0) {
        throw UsageError("--slurm-args '" + text + "': cannot split it into words as a shell would");
    }
    for (size_t i = 0; i < parsed.we_wordc; ++i) {
        words.emplace_back(parsed.we_wordv[i]);
    }
    ::wordfree(&parsed);
    return words;
}

size_t MaxArraySize() {
    const CommandOutput config = RunAndCapture({"scontrol", "show", "config"});
    std::istringstream lines(config.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("MaxArraySize", 0) != 0) {
            continue;
        }
        const size_t equals = line.find('=');
        size_t value = 0;
        // Handles a line like "MaxArraySize = 1001" by skipping spaces and '=' after the first
        // '='. If nothing follows, min points at the line's end, from_chars parses nothing and
        // value stays 0.
        const char* first = line.c_str() + std::min(line.size(), line.find_first_not_of(" =", equals));
        std::from_chars(first, line.c_str() + line.size(), value);
        // Zero or an unparsable value falls back to the default of 1001.
        return value > 0 ? value : kDefaultMaxArraySize;
    }
    return kDefaultMaxArraySize;
}

// An array of this batch still queued or running, named in the job's comment.
std::string LiveArrayFor(const std::string& outDir) {
    // -h drops the header, --me keeps only this user's jobs, -n matches the job name, and "%F %k"
    // prints the array's job id and its comment. The job script sets the comment to the output
    // directory, so the directory is matched on it.
    const CommandOutput jobs = RunAndCapture({"squeue", "-h", "--me", "-n", kJobName, "-o", "%F %k"});
    std::istringstream lines(jobs.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.substr(space + 1) == outDir) {
            return line.substr(0, space);
        }
    }
    return "";
}

// More inputs than the cluster allows tasks: each task takes every Nth.
std::string JobScript(const BatchPlan& plan, size_t tasks, const std::string& logs) {
    std::ostringstream s;
    s << "#!/bin/bash\n"
      << "# Written by 'facemosaic batch --slurm': one task per input not yet done.\n"
      << "# Resubmit as it is with 'sbatch " << ShellQuote(plan.outDir + "/facemosaic-batch.sbatch") << "',\n"
      << "# or run 'facemosaic batch --slurm' again to leave out what is done by then.\n"
      << "#SBATCH --job-name=" << kJobName << "\n"
      << "#SBATCH --array=0-" << tasks - 1;
    // "%N" after the range limits how many tasks run at once; with no job count, Slurm decides.
    if (plan.jobs > 0) {
        s << "%" << plan.jobs;
    }
    // %A and %a are Slurm's array job id and task index, giving one log file per task.
    s << "\n"
      << "#SBATCH --output=\"" << logs << "/%A_%a.txt\"\n"
      << "#SBATCH --comment=\"" << plan.outDir << "\"\n"
      << "inputs=(\n";
    for (const BatchItem& item : plan.pending) s << "  " << ShellQuote(item.input) << "\n";
    s << ")\noutputs=(\n";
    for (const BatchItem& item : plan.pending) s << "  " << ShellQuote(item.output) << "\n";
    // Task t runs inputs t, t+tasks, t+2·tasks, and so on. With 2500 inputs and 1001 tasks, task 0
    // runs inputs 0, 1001 and 2002; when tasks equals the input count, each task runs one input.
    s << ")\nstatus=0\n"
      << "for ((i = SLURM_ARRAY_TASK_ID; i < ${#inputs[@]}; i += " << tasks << ")); do\n"
      << "  mkdir -p \"$(dirname \"${outputs[i]}\")\"\n"
      << "  " << ShellQuote(plan.executable) << " run -i \"${inputs[i]}\" -o \"${outputs[i]}\" --summary "
      << ShellQuote(plan.summaryPath);
    for (const std::string& a : plan.runArguments) s << " " << ShellQuote(a);
    // A failed run marks the task as failed but does not stop the loop; later inputs still run.
    s << " || status=1\n"
      << "done\n"
      << "exit $status\n";
    return s.str();
}

std::string WriteJobScript(const BatchPlan& plan, size_t tasks) {
    const std::string logs = plan.outDir + "/facemosaic-batch-logs";
    std::error_code error;
    // A failure to create the log directory is held in error and reported together with a failed
    // write below.
    std::filesystem::create_directories(logs, error);
    const std::string path = plan.outDir + "/facemosaic-batch.sbatch";
    std::ofstream out(path, std::ios::trunc);
    out << JobScript(plan, tasks, logs);
    out.close();
    if (error || !out) {
        throw Failure(path + ": cannot write the job script");
    }
    return path;
}

std::string Submit(const std::string& script, const std::string& slurmArgs) {
    std::vector<std::string> argv = {"sbatch", "--parsable"};
    const std::vector<std::string> extra = SplitLikeAShell(slurmArgs);
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(script);
    const CommandOutput submitted = RunAndCapture(argv);
    // --parsable prints "id" or "id;cluster"; the id is cut at the first ';' or newline.
    std::string id = submitted.out.substr(0, submitted.out.find_first_of(";\n"));
    if (submitted.status != 0 || id.empty()) {
        throw Failure("sbatch refused the job array (its message is above); the job script is " + script);
    }
    return id;
}

bool StillQueued(const std::string& job) {
    const CommandOutput states = RunAndCapture({"squeue", "-h", "-j", job, "-t", "all", "-o", "%T"});
    if (states.status != 0) {
        return false;  // gone from the controller's memory: ended long ago
    }
    // While any task of the array is in one of these states, the job is still followed. Every
    // other state, such as COMPLETED, FAILED or CANCELLED, counts as ended.
    static const std::set<std::string> live = {"PENDING", "RUNNING", "CONFIGURING", "COMPLETING",
                                                "SUSPENDED", "REQUEUED", "RESIZING", "SIGNALING", "STAGE_OUT"};
    std::istringstream lines(states.out);
    for (std::string state; std::getline(lines, state);) {
        if (live.count(state)) {
            return true;
        }
    }
    return false;
}

BatchTally Follow(const BatchPlan& plan, const std::string& job, BatchSummary& summary) {
    while (StillQueued(job)) {
        std::this_thread::sleep_for(kPollInterval);
    }
    std::map<std::string, BatchRecord> outcomes;
    // Only lines appended since the ReadNew made just before submission are taken, so older
    // outcomes for the same inputs are not counted.
    for (BatchRecord& r : summary.ReadNew()) {
        outcomes[r.input] = std::move(r);
    }
    BatchTally tally;
    tally.skipped = plan.skipped;
    for (const BatchItem& item : plan.pending) {
        const auto it = outcomes.find(item.input);
        if (it == outcomes.end()) {
            // An input with no line gets one written for it, so the summary ends with one outcome
            // per pending input.
            RecordNoOutcome(summary, item,
                            "the Slurm task of job " + job + " ended without an outcome (cancelled, out of time or " +
                                "killed; see " + plan.outDir + "/facemosaic-batch-logs)");
            ++tally.failed;
        } else if (it->second.ok) {
            ++tally.succeeded;
        } else {
            ReportInput(item.input, it->second.error);
            ++tally.failed;
        }
    }
    return tally;
}

}  // namespace

std::optional<BatchTally> SubmitToSlurm(const BatchPlan& plan, const std::string& slurmArgs, bool wait) {
    if (plan.pending.empty()) {
        // With nothing pending, no script is written and sbatch is never run; only the skipped
        // count is reported.
        return BatchTally{0, 0, plan.skipped};
    }
    if (RunAndCapture({"sbatch", "--version"}).status != 0) {
        throw Failure("--slurm: sbatch does not run here; install slurm-client or run on the cluster's login node");
    }
    if (const std::string live = LiveArrayFor(plan.outDir); !live.empty()) {
        throw UsageError("-o " + plan.outDir + ": job " + live +
                         " of an earlier batch is still queued or running there; wait for it or scancel it");
    }
    // Never more tasks than inputs: 3 inputs give 3 tasks, even when the cluster allows 1001.
    const size_t tasks = std::min(plan.pending.size(), MaxArraySize());
    const std::string script = WriteJobScript(plan, tasks);
    BatchSummary summary(plan.summaryPath);
    // Marks the summary's current end before submitting, so the array's first lines cannot be
    // missed.
    summary.ReadNew();  // this array's outcomes are the lines after these
    const std::string job = Submit(script, slurmArgs);
    // Standard output carries the job id alone, for scripts; the messages go to standard error.
    std::printf("%s\n", job.c_str());
    std::fflush(stdout);
    const std::string atOnce = plan.jobs > 0 ? std::to_string(plan.jobs) + " at a time" : "as many at a time as it allows";
    std::fprintf(stderr, "facemosaic: batch: job array %s submitted: %zu inputs, %s; job script %s\n", job.c_str(),
                 plan.pending.size(), atOnce.c_str(), ShownName(script).c_str());
    if (!wait) {
        // Without waiting, the outcomes are not known yet, so no tally is returned.
        return std::nullopt;
    }
    return Follow(plan, job, summary);
}

}  // namespace fmhost
