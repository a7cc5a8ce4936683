/*
 * Looks up file paths of the running executable and of the module that contains this code, and
 * loads libraries by name. Module owns an HMODULE from LoadLibraryW and frees it on destruction.
 * Symbol resolves exports through that handle.
 */
#include <windows.h>

#include "platform/module.h"
#include "wide.h"

namespace platform {

std::u16string ExecutablePath() {
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return FromWin(buffer);
}

std::u16string OwnModulePath() {
    HMODULE self = nullptr;
    // Passing this function's own address finds whichever module holds this code. With the
    // unchanged-refcount flag, self is never released.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnModulePath), &self))
        return {};
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(self, buffer, MAX_PATH);
    return FromWin(buffer);
}

std::unique_ptr<Module> Module::Load(std::u16string_view name) {
    HMODULE handle = LoadLibraryW(ToWin(name).c_str());
    if (!handle) return nullptr;
    return std::unique_ptr<Module>(new Module(handle));
}

Module::~Module() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* Module::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform
