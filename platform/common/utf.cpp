/*
 * Converts between UTF-8, UTF-16 and code points one code point at a time, each decoder advancing
 * a position the caller holds. Malformed input never stops a conversion: bad units decode to
 * kReplacementChar, and the encoders swap values past 0x10FFFF and surrogates for it too.
 * Utf16ToUtf8 and Utf8ToUtf16 loop decode then encode through a small stack buffer until the
 * position reaches the end.
 */
#include "platform/utf.h"

namespace platform {
namespace {

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// pos must be below text.size(). A high surrogate not followed by a low one yields the replacement
// and consumes only itself, so the next unit is decoded on its own.
char32_t DecodeUtf16(std::u16string_view text, size_t& pos) {
    const char32_t unit = text[pos++];
    if (IsHighSurrogate(unit)) {
        if (pos < text.size() && IsLowSurrogate(text[pos])) {
            const char32_t low = text[pos++];
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return kReplacementChar;
    }
    return IsLowSurrogate(unit) ? kReplacementChar : unit;
}

char32_t DecodeUtf8(std::string_view text, size_t& pos) {
    const unsigned char lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;

    size_t extra;
    char32_t cp;
    char32_t minimum;
    // Leads C0 and C1 could only encode values below 0x80 and F5 and up exceed 0x10FFFF, so these
    // ranges exclude them along with stray continuation bytes 80 to BF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacementChar;
    }
    // A truncated or broken sequence consumes only the bytes that looked valid.
    for (size_t i = 0; i < extra; ++i) {
        if (pos >= text.size() || !IsContinuation(static_cast<unsigned char>(text[pos])))
            return kReplacementChar;
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    // Catches what the lead check cannot: overlong forms such as E0 80 80, which decodes to 0
    // below the 0x800 minimum, F4 leads such as F4 90 80 80 giving 0x110000, and surrogate values.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacementChar;
    return cp;
}

// out must have room for four bytes; the return value is how many were written.
size_t EncodeUtf8(char32_t cp, char out[4]) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        // Example: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t EncodeUtf16(char32_t cp, char16_t out[2]) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
    // low is 0xDC00 + 0x200 = 0xDE00.
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // One byte per unit is exact for ASCII; other text makes the string grow past it.
    out.reserve(text.size());
    char buffer[4];
    for (size_t pos = 0; pos < text.size();) out.append(buffer, EncodeUtf8(DecodeUtf16(text, pos), buffer));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each code point or bad byte yields no more UTF-16 units than the UTF-8 bytes it consumed, so
    // this reservation is always enough.
    out.reserve(text.size());
    char16_t buffer[2];
    for (size_t pos = 0; pos < text.size();) out.append(buffer, EncodeUtf16(DecodeUtf8(text, pos), buffer));
    return out;
}

}  // namespace platform
