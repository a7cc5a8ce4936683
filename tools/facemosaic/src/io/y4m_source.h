#pragma once

#include <string>
#include <vector>

#include "io/frame_source.h"
#include "io/y4m_reader.h"

namespace fmhost {

// Frames of a YUV4MPEG2 stream (a file or standard input), numbered in the
// time base of its frame rate.
class Y4mSource final : public FrameSource {
public:
    explicit Y4mSource(const std::string& path);

    const VideoDescription& description() const override { return description_; }
    bool Read(SourceFrame& frame) override;

private:
    Y4mReader reader_;
    VideoDescription description_;
    std::vector<uint8_t> frame_;
    std::string frameLine_;
    int64_t next_ = 0;
};

// "n:d" with both parts positive, as the F and A tags write a ratio.
Ratio ParseY4mRatio(const std::string& text);

}  // namespace fmhost
