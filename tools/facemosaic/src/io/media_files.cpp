/*
 * Chooses how a path is read or written from its name alone: "-" and .y4m go to the YUV4MPEG2
 * reader and writer, and the four container extensions go to FFmpeg with the matching muxer name.
 * Extensions are compared in lower case, so "Clip.MP4" gives ".mp4" and then "mp4".
 */
#include "io/media_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "host_error.h"
#include "io/y4m_sink.h"
#include "io/y4m_source.h"

namespace fmhost {
namespace {

std::string LowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The cast to unsigned char keeps std::tolower away from negative char values, which it does
    // not accept.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// "-" stands for standard input or output, which has no extension to look at.
bool IsY4m(const std::string& path) { return path == "-" || LowerExtension(path) == ".y4m"; }

// FFmpeg's muxer for an output extension, or null.
const char* ContainerFormat(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == ".mp4") return "mp4";
    if (ext == ".mov") return "mov";
    if (ext == ".mkv") return "matroska";
    if (ext == ".webm") return "webm";
    return nullptr;
}

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, bool allowTruncated, const WarningSink& warn) {
    if (IsY4m(path)) {
        return std::make_unique<Y4mSource>(path);
    }
    return OpenContainerSource(path, allowTruncated, warn);
}

void CheckOutputName(const std::string& path) {
    if (!IsY4m(path) && !ContainerFormat(path)) {
        throw UsageError("-o " + path + ": cannot tell the format from '" + LowerExtension(path) +
                         "'; use .mp4, .mkv, .mov, .webm or .y4m");
    }
}

std::unique_ptr<FrameSink> OpenFrameSink(const std::string& path, FrameSource& source, const EncoderOptions& options,
                                         const WarningSink& warn) {
    // Any unknown name is refused with a usage error before anything is opened, so ContainerFormat
    // below is non-null.
    CheckOutputName(path);
    if (IsY4m(path)) {
        return std::make_unique<Y4mSink>(path, source.description());
    }
    return OpenContainerSink(path, ContainerFormat(path), source, options, warn);
}

void RefuseOverwritingInput(const std::string& input, const std::string& output) {
    // A standard stream cannot be the same file as a path, so there is nothing to compare.
    if (input == "-" || output == "-") {
        return;
    }
    std::error_code error;
    // equivalent is false when the output does not exist yet, so the two paths are also compared
    // after weakly_canonical resolves symlinks and "." or ".." parts.
    const bool same = std::filesystem::equivalent(input, output, error) ||
                      std::filesystem::weakly_canonical(input, error) == std::filesystem::weakly_canonical(output, error);
    if (same) {
        throw UsageError("-o " + output + " is the input file; write the output under another name");
    }
}

}  // namespace fmhost
