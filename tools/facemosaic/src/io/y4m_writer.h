#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace fmhost {

// Writes a YUV4MPEG2 stream to a borrowed stream; the header and FRAME lines
// are written as given so that everything the input said passes through.
class Y4mWriter {
public:
    Y4mWriter(FILE* stream, std::string name) : stream_(stream), name_(std::move(name)) {}

    void WriteHeader(std::string_view headerLine);
    void WriteFrame(std::string_view frameLine, std::span<const uint8_t> frame);

private:
    void Write(const void* data, size_t size);

    FILE* stream_;
    std::string name_;
    int64_t framesWritten_ = 0;
};

}  // namespace fmhost
