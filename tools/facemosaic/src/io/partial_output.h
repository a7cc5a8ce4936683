#pragma once

#include <string>

namespace fmhost {

// A file that appears under its final name only once the run has succeeded:
// it is written as "<name>.partial" and Publish() renames it. Dropping the
// object without Publish() removes the partial file, and so does SIGINT or
// SIGTERM (see InstallInterruptCleanup), so a failed or interrupted run
// leaves nothing behind.
class PartialOutput {
public:
    explicit PartialOutput(std::string path);
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    const std::string& path() const { return path_; }
    const std::string& partialPath() const { return partialPath_; }
    // Renames the partial file; throws HostError (and removes it) on failure.
    void Publish();

private:
    std::string path_;
    std::string partialPath_;
    bool published_ = false;
};

// SIGINT and SIGTERM remove the partial file being written and end the
// process with 130 or 143, as a shell reports a process ended by them.
void InstallInterruptCleanup();

}  // namespace fmhost
