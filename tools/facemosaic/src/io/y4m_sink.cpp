/*
 * Writes YUV4MPEG2 from a buffer this sink owns: callers draw into Picture(), a view over frame_,
 * and Write then sends frame_ after a FRAME line. The header is the source's own line when there
 * is one, otherwise one built here.
 */
#include "io/y4m_sink.h"

namespace fmhost {
namespace {

std::string RatioText(const Ratio& r) { return std::to_string(r.num) + ":" + std::to_string(r.den); }

}  // namespace

std::string Y4mHeaderFor(const VideoDescription& video) {
    std::string line = "YUV4MPEG2 W" + std::to_string(video.width) + " H" + std::to_string(video.height);
    // An unknown rate becomes 25:1 and an unknown aspect 1:1, so 1920x1080 at 30000:1001 gives
    // "YUV4MPEG2 W1920 H1080 F30000:1001 Ip A1:1 C420jpeg".
    line += " F" + (video.frameRate.Known() ? RatioText(video.frameRate) : std::string("25:1"));
    line += " Ip A" + (video.sampleAspect.Known() ? RatioText(video.sampleAspect) : std::string("1:1"));
    line += " C420jpeg";
    if (video.fullRange) {
        line += " XCOLORRANGE=FULL";
    }
    return line;
}

Y4mSink::Y4mSink(const std::string& path, const VideoDescription& video)
    : output_(path), writer_(output_.stream(), output_.name()), frame_(PackedI420Size(video.width, video.height)) {
    picture_ = PackedI420(std::span<uint8_t>(frame_), video.width, video.height);
    writer_.WriteHeader(video.y4mHeader.empty() ? Y4mHeaderFor(video) : video.y4mHeader);
}

void Y4mSink::Write(const SourceFrame& from) {
    writer_.WriteFrame(from.y4mFrameLine.empty() ? std::string_view("FRAME") : from.y4mFrameLine, frame_);
}

}  // namespace fmhost
