/*
 * Writes an output as "<path>.partial" and renames it on Publish; otherwise the destructor removes
 * it. A copy of the path in a fixed buffer and a flag let the SIGINT/SIGTERM handler unlink it
 * with only unlink and _exit. Only the most recently registered partial file is known to the
 * handler.
 */
#include "io/partial_output.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host_error.h"

namespace fmhost {
namespace {

// What the signal handler may touch: a fixed buffer and a flag, no allocation.
std::array<char, 4096> gPartialPath{};
volatile std::sig_atomic_t gHavePartial = 0;

// Example: SIGINT (2) exits with 130 and SIGTERM (15) with 143; _exit skips destructors and
// buffered output.
void RemovePartialAndExit(int signal) {
    if (gHavePartial) {
        ::unlink(gPartialPath.data());
    }
    ::_exit(128 + signal);
}

void Register(const std::string& partial) {
    // The flag is cleared before the copy, so a signal arriving mid-copy never unlinks a
    // half-written path.
    gHavePartial = 0;
    // A path too long for the buffer is not registered, and an interrupt then leaves its file
    // behind; the copy includes the terminating null.
    if (partial.size() < gPartialPath.size()) {
        std::memcpy(gPartialPath.data(), partial.c_str(), partial.size() + 1);
        gHavePartial = 1;
    }
}

void Unregister() { gHavePartial = 0; }

}  // namespace

PartialOutput::PartialOutput(std::string path) : path_(std::move(path)), partialPath_(path_ + ".partial") {
    Register(partialPath_);
}

PartialOutput::~PartialOutput() {
    Unregister();
    if (!published_) {
        // Errors are ignored because a destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove(partialPath_, ignored);
    }
}

void PartialOutput::Publish() {
    std::error_code error;
    std::filesystem::rename(partialPath_, path_, error);
    if (error) {
        throw Failure(path_ + ": cannot finish writing: " + error.message());
    }
    published_ = true;
    // After the rename the partial name is gone, so an interrupt must not try to unlink it.
    Unregister();
}

void InstallInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = RemovePartialAndExit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace fmhost
