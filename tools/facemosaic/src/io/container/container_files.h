// The way into the container source and sink for the rest of the host, which
// never sees an FFmpeg header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "io/frame_sink.h"
#include "io/frame_source.h"

namespace fmhost {

// How the video is encoded; unset means the default for the container.
struct EncoderOptions {
    std::string codec;  // an FFmpeg encoder name: libx264, libvpx-vp9, ...
    std::optional<int32_t> crf;
    std::string preset;
};

// Anything FFmpeg demuxes and decodes (see ContainerSource).
std::unique_ptr<FrameSource> OpenContainerSource(const std::string& path, bool allowTruncated,
                                                 const WarningSink& warn);

// `format` is FFmpeg's muxer name ("mp4", "mov", "matroska", "webm"). From a
// container source, its other streams are copied.
std::unique_ptr<FrameSink> OpenContainerSink(const std::string& path, const char* format, FrameSource& source,
                                             const EncoderOptions& options, const WarningSink& warn);

// Sends FFmpeg's own diagnostics to the host's messages instead of standard error.
void QuietContainerLibraries();

}  // namespace fmhost
