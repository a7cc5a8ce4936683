#include "library_log.h"

#include <cerrno>
#include <cstring>

#include "facemosaic/facemosaic_log.h"
#include "host_error.h"

namespace fmhost {
namespace {

void DropLine(void*, const char*, size_t) {}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A quoted reason stays on the message's one line.
std::string_view FirstLine(std::string_view line) {
    line = line.substr(0, line.find_first_of("\r\n"));
    constexpr size_t kLongest = 240;
    return line.substr(0, kLongest);
}

}  // namespace

void QuietLibraryLog() { LogSetCallback(DropLine, nullptr); }

bool MeansCopiedThrough(std::string_view line, bool* summary) {
    // Faces with no area hide nothing, so copying their frame hides nothing less.
    const bool names = Contains(line, "passthrough") && !Contains(line, "no usable face rectangle");
    if (summary) {
        *summary = names;
    }
    if (names) {
        return true;
    }
    // A failed effect shader leaves the frame copied without a line of its own
    // saying so; a failed conversion shader only moves work to the CPU.
    return Contains(line, "No shader found") ||
           ((Contains(line, "PS compile FAILED") || Contains(line, "CompilePSFromFile FAILED")) &&
            !Contains(line, "will use CPU"));
}

LibraryLog::LibraryLog(const std::string& file) {
    if (!file.empty()) {
        file_ = std::fopen(file.c_str(), "ab");
        if (!file_) {
            throw Failure(file + ": cannot open the log file: " + std::strerror(errno));
        }
    }
    LogSetCallback(OnLine, this);
}

LibraryLog::~LibraryLog() {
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
        std::fflush(file_);
    }
    reader_.Read(line);
}

void CopyThroughReader::Read(std::string_view line) {
    bool summary = false;
    if (!MeansCopiedThrough(line, &summary)) {
        return;
    }
    if (!inFrame_) {
        if (summary) {
            standing_ = FirstLine(line);
        }
        return;
    }
    if (frameReason_.empty() || (summary && !frameReasonIsSummary_)) {
        frameReason_ = FirstLine(line);
        frameReasonIsSummary_ = summary;
    }
}

void CopyThroughReader::BeginFrame() {
    inFrame_ = true;
    frameReason_.clear();
    frameReasonIsSummary_ = false;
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

}  // namespace fmhost
