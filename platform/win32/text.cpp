#include <windows.h>

#include "platform/text.h"
#include "wide.h"

namespace platform {

// Both directions ask for the length first (input up to its NUL, the answer
// counting the NUL), then convert; any failure gives an empty result.
std::u16string NarrowToWide(std::string_view text) {
    const std::string input(text.substr(0, text.find('\0')));
    if (input.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, input.c_str(), -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, input.c_str(), -1, out.data(), length) <= 0) return {};
    out.resize(static_cast<size_t>(length - 1));
    return FromWin(out);
}

std::string WideToNarrow(std::u16string_view text) {
    const std::wstring input = ToWin(text.substr(0, text.find(u'\0')));
    if (input.empty()) return {};
    const int length = WideCharToMultiByte(CP_ACP, 0, input.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string out(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, input.c_str(), -1, out.data(), length, nullptr, nullptr) <= 0) return {};
    out.resize(static_cast<size_t>(length - 1));
    return out;
}

}  // namespace platform
