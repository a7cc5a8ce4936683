/*
 * Allocates FFmpeg frames and packets with their owners and turns error codes into text. It also
 * installs a log callback that keeps only the most recent error-level line, with a mutex guarding
 * that line between the callback and TakeLastMessage.
 */
#include "io/container/av_handles.h"

#include <mutex>
#include <new>

namespace fmhost::av {
namespace {

std::mutex gMessageMutex;
std::string gLastMessage;

void KeepLastError(void* object, int level, const char* format, va_list args) {
    // In FFmpeg, higher levels are less severe, so warnings and informational messages are dropped
    // while errors and fatal messages are kept.
    if (level > AV_LOG_ERROR) {
        return;
    }
    char line[512];
    int printPrefix = 0;  // no "[demuxer @ address]": the host names the file itself
    av_log_format_line2(object, level, format, args, line, sizeof line, &printPrefix);
    std::string text(line);
    // Trailing line breaks are stripped so the text can sit inside the host's one-line message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::lock_guard<std::mutex> lock(gMessageMutex);
    gLastMessage = text;
}

}  // namespace

Frame MakeFrame() {
    Frame frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

Packet MakePacket() {
    Packet packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void CaptureLibraryMessages() { av_log_set_callback(KeepLastError); }

std::string TakeLastMessage() {
    std::lock_guard<std::mutex> lock(gMessageMutex);
    std::string text;
    text.swap(gLastMessage);
    // The swap leaves the stored line empty, so each error line is reported at most once.
    return text.empty() ? text : " (" + text + ")";
}

}  // namespace fmhost::av
