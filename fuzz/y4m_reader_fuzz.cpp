// Treats each input as a YUV4MPEG2 stream for the command-line host's reader.
// A broken stream may only end in the host's own error; a header it accepts
// must describe a frame it can hold, and every frame it returns must have
// come whole from the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host_error.h"
#include "host_input_file.h"
#include "io/y4m_header.h"
#include "io/y4m_reader.h"

namespace {

// Frames beyond this are judged by their header alone, so that a hostile
// header cannot make every run allocate hundreds of megabytes.
constexpr size_t kMaxFrameBytes = 1 << 20;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "y4m_reader_fuzz: invariant failed: %s\n", what);
    std::abort();
}

void CheckHeader(const fmhost::Y4mHeader& header, std::string_view line) {
    Require(header.line == line, "the header line is kept verbatim");
    Require(header.width > 0 && header.width <= fmhost::kY4mMaxSide, "the width is within the limit");
    Require(header.height > 0 && header.height <= fmhost::kY4mMaxSide, "the height is within the limit");
    Require(header.FrameSize() == header.LumaSize() + 2 * header.ChromaSize(), "a frame is its three planes");
}

// The stream header alone, straight from the input's first line.
void ParseHeaderLine(std::string_view text) {
    const std::string_view line = text.substr(0, text.find('\n'));
    try {
        CheckHeader(fmhost::ParseY4mHeader(line, "input"), line);
    } catch (const fmhost::HostError&) {
    }
}

void ReadStream(const uint8_t* data, size_t size) {
    const InputFile file(data, size);
    try {
        fmhost::Y4mReader reader(file.Path());
        const fmhost::Y4mHeader& header = reader.header();
        const std::string_view text(reinterpret_cast<const char*>(data), size);
        CheckHeader(header, text.substr(0, text.find('\n')));
        const std::optional<int64_t> estimate = reader.EstimatedFrameCount();
        Require(!estimate || *estimate >= 0, "the estimated frame count is not negative");
        if (header.FrameSize() > kMaxFrameBytes) return;
        std::vector<uint8_t> frame(header.FrameSize());
        std::string frameLine;
        size_t consumed = header.line.size() + 1;
        while (reader.ReadFrame(frame, frameLine)) {
            Require(frameLine.starts_with("FRAME"), "a frame starts with its FRAME line");
            consumed += frameLine.size() + 1 + frame.size();
            Require(consumed <= size, "a frame read came from the input");
        }
        Require(consumed == size, "a clean end of stream is the end of the input");
    } catch (const fmhost::HostError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseHeaderLine(std::string_view(reinterpret_cast<const char*>(data), size));
    ReadStream(data, size);
    return 0;
}
