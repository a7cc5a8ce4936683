#pragma once

#include <string>
#include <vector>

#include "io/frame_sink.h"
#include "io/output_file.h"
#include "io/y4m_writer.h"

namespace fmhost {

// Writes YUV4MPEG2 to a file or standard output ("-"). From a YUV4MPEG2
// source the header and FRAME lines pass through as they were; from any
// other source they are made from its description.
class Y4mSink final : public FrameSink {
public:
    Y4mSink(const std::string& path, const VideoDescription& video);

    I420MutableView Picture() override { return picture_; }
    void Write(const SourceFrame& from) override;
    void Finish() override { output_.Commit(); }

private:
    OutputFile output_;
    Y4mWriter writer_;
    std::vector<uint8_t> frame_;
    I420MutableView picture_;
};

// The header line a YUV4MPEG2 reader needs for this video.
std::string Y4mHeaderFor(const VideoDescription& video);

}  // namespace fmhost
