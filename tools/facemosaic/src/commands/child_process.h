#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fmhost {

// A program started without a shell, its standard error read through a pipe
// so that the lines of several can be told apart. Dropping a process that
// still runs ends it with SIGTERM and waits for it.
class ChildProcess {
public:
    // Throws HostError when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The pipe to poll; -1 once it has closed.
    int errorPipe() const { return errorPipe_; }
    // Reads what the pipe holds; complete lines go to `lines`.
    void ReadErrors(std::vector<std::string>& lines);
    // Waits for the end; returns the wait status.
    int Wait();

private:
    pid_t pid_ = -1;
    int errorPipe_ = -1;
    std::string pending_;
};

// What a program prints on standard output, and its exit status (-1 when it
// could not start or ended by a signal). Standard error passes through.
struct CommandOutput {
    int status;
    std::string out;
};
CommandOutput RunAndCapture(const std::vector<std::string>& argv);

}  // namespace fmhost
