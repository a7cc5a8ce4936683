#include "library_log.h"

#include "facemosaic/facemosaic_log.h"
#include "host_error.h"

namespace fmhost {
namespace {

void DropLine(void*, const char*, size_t) {}

}  // namespace

void QuietLibraryLog() { LogSetCallback(DropLine, nullptr); }

void LibraryLogToFile(const std::string& path) {
    if (LogSetFile(path.c_str()) != 0) {
        throw Failure(path + ": cannot open the log file");
    }
}

}  // namespace fmhost
