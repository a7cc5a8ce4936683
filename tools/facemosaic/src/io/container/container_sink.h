#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "io/container/av_handles.h"
#include "io/container/container_files.h"
#include "io/frame_sink.h"
#include "io/partial_output.h"

namespace fmhost {

class ContainerSource;

// Encodes the frames into an MP4, MKV, MOV or WebM file (chosen by `format`,
// an FFmpeg muxer name) and copies every other stream of a container source
// packet for packet. Timestamps, time base, aspect, colour description and
// display rotation of the source video are kept.
class ContainerSink final : public FrameSink, private av::PacketListener {
public:
    ContainerSink(const std::string& path, const char* format, const VideoDescription& video,
                  ContainerSource* companion, const EncoderOptions& options, const WarningSink& warn);
    ~ContainerSink() override;

    I420MutableView Picture() override;
    void Write(const SourceFrame& from) override;
    void Finish() override;

private:
    void OpenEncoder(const VideoDescription& video, const EncoderOptions& options);
    void AddVideoStream();
    void AddCopiedStreams();
    void UndoCodecDelayShift();
    void TakePacket(AVPacket* packet) override;
    void WritePackets();
    void Fail(const std::string& what, int code);

    PartialOutput partial_;
    std::string extension_;
    WarningSink warn_;
    ContainerSource* companion_;
    av::OutputFormat muxer_;
    av::Codec encoder_;
    AVStream* video_ = nullptr;
    av::Frame picture_ = av::MakeFrame();
    av::Packet packet_ = av::MakePacket();
    std::vector<int> streamMap_;  // input stream -> output stream, -1 dropped
    std::vector<int64_t> delayShift_;  // by input stream, in the output stream's time base
    // Durations of the frames in the encoder, by presentation time, to give
    // packets of encoders that leave them out their length back.
    std::array<std::pair<int64_t, int64_t>, 256> durations_{};
    size_t nextDuration_ = 0;
};

}  // namespace fmhost
