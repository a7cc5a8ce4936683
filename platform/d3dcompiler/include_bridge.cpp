/*
 * Serves the front end's include callbacks. Resolve builds one Include record per request and
 * fills its shaderc_include_result in one of three ways: by reading a file, by calling the
 * caller's ID3DInclude, or by writing an error. The record is kept in open_, because the result's
 * pointers point into the record's own strings or into the handler's data. Release finds the
 * record by the address of its result, gives any handler data back, and drops the record. The
 * destructor does the same for every record still held.
 */
#include "include_bridge.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform::d3dcompiler {
namespace {

// The front end follows an include that includes itself forever; the
// Windows compiler gives up at a fixed depth too.
constexpr size_t kMaxIncludeDepth = 32;

// Handed out when not even a failure can be described; never released.
shaderc_include_result kNoMemory{"", 0, "out of memory", 13, nullptr};

// A failure HRESULT has its top bit set; through uint32_t it prints as its full unsigned bit
// pattern.
std::string Hex(HRESULT hr) {
    std::ostringstream text;
    text << "0x" << std::hex << static_cast<uint32_t>(hr);
    return text.str();
}

// Binary mode keeps the bytes unchanged. An empty file succeeds with empty text.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// The message lives in the record's text, so the pointer given to shaderc stays valid as long as
// the record does. An empty source name is shaderc's sign of a failed include.
void Fail(shaderc_include_result& result, std::string& text, std::string message) {
    text = std::move(message);
    result = {"", 0, text.data(), text.size(), nullptr};
}

// The name pointer points into the record's name, which must not change afterwards. Null data with
// a size becomes empty content, so shaderc never reads through null.
void Succeed(shaderc_include_result& result, const std::string& name, const char* data, size_t bytes) {
    result = {name.data(), name.size(), data ? data : "", data ? bytes : 0, nullptr};
}

}  // namespace

// Only records the front end never released are still in open_.
IncludeBridge::~IncludeBridge() {
    for (const auto& include : open_) Close(*include);
}

// Every outcome, failures included, gets a record in open_, so Release can find and drop it.
shaderc_include_result* IncludeBridge::Resolve(void* bridge, const char* requested, int type, const char* requester,
                                               size_t depth) {
    auto& self = *static_cast<IncludeBridge*>(bridge);
    try {
        auto include = std::make_unique<Include>();
        // ReadFile calls name.front(), so the name must not be empty; this also gives messages and
        // the handler something to print.
        include->name = requested && *requested ? requested : "(unnamed include)";
        self.open_.reserve(self.open_.size() + 1);  // so that keeping it cannot fail after the handler's Open
        // With kMaxIncludeDepth 32, a depth of 33 fails here without asking the handler.
        if (depth > kMaxIncludeDepth)
            Fail(include->result, include->text,
                 "cannot open include file '" + include->name + "': includes nested more than " +
                     std::to_string(kMaxIncludeDepth) + " deep");
        else
            self.Open(*include, type, requester);
        // The unique_ptr keeps the Include at one address while the vector grows, so the returned
        // result pointer stays valid.
        self.open_.push_back(std::move(include));
        return &self.open_.back()->result;
    } catch (...) {
        // kNoMemory has an empty name, so shaderc sees a failure. Release will not find it in
        // open_ and ignores it.
        return &kNoMemory;
    }
}

void IncludeBridge::Release(void* bridge, shaderc_include_result* result) {
    auto& self = *static_cast<IncludeBridge*>(bridge);
    const auto found = std::find_if(self.open_.begin(), self.open_.end(),
                                    [result](const auto& include) { return &include->result == result; });
    if (found == self.open_.end()) return;
    // The handler gets its data back before the record holding it is destroyed.
    self.Close(**found);
    self.open_.erase(found);
}

void IncludeBridge::Open(Include& include, int type, const char* requester) {
    try {
        if (!handler_)
            Fail(include.result, include.text,
                 "cannot open include file '" + include.name + "': no include handler was given");
        else if (handler_ == D3D_COMPILE_STANDARD_FILE_INCLUDE)
            ReadFile(include, requester);
        else
            OpenThroughHandler(include, type, requester);
    } catch (...) {
        // If the throw came after the handler's Open succeeded, its data is given back before the
        // record becomes a failure. Close does nothing when fromHandler is unset.
        Close(include);
        Fail(include.result, include.text, "cannot open include file '" + include.name + "': the handler failed");
    }
}

void IncludeBridge::OpenThroughHandler(Include& include, int type, const char* requester) {
    LPCVOID data = nullptr;
    UINT bytes = 0;
    // shaderc_include_type_standard is the <...> form; the quoted form maps to D3D_INCLUDE_LOCAL.
    const D3D_INCLUDE_TYPE kind = type == shaderc_include_type_standard ? D3D_INCLUDE_SYSTEM : D3D_INCLUDE_LOCAL;
    const HRESULT hr = handler_->Open(kind, include.name.c_str(), ParentData(requester), &data, &bytes);
    if (FAILED(hr)) {
        Fail(include.result, include.text,
             "cannot open include file '" + include.name + "': ID3DInclude::Open returned " + Hex(hr));
        return;
    }
    // This is set only after a successful Open, so Close runs only for Opens that succeeded.
    include.fromHandler = true;
    include.handlerData = data;
    // Null data with zero bytes is accepted as an empty include.
    if (!data && bytes > 0) {
        Close(include);
        Fail(include.result, include.text,
             "cannot open include file '" + include.name + "': ID3DInclude::Open gave no data");
        return;
    }
    Succeed(include.result, include.name, static_cast<const char*>(data), bytes);
}

// D3D_COMPILE_STANDARD_FILE_INCLUDE: beside the including file, then from
// the current folder. The resolved path becomes the include's name, so that
// its own includes are looked for beside it.
void IncludeBridge::ReadFile(Include& include, const char* requester) {
    // For example, requester "shaders/main.hlsl" and name "common.hlsl" give
    // "shaders/common.hlsl", then "common.hlsl". A name starting with '/' is tried only as given,
    // and only '/' separates folders.
    std::vector<std::string> candidates;
    const std::string parent = requester ? requester : "";
    const size_t slash = parent.rfind('/');
    if (include.name.front() != '/' && slash != std::string::npos)
        candidates.push_back(parent.substr(0, slash + 1) + include.name);
    candidates.push_back(include.name);
    for (const std::string& path : candidates) {
        if (!ReadWholeFile(path, include.text)) continue;
        include.name = path;
        Succeed(include.result, include.name, include.text.data(), include.text.size());
        return;
    }
    // Fail overwrites whatever a failed read left in text.
    Fail(include.result, include.text, "cannot open include file '" + include.name + "'");
}

// Windows hands the handler the data of the including file; null for
// includes of the main source.
LPCVOID IncludeBridge::ParentData(const char* requester) const {
    // The requester is the name shaderc got from Succeed. The search runs newest first and looks
    // only at handler-opened records, so with two equal names the latest one wins.
    if (!requester) return nullptr;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if ((*it)->fromHandler && (*it)->name == requester) return (*it)->handlerData;
    return nullptr;
}

void IncludeBridge::Close(Include& include) noexcept {
    if (!include.fromHandler) return;
    // Clearing the flag first means the same data is never closed twice, whether the call comes
    // from Release, Open's catch or the destructor.
    include.fromHandler = false;
    try {
        handler_->Close(include.handlerData);
    } catch (...) {
        // A handler that throws from Close has nothing more to give back.
    }
}

}  // namespace platform::d3dcompiler
