#pragma once

#include <memory>
#include <string>

#include "io/container/container_files.h"
#include "io/frame_sink.h"
#include "io/frame_source.h"

namespace fmhost {

// "-" and .y4m are YUV4MPEG2; anything else is read through FFmpeg.
std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, bool allowTruncated, const WarningSink& warn);

// The output kind follows the extension: .y4m and "-" YUV4MPEG2; .mp4,
// .mkv, .mov and .webm a container. Throws a usage error for any other name.
void CheckOutputName(const std::string& path);
std::unique_ptr<FrameSink> OpenFrameSink(const std::string& path, FrameSource& source, const EncoderOptions& options,
                                         const WarningSink& warn);

// Refuses an output that would overwrite the input (usage error).
void RefuseOverwritingInput(const std::string& input, const std::string& output);

}  // namespace fmhost
