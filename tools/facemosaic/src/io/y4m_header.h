#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fmhost {

// A YUV4MPEG2 stream header. The line is kept verbatim so that frame rate,
// aspect, interlacing, comments and any tag we do not know survive untouched.
struct Y4mHeader {
    std::string line;  // without the terminating '\n'
    int32_t width = 0;
    int32_t height = 0;
    std::string frameRate;  // "n:d" as written, empty when absent
    std::string chroma;     // the C tag's value, empty when absent (4:2:0 then)
    std::string aspect;     // the A tag's value, "n:d" as written, empty when absent

    size_t LumaSize() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    int32_t ChromaWidth() const { return (width + 1) / 2; }
    int32_t ChromaHeight() const { return (height + 1) / 2; }
    size_t ChromaSize() const { return static_cast<size_t>(ChromaWidth()) * static_cast<size_t>(ChromaHeight()); }
    size_t FrameSize() const { return LumaSize() + 2 * ChromaSize(); }
};

// Largest side we accept: keeps every size computation far from overflow.
inline constexpr int32_t kY4mMaxSide = 16384;
// Longest stream or frame header line we read before calling it malformed.
inline constexpr size_t kY4mMaxLine = 4096;

// Parses a stream header line (without '\n'). Throws HostError naming the
// problem; `where` prefixes the message (usually the file name).
Y4mHeader ParseY4mHeader(std::string_view line, const std::string& where);

}  // namespace fmhost
