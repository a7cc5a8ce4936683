#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "facemosaic/unhidden_frame.h"

namespace fmhost {

// The library logs every call to standard error by default, which would bury
// the host's own messages: lines are dropped unless a file is asked for.
void QuietLibraryLog();

// Reads the library's lines for it saying that it copied a frame through
// unchanged, faces and all. The library has no other way to say so: its
// frame call succeeds either way. Hosts that route the log themselves (the
// GStreamer elements, one reader per element) feed it their lines.
class CopyThroughReader {
public:
    void Read(std::string_view line);
    // Lines from now on until EndFrame() are about one frame.
    void BeginFrame();
    void EndFrame() { inFrame_ = false; }
    // The library's line saying why the last frame was copied unchanged: one
    // logged during the frame, or one from start-up that holds for every
    // frame (no rendering backend). Empty when it said nothing of the kind.
    std::optional<std::string_view> CopiedThrough() const;
    // Why, as the library's list of such lines gives it: the cause of the
    // frame's first such line, else of the start-up line. Empty when
    // CopiedThrough() is.
    std::optional<facemosaic::UnhiddenCause> Cause() const;

private:
    bool inFrame_ = false;
    std::string standing_;
    std::optional<facemosaic::UnhiddenCause> standingCause_;
    std::string frameReason_;
    bool frameReasonIsSummary_ = false;
    std::optional<facemosaic::UnhiddenCause> frameCause_;
};

// Takes over the library's log for a run: lines go to `file` (appended) or
// nowhere, and each is read for the library saying that it copied a frame
// through (see CopyThroughReader).
class LibraryLog {
public:
    // `file` empty: lines are dropped. Throws HostError if it cannot be opened.
    explicit LibraryLog(const std::string& file);
    ~LibraryLog();
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;

    void BeginFrame() { reader_.BeginFrame(); }
    void EndFrame() { reader_.EndFrame(); }
    std::optional<std::string_view> CopiedThrough() const { return reader_.CopiedThrough(); }
    std::optional<facemosaic::UnhiddenCause> Cause() const { return reader_.Cause(); }

private:
    static void OnLine(void* self, const char* line, size_t length);
    void Keep(std::string_view line);

    FILE* file_ = nullptr;
    CopyThroughReader reader_;
};

// The library's entry for a line that says a frame goes out copied instead of
// rendered, or null; `summary` is set for the line that names the copy
// itself, as opposed to a failure that leads to it.
const facemosaic::UnhiddenLine* MeansCopiedThrough(std::string_view line, bool* summary = nullptr);

}  // namespace fmhost
