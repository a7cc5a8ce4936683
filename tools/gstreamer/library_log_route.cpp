/*
 * Routes each line of the library's log to the facemosaic-library debug category and to the reader
 * that the logging thread has put in place. That reader is held in a thread-local pointer.
 */
#include "library_log_route.h"

#include <gst/gst.h>

#include "facemosaic/facemosaic_log.h"

GST_DEBUG_CATEGORY_STATIC(fm_library_debug);
#define GST_CAT_DEFAULT fm_library_debug

namespace fmgst {
namespace {

thread_local fmhost::CopyThroughReader* current = nullptr;

void OnLine(void*, const char* line, size_t length) {
    // Without its newline, as GStreamer's log adds its own.
    const int shown = int(length > 0 && line[length - 1] == '\n' ? length - 1 : length);
    GST_INFO("%.*s", shown, line);
    if (current) current->Read(std::string_view(line, length));
}

}  // namespace

void RouteLibraryLog() {
    GST_DEBUG_CATEGORY_INIT(fm_library_debug, "facemosaic-library", 0, "lines of the facemosaic library's log");
    LogSetCallback(OnLine, nullptr);
}

// Saves the thread's current reader so the destructor can put it back. Nested scopes therefore
// stack, and they must end in the reverse order from how they began.
ReadingLibraryLog::ReadingLibraryLog(fmhost::CopyThroughReader& reader) : previous_(current) { current = &reader; }

ReadingLibraryLog::~ReadingLibraryLog() { current = previous_; }

}  // namespace fmgst
