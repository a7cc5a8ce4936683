#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "platform/utf.h"

namespace platform {
namespace {

// The path of the shared object this function lives in.
std::string OwnPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnPath), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

// Its folder, with a trailing '/'.
std::string OwnFolder() {
    const std::string path = OwnPath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::u16string OwnModulePath() { return Utf8ToUtf16(OwnPath()); }

std::u16string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
    return Utf8ToUtf16(std::string_view(buffer, static_cast<size_t>(length)));
}

std::unique_ptr<Module> Module::Load(std::u16string_view name) {
    std::string base = Utf16ToUtf8(name);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    // A name is a name, not a path: no folder part may steer the search.
    if (base.empty() || base.find('/') != std::string::npos) return nullptr;
    const std::string file = "lib" + base + ".so";
    void* handle = dlopen((OwnFolder() + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return std::unique_ptr<Module>(new Module(handle));
}

Module::~Module() { dlclose(handle_); }

void* Module::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace platform
