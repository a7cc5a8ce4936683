/*
 * Routes the library's log lines to an optional append-only file and to a reader that picks out
 * lines saying a frame was copied through unhidden. LibraryLog registers itself as the log
 * callback when constructed and silences the log when destroyed, so it must outlive the library
 * calls it should hear. CopyThroughReader keeps a standing reason taken from summary lines seen
 * before any frame. After BeginFrame it also keeps a per-frame cause and quoted reason, which take
 * precedence.
 */
#include "library_log.h"

#include <cerrno>
#include <cstring>

#include "facemosaic/facemosaic_log.h"
#include "host_error.h"

namespace fmhost {
namespace {

void DropLine(void*, const char*, size_t) {}

// A quoted reason stays on the message's one line.
std::string_view FirstLine(std::string_view line) {
    // Cuts at the first line break, then to 240 characters, so a 300-character line keeps its
    // first 240.
    line = line.substr(0, line.find_first_of("\r\n"));
    constexpr size_t kLongest = 240;
    return line.substr(0, kLongest);
}

}  // namespace

void QuietLibraryLog() { LogSetCallback(DropLine, nullptr); }

const facemosaic::UnhiddenLine* MeansCopiedThrough(std::string_view line, bool* summary) {
    // Only the library's own list says which lines these are: no other words count.
    const facemosaic::UnhiddenLine* known = facemosaic::FindUnhiddenLine(line);
    if (summary) {
        *summary = known && known->namesTheCopy;
    }
    return known;
}

LibraryLog::LibraryLog(const std::string& file) {
    if (!file.empty()) {
        // Opened for appending in binary mode, so lines from earlier runs are kept and bytes are
        // written as the library sent them.
        file_ = std::fopen(file.c_str(), "ab");
        if (!file_) {
            throw Failure(file + ": cannot open the log file: " + std::strerror(errno));
        }
    }
    // Registered only after the file has opened; a throw above leaves the previous callback in
    // place.
    LogSetCallback(OnLine, this);
}

LibraryLog::~LibraryLog() {
    // Unhooked before the file closes, so no later line reaches a closed file or a destroyed
    // object.
    QuietLibraryLog();
    if (file_) {
        std::fclose(file_);
    }
}

void LibraryLog::OnLine(void* self, const char* line, size_t length) {
    static_cast<LibraryLog*>(self)->Keep(std::string_view(line, length));
}

void LibraryLog::Keep(std::string_view line) {
    if (file_) {
        std::fwrite(line.data(), 1, line.size(), file_);
        // Flushed per line, so the file is complete up to its last line even if the process ends
        // abruptly.
        std::fflush(file_);
    }
    reader_.Read(line);
}

void CopyThroughReader::Read(std::string_view line) {
    bool summary = false;
    const facemosaic::UnhiddenLine* known = MeansCopiedThrough(line, &summary);
    if (!known) {
        return;
    }
    // Before any frame has begun, only summary lines count, and they set the reason used for any
    // frame that has none of its own.
    if (!inFrame_) {
        if (summary) {
            standing_ = FirstLine(line);
            standingCause_ = known->cause;
        }
        return;
    }
    // The first line names the cause; the line naming the copy, when one
    // follows, is the one quoted.
    if (!frameCause_) {
        frameCause_ = known->cause;
    }
    // A summary line replaces an earlier non-summary reason once; after that, the first line of
    // each kind is kept.
    if (frameReason_.empty() || (summary && !frameReasonIsSummary_)) {
        frameReason_ = FirstLine(line);
        frameReasonIsSummary_ = summary;
    }
}

void CopyThroughReader::BeginFrame() {
    inFrame_ = true;
    frameReason_.clear();
    frameReasonIsSummary_ = false;
    frameCause_.reset();
}

std::optional<std::string_view> CopyThroughReader::CopiedThrough() const {
    if (!frameReason_.empty()) {
        return frameReason_;
    }
    if (!standing_.empty()) {
        return standing_;
    }
    return std::nullopt;
}

std::optional<facemosaic::UnhiddenCause> CopyThroughReader::Cause() const {
    // The frame's cause wins; without one, the standing cause, if any, is returned.
    return frameCause_ ? frameCause_ : standingCause_;
}

}  // namespace fmhost
