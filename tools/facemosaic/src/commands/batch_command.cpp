#include "commands/batch_command.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "commands/batch_inputs.h"
#include "commands/batch_plan.h"
#include "commands/batch_summary.h"
#include "commands/local_batch.h"
#include "commands/slurm_array.h"

namespace fmhost {
namespace {

namespace fs = std::filesystem;

// Cores one run keeps busy: its detection thread, its render-and-encode
// thread and the CPU Vulkan driver's workers overlap (255 s of CPU time in
// 153 s for eight 720p clips of 10 s one after another, on a quiet 2-core
// machine). More runs at once than cores / this only queue for the CPU.
constexpr double kCoresPerRun = 1.67;

// Held while a batch starts or runs here, so that two batches on one OUTDIR
// never run an input twice at once.
class OutDirLock {
public:
    explicit OutDirLock(const std::string& outDir) {
        const std::string path = outDir + "/facemosaic-batch.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            throw Failure(path + ": cannot open: " + std::strerror(errno));
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            throw UsageError("-o " + outDir + ": another batch is working there; wait for it to end");
        }
    }
    ~OutDirLock() { ::close(fd_); }
    OutDirLock(const OutDirLock&) = delete;
    OutDirLock& operator=(const OutDirLock&) = delete;

private:
    int fd_ = -1;
};

std::string ThisProgram() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        throw Failure("cannot find this program's own path: " + error.message());
    }
    return self.string();
}

void MakeFolder(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) {
        throw Failure(path + ": cannot make the folder: " + error.message());
    }
}

// An input is done when its latest line says so and its output is still there.
BatchPlan Plan(const BatchOptions& options, const std::vector<BatchItem>& items) {
    BatchPlan plan;
    plan.outDir = fs::absolute(options.outputDir).lexically_normal().string();
    plan.summaryPath = (fs::path(plan.outDir) / "facemosaic-batch.jsonl").string();
    // This machine's cores say nothing of a cluster's: there the scheduler decides.
    plan.jobs = options.jobs.value_or(options.slurm ? 0 : DefaultJobs());
    plan.executable = ThisProgram();
    plan.runArguments = options.runArguments;
    const auto latest = BatchSummary(plan.summaryPath).Latest();
    for (const BatchItem& item : items) {
        const auto it = latest.find(item.input);
        std::error_code error;
        const bool done = it != latest.end() && it->second.ok && it->second.output == item.output &&
                          fs::exists(item.output, error);
        if (done) {
            ++plan.skipped;
        } else {
            plan.pending.push_back(item);
        }
    }
    return plan;
}

ExitStatus Conclude(const BatchTally& tally) {
    std::fprintf(stderr, "facemosaic: batch: %lld succeeded, %lld failed, %lld skipped (done before)\n",
                 static_cast<long long>(tally.succeeded), static_cast<long long>(tally.failed),
                 static_cast<long long>(tally.skipped));
    return tally.failed == 0 ? ExitStatus::Ok : ExitStatus::Failure;
}

}  // namespace

int DefaultJobs() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, static_cast<int>(std::lround(cores / kCoresPerRun)));
}

std::vector<std::string> RunArgv(const BatchPlan& plan, const BatchItem& item) {
    std::vector<std::string> argv = {plan.executable, "run", "-i", item.input, "-o", item.output,
                                     "--summary", plan.summaryPath};
    argv.insert(argv.end(), plan.runArguments.begin(), plan.runArguments.end());
    return argv;
}

std::string ShownName(const std::string& path) {
    const fs::path relative = fs::path(path).lexically_relative(fs::current_path());
    return !relative.empty() && *relative.begin() != ".." ? relative.string() : path;
}

void ReportInput(const std::string& input, const std::string& what) {
    std::fprintf(stderr, "facemosaic: %s: %s\n", ShownName(input).c_str(), what.c_str());
}

void RecordNoOutcome(const BatchSummary& summary, const BatchItem& item, const std::string& why) {
    BatchRecord record;
    record.input = item.input;
    record.output = item.output;
    record.error = why;
    summary.Append(record);
    ReportInput(item.input, why);
}

ExitStatus BatchCommand(const BatchOptions& options) {
    const std::vector<BatchItem> items = ListBatchItems(options.input, options.outputDir, options.format);
    MakeFolder(options.outputDir);
    const OutDirLock lock(options.outputDir);
    const BatchPlan plan = Plan(options, items);
    if (options.slurm) {
        const std::optional<BatchTally> tally = SubmitToSlurm(plan, options.slurmArgs, options.wait);
        return tally ? Conclude(*tally) : ExitStatus::Ok;
    }
    return Conclude(RunLocally(plan));
}

}  // namespace fmhost
