// Paths in the form the system's file calls take, and whole-file reads.
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

#if defined(_WIN32)
// On Windows SystemPath holds UTF-16, so wide text is kept as is but cut at its first NUL: "dir",
// NUL, "x" keeps only "dir", and text with no NUL makes find return npos so substr keeps all of
// it.
SystemPath SystemPathFromWide(std::u16string_view text) { return SystemPath(text.substr(0, text.find(u'\0'))); }
SystemPath SystemPathFromNarrow(std::string_view text) { return NarrowToWide(text); }
std::string SystemPathToNarrow(const SystemPath& path) { return WideToNarrow(path); }
#else
SystemPath SystemPathFromWide(std::u16string_view text) { return WideToNarrow(text); }
// Elsewhere SystemPath holds narrow text, so narrow input is only cut at its first NUL, mirroring
// the Windows wide case.
SystemPath SystemPathFromNarrow(std::string_view text) { return SystemPath(text.substr(0, text.find('\0'))); }
std::string SystemPathToNarrow(const SystemPath& path) { return path; }
#endif

// Always inserts one separator, so a dir that already ends in the separator gives two in a row.
SystemPath JoinPath(const SystemPath& dir, const SystemPath& name) {
    return dir + static_cast<SystemPath::value_type>(kPathSeparator) + name;
}

namespace {

std::FILE* OpenForReading(const SystemPath& path) {
#if defined(_WIN32)
    // _wfopen takes wchar_t, which is 16-bit on Windows, so each UTF-16 unit of the path is copied
    // straight into a std::wstring.
    return _wfopen(std::wstring(path.begin(), path.end()).c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

// Same chunked read as the narrow-path overload, but opened through OpenForReading so Windows
// paths use the wide API; content changes only on success.
bool ReadWholeFile(const SystemPath& path, std::string& content) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenForReading(path), &std::fclose);
    if (!file) return false;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    // A folder opens on some systems but cannot be read.
    if (std::ferror(file.get())) return false;
    content = std::move(text);
    return true;
}

}  // namespace platform
