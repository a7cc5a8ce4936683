// Narrow strings are in the system's ANSI code page (UTF-8 elsewhere than on
// Windows); wide strings are UTF-16. Input ends at its first NUL; a failed
// conversion gives an empty string.
#pragma once

#include <string>
#include <string_view>

namespace facemosaic {

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

}  // namespace facemosaic
