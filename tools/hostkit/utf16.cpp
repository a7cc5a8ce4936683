/*
 * Converts between the library's UTF-16 text and UTF-8. ToUtf8 walks null-terminated UTF-16,
 * joining surrogate pairs, and ToUtf16 decodes UTF-8 one sequence at a time and re-encodes each
 * code point. Each malformed sequence or lone surrogate becomes one U+FFFD.
 */
#include "utf16.h"

namespace fmhost {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by range: U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Code points above U+FFFF split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
// gives 0xD83D then 0xDE00.
void AppendUtf16(WideString& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<VideoEffectChar>(cp));
        return;
    }
    cp -= 0x10000;
    out.push_back(static_cast<VideoEffectChar>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<VideoEffectChar>(0xDC00 + (cp & 0x3FF)));
}

// Decodes one UTF-8 sequence at `pos`, advancing it; rejects overlong forms,
// surrogates and values past U+10FFFF.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    // A stray continuation byte (0x80 to 0xBF) gets -1, and leads above 0xF4 could only start
    // values past U+10FFFF.
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4) {
        return kReplacement;
    }
    char32_t cp = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // On a missing or wrong continuation byte, pos stays on that byte, so it is decoded again
        // as the next lead.
        if (pos == s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80) {
            return kReplacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos++]) & 0x3F);
    }
    constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    return cp;
}

}  // namespace

std::string ToUtf8(const VideoEffectChar* text) {
    std::string out;
    for (; *text; ++text) {
        char32_t cp = static_cast<char16_t>(*text);
        const bool high = cp >= 0xD800 && cp <= 0xDBFF;
        // Reading one unit ahead reaches at most the terminator, which fails the low-surrogate
        // test, so a trailing high surrogate becomes U+FFFD.
        const auto next = static_cast<char16_t>(text[1]);
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
            ++text;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

WideString ToUtf16(std::string_view utf8) {
    WideString out;
    size_t pos = 0;
    while (pos < utf8.size()) {
        AppendUtf16(out, DecodeUtf8(utf8, pos));
    }
    return out;
}

}  // namespace fmhost
