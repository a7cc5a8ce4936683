// UTF-8 and UTF-16 code points, encoded and decoded without allocation.
// Malformed input never fails: each bad unit or byte sequence decodes to
// U+FFFD, as the Windows conversions do without their strict flag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Reads one code point at text[pos] and advances pos (by at least one unit).
char32_t DecodeUtf16(std::u16string_view text, size_t& pos);
char32_t DecodeUtf8(std::string_view text, size_t& pos);

// Writes one code point; returns the number of units written (1 to 4 / 1 or 2).
size_t EncodeUtf8(char32_t cp, char out[4]);
size_t EncodeUtf16(char32_t cp, char16_t out[2]);

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace platform
