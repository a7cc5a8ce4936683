// Where the running executable lives, and loading modules by name at run time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Full path of the host process's executable file, or empty if unknown.
std::u16string ExecutablePath();

// Full path of the library file that holds this code (the executable when it
// is linked in statically), or empty if unknown.
std::u16string OwnModulePath();

// A loaded module, unloaded when the last owner lets go.
class Module {
public:
    // Loads a module by its Windows name, e.g. "d3dcompiler_47.dll". Elsewhere
    // than on Windows the name maps to "lib<name without .dll>.so", looked for
    // first beside the module that holds this code, then on the system's
    // search path. Null when it cannot be loaded.
    static std::unique_ptr<Module> Load(std::u16string_view name);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

private:
    explicit Module(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace platform
