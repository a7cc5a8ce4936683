#include "platform/module.h"

#include <unistd.h>

#include <climits>

#include "platform/utf.h"

namespace platform {

std::u16string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
    return Utf8ToUtf16(std::string_view(buffer, static_cast<size_t>(length)));
}

}  // namespace platform
