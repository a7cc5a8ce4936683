/*
 * Walks the entries that match a wildcard pattern with the Win32 FindFirstFileW/FindNextFileW
 * pair, exposing one entry at a time. The constructor opens the search and loads the first match.
 * Next advances, and Name and IsDirectory read the current entry. The handle lives in a heap State
 * whose destructor closes it, so no explicit close call is needed.
 */
#include <windows.h>

#include "platform/files.h"
#include "wide.h"

namespace platform {

// One search handle, closed in one place.
struct FileListing::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
    std::u16string name;
    // Stays false when the search could not open. Once false, Next returns early without touching
    // the handle again.
    bool hasEntry = false;

    State() = default;
    // Copying is deleted so two States can never close the same handle.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
    void Take() {
        hasEntry = true;
        name = FromWin(data.cFileName);
    }
};

// A pattern with no match or an invalid path is not reported separately: HasEntry simply starts
// out false.
FileListing::FileListing(const std::u16string& pattern) : state_(std::make_unique<State>()) {
    state_->handle = FindFirstFileW(ToWin(pattern).c_str(), &state_->data);
    if (state_->handle != INVALID_HANDLE_VALUE) state_->Take();
}
FileListing::~FileListing() = default;
bool FileListing::HasEntry() const { return state_->hasEntry; }
const std::u16string& FileListing::Name() const { return state_->name; }
bool FileListing::IsDirectory() const { return (state_->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool FileListing::Next() {
    if (!state_->hasEntry) return false;
    if (FindNextFileW(state_->handle, &state_->data))
        state_->Take();
    else
        state_->hasEntry = false;
    return state_->hasEntry;
}

}  // namespace platform
