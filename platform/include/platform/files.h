// Folder listings and whole-file reads, as the catalogue needs them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
// A path as the system's file calls take it. On Windows that is UTF-16: the
// narrow calls would turn whatever the ANSI code page cannot hold into '?'.
using SystemPath = std::u16string;
#else
inline constexpr char16_t kPathSeparator = u'/';
// Elsewhere the file system's own bytes, UTF-8 by convention.
using SystemPath = std::string;
#endif

// Conversions into and out of the system's path form. Narrow text is in the
// system's narrow encoding (the ANSI code page on Windows, UTF-8 elsewhere);
// input ends at its first NUL.
SystemPath SystemPathFromWide(std::u16string_view text);
SystemPath SystemPathFromNarrow(std::string_view text);
// For narrow log lines: what the ANSI code page makes of the path.
std::string SystemPathToNarrow(const SystemPath& path);

// dir + separator + name.
SystemPath JoinPath(const SystemPath& dir, const SystemPath& name);

// One pass over the entries of a folder that match a pattern such as
// "<folder><sep>*" or "<folder><sep>*.conf" ('*' and '?' wildcards in the
// last component). "." and ".." are listed like any other entry. Elsewhere
// than on Windows, entries come in byte order of their names.
class FileListing {
public:
    explicit FileListing(const std::u16string& pattern);
    ~FileListing();
    FileListing(const FileListing&) = delete;
    FileListing& operator=(const FileListing&) = delete;

    // True while the listing stands on an entry.
    bool HasEntry() const;
    const std::u16string& Name() const;
#if !defined(_WIN32)
    // The name's bytes as the file system holds them.
    const std::string& NarrowName() const;
#endif
    bool IsDirectory() const;
    // Moves to the next entry; false at the end.
    bool Next();

    struct State;

private:
    std::unique_ptr<State> state_;
};

#if !defined(_WIN32)
// The same over a narrow pattern, giving names as the file system holds them.
class NarrowFileListing {
public:
    explicit NarrowFileListing(const std::string& pattern);
    ~NarrowFileListing();
    NarrowFileListing(const NarrowFileListing&) = delete;
    NarrowFileListing& operator=(const NarrowFileListing&) = delete;

    bool HasEntry() const;
    const std::string& Name() const;
    bool IsDirectory() const;
    bool Next();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// A listing over a system path, giving names in the same form.
using SystemFileListing = NarrowFileListing;
#else
using SystemFileListing = FileListing;
#endif

// Reads the file at a path in binary mode. False when it cannot be opened or
// read, a folder included.
bool ReadWholeFile(const SystemPath& path, std::string& content);

}  // namespace platform
