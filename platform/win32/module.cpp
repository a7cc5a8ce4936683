#include <windows.h>

#include "platform/module.h"
#include "wide.h"

namespace platform {

std::u16string ExecutablePath() {
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return FromWin(buffer);
}

}  // namespace platform
