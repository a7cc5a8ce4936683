#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "i420_planes.h"

namespace fmhost {

using WarningSink = std::function<void(const std::string&)>;

// A fraction as containers write them; 0/0 where unknown.
struct Ratio {
    int32_t num = 0;
    int32_t den = 0;

    bool Known() const { return num > 0 && den > 0; }
};

// What a source knows about its video before the first frame.
struct VideoDescription {
    std::string name;  // for messages: the path or "standard input"
    int32_t width = 0;
    int32_t height = 0;
    Ratio frameRate;     // nominal; frames carry their own times
    Ratio timeBase;      // unit of SourceFrame::pts and duration
    Ratio sampleAspect;  // 0/0: unknown, square
    bool fullRange = false;
    int32_t rotation = 0;  // degrees clockwise the stored picture is turned for display: 0, 90, 180 or 270
    std::optional<int64_t> frameCount;  // for progress only
    std::string y4mHeader;              // the stream header line when the source is YUV4MPEG2
};

// One decoded frame, valid until the next Read.
struct SourceFrame {
    I420View picture;
    int64_t pts = 0;       // presentation time in the description's time base
    int64_t duration = 0;  // 0 when unknown
    std::string_view y4mFrameLine;  // the FRAME line when the source is YUV4MPEG2
};

// Where frames come from: a YUV4MPEG2 stream or a container file FFmpeg decodes.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual const VideoDescription& description() const = 0;
    // The next frame in presentation order; false at the end. Throws
    // HostError on input that is broken, damaged or cut short.
    virtual bool Read(SourceFrame& frame) = 0;
};

}  // namespace fmhost
