#pragma once

#include <string>

namespace fmhost {

// The library logs every call to standard error by default, which would bury
// the host's own messages: lines are dropped unless a file is asked for.
void QuietLibraryLog();
// Sends the library's lines to `path`; throws HostError if it cannot be opened.
void LibraryLogToFile(const std::string& path);

}  // namespace fmhost
