// The library has one log for the whole process, while each element must
// hear what its own calls caused. The library logs on the thread that calls
// it, so the lines go to the reader that the calling thread has put in place.
#pragma once

#include "library_log.h"

namespace fmgst {

// Once, when the plugin loads: every line goes to GStreamer's debug log
// (category facemosaic-library) and to the reader of the thread that logged it.
void RouteLibraryLog();

// While it lives, lines logged on this thread go to `reader`.
class ReadingLibraryLog {
public:
    explicit ReadingLibraryLog(fmhost::CopyThroughReader& reader);
    ~ReadingLibraryLog();
    ReadingLibraryLog(const ReadingLibraryLog&) = delete;
    ReadingLibraryLog& operator=(const ReadingLibraryLog&) = delete;

private:
    fmhost::CopyThroughReader* previous_;
};

}  // namespace fmgst
