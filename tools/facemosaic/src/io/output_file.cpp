/*
 * Opens the stdio stream an output is written through: standard output for "-", otherwise the
 * ".partial" file of a PartialOutput. Commit flushes the stream and, for a file, closes it and
 * renames it into place.
 */
#include "io/output_file.h"

#include <cerrno>
#include <cstring>

#include "host_error.h"
#include "io/stdio_binary.h"

namespace fmhost {
namespace {

constexpr size_t kStreamBuffer = 1 << 20;

}  // namespace

OutputFile::OutputFile(const std::string& path) : name_(path == "-" ? "standard output" : path) {
    if (path == "-") {
        file_ = stdout;
        SetBinaryMode(file_);
    } else {
        partial_.emplace(path);
        file_ = std::fopen(partial_->partialPath().c_str(), "wb");
        if (!file_) {
            // errno is saved before partial_.reset(), whose file removal can change it.
            const int error = errno;
            partial_.reset();
            throw Failure(path + ": cannot open for writing: " + std::strerror(error));
        }
    }
    // The 1 MiB buffer must be set before any output reaches the stream.
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
}

OutputFile::~OutputFile() {
    // Standard output is never closed here; a file already closed by Commit has file_ null.
    if (partial_ && file_) {
        std::fclose(file_);
    }
}

void OutputFile::Commit() {
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        throw Failure(name_ + ": write error: " + std::strerror(errno));
    }
    if (!partial_) {
        return;
    }
    const bool closed = std::fclose(file_) == 0;
    // Cleared whether or not fclose succeeded, since the stream is unusable after fclose either
    // way.
    file_ = nullptr;
    if (!closed) {
        throw Failure(name_ + ": cannot finish writing: " + std::strerror(errno));
    }
    partial_->Publish();
}

}  // namespace fmhost
