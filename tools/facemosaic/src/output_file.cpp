/*
 * Writes through a stdio stream to "<path>.partial", or to standard output for "-", and makes the
 * file appear under its name only on Commit. Commit flushes, closes and renames. The destructor
 * closes and deletes any partial file that was never committed.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host_error.h"
#include "stdio_binary.h"

namespace fmhost {
namespace {

constexpr size_t kStreamBuffer = 1 << 20;

}  // namespace

OutputFile::OutputFile(const std::string& path) : name_(path == "-" ? "standard output" : path) {
    if (path == "-") {
        file_ = stdout;
        SetBinaryMode(file_);
    } else {
        partialPath_ = path + ".partial";
        file_ = std::fopen(partialPath_.c_str(), "wb");
        if (!file_) {
            throw Failure(path + ": cannot open for writing: " + std::strerror(errno));
        }
        owned_ = true;
    }
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
}

OutputFile::~OutputFile() {
    if (!owned_) {
        return;
    }
    std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(partialPath_, ignored);
}

void OutputFile::Commit() {
    // This check runs for standard output too, so a failed write there is still reported.
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        throw Failure(name_ + ": write error: " + std::strerror(errno));
    }
    if (!owned_) {
        return;
    }
    // owned_ is cleared before fclose, so the destructor never closes or removes the file a second
    // time, even when this throws.
    owned_ = false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    std::error_code error;
    if (closed) {
        std::filesystem::rename(partialPath_, name_, error);
    }
    if (!closed || error) {
        std::error_code ignored;
        // A failed close or rename still deletes the partial file before the error is reported.
        std::filesystem::remove(partialPath_, ignored);
        throw Failure(name_ + ": cannot finish writing: " + (closed ? error.message() : std::strerror(errno)));
    }
}

}  // namespace fmhost
