/*
 * Runs a batch's pending inputs as child processes, keeping up to the plan's job count alive at
 * once (at least 1, at most kMaxJobs). The main loop starts children into free slots, then blocks
 * in poll on their error pipes. Each child's standard-error lines are forwarded under its input's
 * name. A closed pipe marks a child as done; Finish then waits for it and reads the lines appended
 * to the shared summary file. Child ids sit in a fixed array that the SIGINT/SIGTERM handler reads
 * before signalling, reaping and exiting.
 */
#include "commands/local_batch.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "commands/batch_summary.h"
#include "commands/child_process.h"
#include "io/stdio_binary.h"

namespace fmhost {
namespace {

// What the signal handler may touch: the running children's ids, fixed size.
constexpr size_t kMaxJobs = 256;
// A slot holds 0 when free. The signal handler reads these entries, hence volatile elements in a
// fixed array rather than a container that allocates.
std::array<volatile pid_t, kMaxJobs> gChildren{};

// Signals every live child first and only then waits for each one, so all of them handle the
// signal together. The process then exits with the shell's convention of 128 plus the signal: 130
// for SIGINT (2).
void ForwardAndExit(int signal) {
    for (const volatile pid_t& pid : gChildren) {
        if (pid > 0) {
            ::kill(pid, signal);
        }
    }
    for (const volatile pid_t& pid : gChildren) {
        if (pid > 0) {
            ::waitpid(pid, nullptr, 0);
        }
    }
    ::_exit(128 + signal);
}

void ForwardInterrupts() {
    struct sigaction action {};
    action.sa_handler = ForwardAndExit;
    // Both signals are blocked while the handler runs, so a second Ctrl-C or a SIGTERM cannot
    // re-enter it halfway.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

struct Running {
    BatchItem item;
    std::unique_ptr<ChildProcess> process;
    size_t slot;
};

// "batch: 3/8 done, 1 failed, 2 running" on one rewritten line of a terminal.
class BatchProgress {
public:
    // Draws only when standard error is a terminal, so redirected logs never get escape codes.
    explicit BatchProgress(int64_t total) : active_(IsTerminal(stderr)), total_(total) {}
    ~BatchProgress() { Clear(); }
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    void Clear() {
        if (drawn_) {
            // "\r\033[K" returns to the start of the line and erases to its end, leaving room for
            // a forwarded line.
            std::fputs("\r\033[K", stderr);
            drawn_ = false;
        }
    }
    void Draw(const BatchTally& tally, size_t running) {
        if (!active_) {
            return;
        }
        std::fprintf(stderr, "\r\033[Kbatch: %lld/%lld done, %lld failed, %zu running",
                     static_cast<long long>(tally.succeeded + tally.failed), static_cast<long long>(total_),
                     static_cast<long long>(tally.failed), running);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    bool active_;
    int64_t total_;
    bool drawn_ = false;
};

// A run's own lines keep their meaning with the input's name in front.
std::string Relabel(const std::string& line) {
    constexpr std::string_view prefix = "facemosaic: ";
    // "facemosaic: warning: x" becomes "warning: x", ready for the input's name in front. Lines
    // without the prefix pass unchanged.
    return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

std::string EndedWithout(int status) {
    if (WIFSIGNALED(status)) {
        return "the run ended by signal " + std::to_string(WTERMSIG(status)) + " without an outcome";
    }
    return "the run exited with status " + std::to_string(WEXITSTATUS(status)) + " without an outcome";
}

class LocalBatch {
public:
    explicit LocalBatch(const BatchPlan& plan)
        : plan_(plan), summary_(plan.summaryPath), progress_(static_cast<int64_t>(plan.pending.size())) {
        tally_.skipped = plan.skipped;
        // Reads past the summary's existing lines, so later ReadNew calls return only lines this
        // batch's children append.
        summary_.ReadNew();  // lines of earlier batches are not this one's outcomes
    }

    BatchTally Run() {
        // A job count of 0 or less gives 1, and anything above kMaxJobs is capped. Running
        // children therefore never exceed the slots in gChildren.
        const size_t jobs = std::min<size_t>(static_cast<size_t>(std::max(plan_.jobs, 1)), kMaxJobs);
        while (next_ < plan_.pending.size() || !running_.empty()) {
            while (running_.size() < jobs && next_ < plan_.pending.size()) {
                Start(plan_.pending[next_++]);
            }
            progress_.Draw(tally_, running_.size());
            Poll();
        }
        progress_.Clear();
        return tally_;
    }

private:
    size_t FreeSlot() const {
        // Terminates within the array because Start is only called while fewer than jobs (at most
        // kMaxJobs) children are running.
        size_t slot = 0;
        while (gChildren[slot] > 0) ++slot;
        return slot;
    }

    void Start(const BatchItem& item) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(item.output).parent_path(), ignored);
        const size_t slot = FreeSlot();
        auto process = std::make_unique<ChildProcess>(RunArgv(plan_, item));
        gChildren[slot] = process->pid();
        running_.push_back({item, std::move(process), slot});
    }

    void Poll() {
        std::vector<pollfd> fds;
        for (const Running& r : running_) {
            fds.push_back({r.process->errorPipe(), POLLIN, 0});
        }
        // A timeout of -1 blocks until some child writes or closes its pipe. A signal makes poll
        // return below 0, and the outer loop simply polls again.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            return;  // a signal; look again
        }
        // Walks backwards so erasing entry i leaves the unvisited lower indices in place. fds[i]
        // matches running_[i] because both were built in the same order.
        for (size_t i = running_.size(); i-- > 0;) {
            if (fds[i].revents == 0) {
                continue;
            }
            Running& r = running_[i];
            std::vector<std::string> lines;
            r.process->ReadErrors(lines);
            progress_.Clear();
            for (const std::string& line : lines) {
                ReportInput(r.item.input, Relabel(line));
            }
            // A negative descriptor after reading means the child's error pipe reached its end, so
            // the child is treated as finished.
            if (r.process->errorPipe() < 0) {
                Finish(r);
                running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    void Finish(Running& r) {
        const int status = r.process->Wait();
        gChildren[r.slot] = 0;
        // Other children append to the same summary, so lines for inputs still running are kept in
        // outcomes_ until their own child finishes.
        for (BatchRecord& record : summary_.ReadNew()) {
            outcomes_[record.input] = std::move(record);
        }
        const auto it = outcomes_.find(r.item.input);
        if (it == outcomes_.end()) {
            // A crash writes no line of its own: say so for it.
            RecordNoOutcome(summary_, r.item, EndedWithout(status));
            ++tally_.failed;
            return;
        }
        // Counts as a success only with both an ok line and exit status 0; a child that wrote ok
        // but then exited nonzero counts as failed.
        ++(it->second.ok && status == 0 ? tally_.succeeded : tally_.failed);
        outcomes_.erase(it);
    }

    const BatchPlan& plan_;
    BatchSummary summary_;
    BatchProgress progress_;
    BatchTally tally_;
    std::vector<Running> running_;
    std::map<std::string, BatchRecord> outcomes_;
    size_t next_ = 0;
};

}  // namespace

BatchTally RunLocally(const BatchPlan& plan) {
    ForwardInterrupts();
    return LocalBatch(plan).Run();
}

}  // namespace fmhost
