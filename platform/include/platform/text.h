// Conversions between the system's narrow encoding and UTF-16: the ANSI code
// page on Windows, UTF-8 everywhere else. Input ends at its first NUL; text
// the target cannot represent becomes a default character.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string NarrowToWide(std::string_view text);
std::string WideToNarrow(std::u16string_view text);

}  // namespace platform
