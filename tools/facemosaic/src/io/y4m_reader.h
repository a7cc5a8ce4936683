#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "io/y4m_header.h"

namespace fmhost {

// Reads a YUV4MPEG2 stream frame by frame from a file or from standard input
// ("-"), so a run never holds more than one frame of the input.
class Y4mReader {
public:
    explicit Y4mReader(const std::string& path);
    ~Y4mReader();
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    const Y4mHeader& header() const { return header_; }
    // Frames still to come judged from the file size, for progress only;
    // empty for pipes.
    std::optional<int64_t> EstimatedFrameCount() const { return estimatedFrames_; }

    // Reads the next frame into `frame` (header().FrameSize() bytes) and its
    // FRAME line (without '\n') into `frameLine`, whose capacity is reused.
    // Returns false at a clean end of stream; throws HostError on a broken one.
    bool ReadFrame(std::span<uint8_t> frame, std::string& frameLine);

    int64_t framesRead() const { return framesRead_; }

private:
    // Reads one '\n'-terminated line; false when the stream ends before any byte.
    bool ReadLine(std::string& line, bool frameLine);
    void EstimateFrameCount();

    std::string name_;
    FILE* file_ = nullptr;
    bool owned_ = false;
    Y4mHeader header_;
    int64_t framesRead_ = 0;
    std::optional<int64_t> estimatedFrames_;
};

}  // namespace fmhost
