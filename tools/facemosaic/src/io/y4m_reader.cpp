/*
 * Reads a YUV4MPEG2 stream through a stdio FILE, from a named file or from standard input. The
 * constructor opens the stream, reads and parses the header line and, for a named file only,
 * estimates the frame count from the file's size. After that, each ReadFrame reads one FRAME line
 * through ReadLine and then the frame's bytes. framesRead_ counts finished frames and numbers
 * every error message, and the destructor closes only a file this object opened itself.
 */
#include "io/y4m_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host_error.h"
#include "io/stdio_binary.h"

namespace fmhost {
namespace {

constexpr std::string_view kFrameTag = "FRAME";
// Large reads keep the per-frame cost to a few system calls.
constexpr size_t kStreamBuffer = 1 << 20;

}  // namespace

Y4mReader::Y4mReader(const std::string& path) : name_(path == "-" ? "standard input" : path) {
    if (path == "-") {
        file_ = stdin;
        SetBinaryMode(file_);
    } else {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) {
            throw Failure(path + ": cannot open for reading: " + std::strerror(errno));
        }
        owned_ = true;
    }
    // setvbuf has to come before the first read from the stream, which is why it precedes reading
    // the header.
    std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
    std::string line;
    if (!ReadLine(line, false)) {
        throw Failure(name_ + ": empty input, no YUV4MPEG2 header");
    }
    header_ = ParseY4mHeader(line, name_);
    // Standard input has no size to measure, so its estimate stays empty.
    if (owned_) {
        EstimateFrameCount();
    }
}

Y4mReader::~Y4mReader() {
    if (owned_) {
        std::fclose(file_);
    }
}

bool Y4mReader::ReadLine(std::string& line, bool frameLine) {
    const auto what = [&] {
        return frameLine ? "header of frame " + std::to_string(framesRead_) : std::string("stream header");
    };
    line.clear();
    for (;;) {
        const int c = std::getc(file_);
        if (c == EOF) {
            if (std::ferror(file_)) {
                throw Failure(name_ + ": read error in " + what() + ": " + std::strerror(errno));
            }
            if (line.empty()) {
                return false;
            }
            throw Failure(name_ + ": " + what() + " ends without a newline");
        }
        if (c == '\n') {
            return true;
        }
        // The size check comes before the push, so a line of exactly kY4mMaxLine bytes is accepted
        // and the byte after it throws.
        if (line.size() == kY4mMaxLine) {
            throw Failure(name_ + ": " + what() + " longer than " + std::to_string(kY4mMaxLine) + " bytes");
        }
        line.push_back(static_cast<char>(c));
    }
}

bool Y4mReader::ReadFrame(std::span<uint8_t> frame, std::string& frameLine) {
    if (!ReadLine(frameLine, true)) {
        return false;
    }
    const std::string_view tag = std::string_view(frameLine).substr(0, kFrameTag.size());
    // Accepts "FRAME" alone or followed by a space and parameters; "FRAMES" fails on the sixth
    // byte, and a short "FRAM" fails because its tag differs.
    if (tag != kFrameTag || (frameLine.size() > kFrameTag.size() && frameLine[kFrameTag.size()] != ' ')) {
        throw Failure(name_ + ": frame " + std::to_string(framesRead_) + ": expected a FRAME line, found '" + frameLine.substr(0, 32) + "'");
    }
    const size_t got = std::fread(frame.data(), 1, frame.size(), file_);
    if (got != frame.size()) {
        if (std::ferror(file_)) {
            throw Failure(name_ + ": frame " + std::to_string(framesRead_) + ": read error: " + std::strerror(errno));
        }
        throw Failure(name_ + ": frame " + std::to_string(framesRead_) + " is short: " + std::to_string(got) + " of " +
                      std::to_string(frame.size()) + " bytes");
    }
    ++framesRead_;
    return true;
}

void Y4mReader::EstimateFrameCount() {
    std::error_code error;
    const auto size = std::filesystem::file_size(name_, error);
    if (error) {
        return;
    }
    // Assumes bare "FRAME\n" lines, as nearly every writer emits.
    const auto headerBytes = header_.line.size() + 1;
    // A 640x480 stream has FrameSize 307200 + 2 * 76800 = 460800, so perFrame is 460806. With a
    // 40-byte header line (41 with its newline), a file of 41 + 10 * 460806 bytes gives 10 frames.
    // FRAME lines that carry parameters make the estimate high.
    const auto perFrame = header_.FrameSize() + kFrameTag.size() + 1;
    if (size >= headerBytes) {
        estimatedFrames_ = static_cast<int64_t>((size - headerBytes) / perFrame);
    }
}

}  // namespace fmhost
