/*
 * Starts programs through posix_spawnp with a pipe in place of one standard stream. ChildProcess
 * ties the pipe to standard error. Its owner polls errorPipe(), calls ReadErrors until the pipe
 * reads -1, then calls Wait. RunAndCapture ties the pipe to standard output and reads everything
 * before waiting.
 */
#include "commands/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "host_error.h"

extern char** environ;

namespace fmhost {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe MakePipe() {
    std::array<int, 2> fds{};
    // Both ends are close-on-exec, so no child keeps another child's pipe open. The child's dup2
    // copy does not carry the flag.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    return {fds[0], fds[1]};
}

// Starts argv with `fd` as its descriptor `target`; closes the write end.
pid_t Spawn(const std::vector<std::string>& argv, Pipe pipe, int target) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe.write, target);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe.write);
    if (error != 0) {
        ::close(pipe.read);
        throw Failure(argv[0] + ": cannot start: " + std::strerror(error));
    }
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    const Pipe pipe = MakePipe();
    errorPipe_ = pipe.read;
    pid_ = Spawn(argv, pipe, STDERR_FILENO);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        WaitFor(pid_);
    }
    if (errorPipe_ >= 0) {
        ::close(errorPipe_);
    }
}

void ChildProcess::ReadErrors(std::vector<std::string>& lines) {
    std::array<char, 4096> buffer{};
    const ssize_t got = ::read(errorPipe_, buffer.data(), buffer.size());
    // Zero means end of file. An interrupted read is left for the next call, while end of file or
    // any other error closes the pipe and hands out an unfinished last line.
    if (got <= 0) {
        if (got == 0 || errno != EINTR) {
            ::close(errorPipe_);
            errorPipe_ = -1;
            if (!pending_.empty()) {
                lines.push_back(std::move(pending_));
                pending_.clear();
            }
        }
        return;
    }
    pending_.append(buffer.data(), static_cast<size_t>(got));
    // For "a\nb", "a" goes out and "b" waits in pending_ for the rest of its line.
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        lines.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
}

int ChildProcess::Wait() {
    const int status = WaitFor(pid_);
    // Marks the child as reaped, so the destructor sends no signal.
    pid_ = -1;
    return status;
}

CommandOutput RunAndCapture(const std::vector<std::string>& argv) {
    const Pipe pipe = MakePipe();
    const pid_t pid = Spawn(argv, pipe, STDOUT_FILENO);
    std::string out;
    std::array<char, 4096> buffer{};
    // Reading to end of file before waiting keeps a child with more output than the pipe holds
    // from blocking. An interrupted read appends nothing and retries.
    for (ssize_t got; (got = ::read(pipe.read, buffer.data(), buffer.size())) != 0;) {
        if (got < 0 && errno != EINTR) {
            break;
        }
        out.append(buffer.data(), static_cast<size_t>(std::max<ssize_t>(got, 0)));
    }
    ::close(pipe.read);
    const int status = WaitFor(pid);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace fmhost
