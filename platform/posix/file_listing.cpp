/*
 * Lists the entries of one folder whose names match a Windows-style wildcard, for wide and for
 * narrow callers. The constructor splits the pattern at its last separator and reads the whole
 * folder at once with readdir. It keeps each matching name with its original bytes and a directory
 * flag from stat, then sorts the entries by those bytes. The accessors then walk that snapshot by
 * position, so later changes to the folder are not seen. The narrow listing wraps a wide one built
 * from the UTF-8 pattern. Name, NarrowName and IsDirectory require HasEntry to be true.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/utf.h"

namespace platform {
namespace {

// Windows-style wildcard match: '*' any run, '?' one character.
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern) {
    // starP remembers the last '*' seen and starN the name position it was tried against; on a
    // mismatch the star swallows one more character and matching restarts after it. For example,
    // with name "ab.txt" and pattern "*.txt", the star first matches nothing, fails on 'a', then
    // grows until ".txt" lines up.
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++, starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1, n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Trailing stars match the empty rest, so "abc*" matches "abc" and "*" matches any name,
    // including "." and "..".
    return p == pattern.size();
}

// One matching folder item, captured once by the constructor.
struct Entry {
    std::string narrowName;
    std::u16string name;
    bool isDirectory;
};

}  // namespace

// The sorted snapshot and the index of the current entry; position == entries.size() means the
// walk has ended.
struct FileListing::State {
    std::vector<Entry> entries;
    size_t position = 0;
};

FileListing::FileListing(const std::u16string& pattern) : state_(std::make_unique<State>()) {
    const size_t slash = pattern.rfind(kPathSeparator);
    // With no separator the pattern names items in the current folder.
    const std::u16string folderWide = slash == std::u16string::npos ? u"." : pattern.substr(0, slash);
    const std::u16string_view namePattern =
        std::u16string_view(pattern).substr(slash == std::u16string::npos ? 0 : slash + 1);
    // A pattern such as "/x*" leaves an empty folder part, which here means the root.
    const std::string folder = Utf16ToUtf8(folderWide.empty() ? u"/" : folderWide);

    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* item = readdir(dir)) {
        // The wide name is matched, but the raw d_name bytes are kept alongside it for NarrowName
        // and for sorting.
        std::u16string name = Utf8ToUtf16(item->d_name);
        if (!MatchesWildcard(name, namePattern)) continue;
        struct stat info;
        const std::string full = folder + "/" + item->d_name;
        // The entry's own name is joined to the folder for stat; if stat fails, the entry is
        // reported as not a directory rather than dropped.
        const bool isDirectory = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        state_->entries.push_back({item->d_name, std::move(name), isDirectory});
    }
    closedir(dir);
    // Sorting by raw bytes gives a fixed order, since readdir promises none.
    std::sort(state_->entries.begin(), state_->entries.end(),
              [](const Entry& a, const Entry& b) { return a.narrowName < b.narrowName; });
}

FileListing::~FileListing() = default;

bool FileListing::HasEntry() const { return state_->position < state_->entries.size(); }

const std::u16string& FileListing::Name() const { return state_->entries[state_->position].name; }

const std::string& FileListing::NarrowName() const { return state_->entries[state_->position].narrowName; }

bool FileListing::IsDirectory() const { return state_->entries[state_->position].isDirectory; }

bool FileListing::Next() {
    // Once past the end, Next stays there and keeps returning false.
    if (HasEntry()) ++state_->position;
    return HasEntry();
}

// Narrow names are UTF-8 here: the wide listing's entries kept their bytes.
struct NarrowFileListing::State {
    // The pattern goes to UTF-16 and its names come back through NarrowName as the bytes readdir
    // gave.
    explicit State(const std::string& pattern) : listing(Utf8ToUtf16(pattern)) {}
    FileListing listing;
};

NarrowFileListing::NarrowFileListing(const std::string& pattern) : state_(std::make_unique<State>(pattern)) {}

NarrowFileListing::~NarrowFileListing() = default;

bool NarrowFileListing::HasEntry() const { return state_->listing.HasEntry(); }

const std::string& NarrowFileListing::Name() const { return state_->listing.NarrowName(); }

bool NarrowFileListing::IsDirectory() const { return state_->listing.IsDirectory(); }

bool NarrowFileListing::Next() { return state_->listing.Next(); }

}  // namespace platform
