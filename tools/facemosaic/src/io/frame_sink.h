#pragma once

#include "io/frame_source.h"

namespace fmhost {

// Where frames go. The run renders each frame straight into Picture(), then
// Write() sends it on with the timing of the source frame it came from.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The picture the next frame is to be rendered into; valid until Write.
    virtual I420MutableView Picture() = 0;
    virtual void Write(const SourceFrame& from) = 0;
    // Ends the stream and publishes the output under its name. Without it
    // the destructor leaves nothing behind.
    virtual void Finish() = 0;
};

}  // namespace fmhost
