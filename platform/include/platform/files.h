// Folder listings and whole-file reads, as the catalogue needs them.
#pragma once

#include <memory>
#include <string>

namespace platform {

#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
#else
inline constexpr char16_t kPathSeparator = u'/';
#endif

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

// The same over a narrow pattern, giving narrow names: the system's narrow
// listing on Windows (names in the ANSI code page), UTF-8 elsewhere.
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

// Reads the file at a narrow path (the system's narrow encoding) in binary
// mode. False when it cannot be opened or read, a folder included.
bool ReadWholeFile(const std::string& narrowPath, std::string& content);

}  // namespace platform
