// Where the running executable lives.
#pragma once

#include <string>

namespace platform {

// Full path of the host process's executable file, or empty if unknown.
std::u16string ExecutablePath();

}  // namespace platform
