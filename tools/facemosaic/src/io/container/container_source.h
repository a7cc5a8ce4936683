#pragma once

#include <string>

#include "io/container/av_handles.h"
#include "io/frame_source.h"

namespace fmhost {

// Frames of the best video stream of anything FFmpeg demuxes and decodes,
// as 8-bit I420 (other formats are converted, with a note where depth or
// chroma is lost). Packets of the other streams go to a listener as they
// are read, so that the writer can copy them.
//
// Input that is cut short or damaged (a read error, a damaged packet, a
// decoding error, or a video that ends well before the container says it
// does) fails the run, unless `allowTruncated`: then a warning names it and
// the frames that decode are delivered.
class ContainerSource final : public FrameSource {
public:
    ContainerSource(const std::string& path, bool allowTruncated, WarningSink warn);

    const VideoDescription& description() const override { return description_; }
    bool Read(SourceFrame& frame) override;

    const AVFormatContext* format() const { return format_.get(); }
    const AVStream* videoStream() const { return stream_; }
    // Every packet of another stream read from now on goes to `listener`.
    void ForwardOtherStreams(av::PacketListener* listener) { listener_ = listener; }

private:
    void OpenDecoder();
    void Describe();
    void FeedDecoder();
    void Deliver(SourceFrame& frame);
    I420View Picture();
    void CheckComplete();
    // Throws, or warns once and carries on when truncated input is allowed.
    void Damaged(const std::string& what);
    std::string FrameName() const;

    std::string name_;
    bool allowTruncated_;
    WarningSink warn_;
    av::InputFormat format_;
    AVStream* stream_ = nullptr;
    av::Codec decoder_;
    av::Frame decoded_ = av::MakeFrame();
    av::Frame converted_ = av::MakeFrame();
    av::Scaler scaler_;
    const SwsContext* configuredScaler_ = nullptr;
    av::Packet packet_ = av::MakePacket();
    VideoDescription description_;
    av::PacketListener* listener_ = nullptr;
    int64_t framesRead_ = 0;
    int64_t lastEnd_ = AV_NOPTS_VALUE;  // end of the latest frame, in the stream's time base
    int64_t nominalDuration_ = 0;
    bool draining_ = false;
    bool warnedDamage_ = false;
};

}  // namespace fmhost
