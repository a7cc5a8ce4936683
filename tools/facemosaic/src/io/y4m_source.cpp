/*
 * Turns a Y4mReader's stream into numbered frames. The constructor fills the video description
 * from the parsed header and sizes a single frame buffer. Each Read refills that buffer and stamps
 * the frame with the next count.
 */
#include "io/y4m_source.h"

#include <charconv>

namespace fmhost {
namespace {

// What readers assume when the F tag is missing.
constexpr Ratio kDefaultRate{25, 1};

}  // namespace

Ratio ParseY4mRatio(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    Ratio r;
    const char* end = text.data() + text.size();
    const auto num = std::from_chars(text.data(), text.data() + colon, r.num);
    const auto den = std::from_chars(text.data() + colon + 1, end, r.den);
    // Both parts must parse completely and r.Known() must hold, so "30000:1001" yields 30000/1001,
    // while "30:", "30:1x" and "30" give an empty Ratio.
    if (num.ec != std::errc() || num.ptr != text.data() + colon || den.ec != std::errc() || den.ptr != end ||
        !r.Known()) {
        return {};
    }
    return r;
}

Y4mSource::Y4mSource(const std::string& path) : reader_(path) {
    const Y4mHeader& header = reader_.header();
    description_.name = path == "-" ? "standard input" : path;
    description_.width = header.width;
    description_.height = header.height;
    const Ratio rate = ParseY4mRatio(header.frameRate);
    description_.frameRate = rate.Known() ? rate : kDefaultRate;
    // The time base is the inverse of the rate, so at 25:1 one tick is 1/25 s, pts counts frames,
    // and each frame lasts one tick.
    description_.timeBase = {description_.frameRate.den, description_.frameRate.num};
    description_.sampleAspect = ParseY4mRatio(header.aspect);
    description_.frameCount = reader_.EstimatedFrameCount();
    description_.y4mHeader = header.line;
    // One buffer is reused for every frame, so the source holds one frame of input at a time.
    frame_.resize(header.FrameSize());
}

bool Y4mSource::Read(SourceFrame& frame) {
    if (!reader_.ReadFrame(frame_, frameLine_)) {
        return false;
    }
    frame.picture = PackedI420(std::span<const uint8_t>(frame_), description_.width, description_.height);
    frame.pts = next_++;
    frame.duration = 1;
    frame.y4mFrameLine = frameLine_;
    return true;
}

}  // namespace fmhost
