// wchar_t and char16_t are both UTF-16 units on Windows; copy between them
// rather than alias one as the other.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline std::wstring ToWin(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string FromWin(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace platform
