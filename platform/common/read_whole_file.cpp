/*
 * Reads a file named by a narrow path in 4096-byte chunks into a string, and returns false if it
 * cannot be opened or a read fails.
 */
#include <cstdio>
#include <memory>

#include "platform/files.h"

namespace platform {

bool ReadWholeFile(const std::string& narrowPath, std::string& content) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(narrowPath.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) return false;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    // A folder opens on some systems but cannot be read.
    if (std::ferror(file.get())) return false;
    // content is assigned only here, so on any failure the caller's string is left as it was.
    content = std::move(text);
    return true;
}

}  // namespace platform
