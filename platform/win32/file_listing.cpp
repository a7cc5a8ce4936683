#include <windows.h>

#include "platform/files.h"
#include "wide.h"

namespace platform {
namespace {

std::u16string NameOf(const WIN32_FIND_DATAW& data) { return FromWin(data.cFileName); }
std::string NameOf(const WIN32_FIND_DATAA& data) { return data.cFileName; }
BOOL FindNext(HANDLE handle, WIN32_FIND_DATAW* data) { return FindNextFileW(handle, data); }
BOOL FindNext(HANDLE handle, WIN32_FIND_DATAA* data) { return FindNextFileA(handle, data); }

// One search handle of the wide or the narrow family, closed in one place.
template <typename FindData, typename Name>
struct Search {
    HANDLE handle = INVALID_HANDLE_VALUE;
    FindData data{};
    Name name;
    bool hasEntry = false;

    Search() = default;
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    ~Search() {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
    void Start(HANDLE first) {
        handle = first;
        if (handle != INVALID_HANDLE_VALUE) Take();
    }
    void Take() {
        hasEntry = true;
        name = NameOf(data);
    }
    bool IsDirectory() const { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool Next() {
        if (!hasEntry) return false;
        if (FindNext(handle, &data))
            Take();
        else
            hasEntry = false;
        return hasEntry;
    }
};

}  // namespace

struct FileListing::State : Search<WIN32_FIND_DATAW, std::u16string> {};

FileListing::FileListing(const std::u16string& pattern) : state_(std::make_unique<State>()) {
    state_->Start(FindFirstFileW(ToWin(pattern).c_str(), &state_->data));
}
FileListing::~FileListing() = default;
bool FileListing::HasEntry() const { return state_->hasEntry; }
const std::u16string& FileListing::Name() const { return state_->name; }
bool FileListing::IsDirectory() const { return state_->IsDirectory(); }
bool FileListing::Next() { return state_->Next(); }

struct NarrowFileListing::State : Search<WIN32_FIND_DATAA, std::string> {};

NarrowFileListing::NarrowFileListing(const std::string& pattern) : state_(std::make_unique<State>()) {
    state_->Start(FindFirstFileA(pattern.c_str(), &state_->data));
}
NarrowFileListing::~NarrowFileListing() = default;
bool NarrowFileListing::HasEntry() const { return state_->hasEntry; }
const std::string& NarrowFileListing::Name() const { return state_->name; }
bool NarrowFileListing::IsDirectory() const { return state_->IsDirectory(); }
bool NarrowFileListing::Next() { return state_->Next(); }

}  // namespace platform
