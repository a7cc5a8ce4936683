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
    bool IsDirectory() const;
    // Moves to the next entry; false at the end.
    bool Next();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Reads the file at a narrow path (the system's narrow encoding) in binary
// mode. False when it cannot be opened or read, a folder included.
bool ReadWholeFile(const std::string& narrowPath, std::string& content);

}  // namespace platform
