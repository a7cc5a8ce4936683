/*
 * Writes YUV4MPEG2 lines and frame bytes to a borrowed stream and throws on any short write. The
 * number in the message is the count of frames completed, so a failed header reports frame 0.
 */
#include "io/y4m_writer.h"

#include <cerrno>
#include <cstring>

#include "host_error.h"

namespace fmhost {

void Y4mWriter::Write(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, stream_) != size) {
        throw Failure(name_ + ": write error at frame " + std::to_string(framesWritten_) + ": " +
                      std::strerror(errno));
    }
}

void Y4mWriter::WriteHeader(std::string_view headerLine) {
    Write(headerLine.data(), headerLine.size());
    Write("\n", 1);
}

void Y4mWriter::WriteFrame(std::string_view frameLine, std::span<const uint8_t> frame) {
    Write(frameLine.data(), frameLine.size());
    Write("\n", 1);
    Write(frame.data(), frame.size());
    // Counted only after all three writes succeed.
    ++framesWritten_;
}

}  // namespace fmhost
