/*
 * Formats a printf-style UTF-16 format string, with the Windows meaning of %s and %S, into one
 * UTF-8 line in a fixed buffer. FormatLine decodes plain text to UTF-8 and, for each '%', parses a
 * Spec and hands it to the number, string or character writer. All of them append through one
 * LineWriter. When the buffer fills, the rest of the line is dropped and it ends with a cut mark.
 */
#include "log/log_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "platform/utf.h"

namespace facemosaic::log {
namespace {

constexpr std::string_view kCutMark = "...\n";
// Widths and precisions beyond this are taken as this: a log line is no table.
constexpr int kMaxFieldWidth = 256;

// Appends to a fixed buffer; once something does not fit, everything after
// it is dropped and the line is closed with the cut mark.
class LineWriter {
public:
    // The budget holds back room for the cut mark and the terminating zero; capacity 4096 leaves
    // 4091 bytes of text.
    LineWriter(char* out, size_t capacity) : out_(out), budget_(capacity - kCutMark.size() - 1) {}

    void Append(std::string_view bytes) {
        if (cut_) return;
        // length_ never exceeds budget_, so the subtraction cannot wrap. A piece that does not fit
        // is dropped whole, so no character is cut in half, and every later piece is dropped too.
        if (bytes.size() > budget_ - length_) {
            cut_ = true;
            return;
        }
        std::memcpy(out_ + length_, bytes.data(), bytes.size());
        length_ += bytes.size();
    }
    void AppendCodePoint(char32_t cp) {
        char buffer[4];
        Append(std::string_view(buffer, platform::EncodeUtf8(cp, buffer)));
    }
    void Pad(int count) {
        for (int i = 0; i < count; ++i) Append(" ");
    }
    size_t Finish() {
        if (cut_) {
            std::memcpy(out_ + length_, kCutMark.data(), kCutMark.size());
            length_ += kCutMark.size();
        }
        out_[length_] = '\0';
        return length_;
    }

private:
    char* out_;
    size_t budget_;
    size_t length_ = 0;
    bool cut_ = false;
};

struct Spec {
    char flags[6] = {};  // each of "-+ 0#" at most once
    int width = -1;
    int precision = -1;
    bool leftAlign = false;
    enum class Size { Default, Short, Long64, SizeT } size = Size::Default;
    bool forceNarrow = false;  // h on s/c: narrow
    bool forceWide = false;    // l or w on s/c: wide
};

int ClampField(int value) { return value > kMaxFieldWidth ? kMaxFieldWidth : value; }

int ReadNumber(const char16_t*& p) {
    int value = 0;
    while (*p >= u'0' && *p <= u'9') {
        // Clamping at each step keeps value at most 256, so value * 10 + 9 cannot overflow: 99999
        // reads as 9, 99, 256, 256, 256.
        value = ClampField(value * 10 + (*p - u'0'));
        ++p;
    }
    return value;
}

// Parses flags, width, precision and size after '%'; p ends on the conversion.
Spec ParseSpec(const char16_t*& p, va_list& args) {
    Spec spec;
    for (; *p == u'-' || *p == u'+' || *p == u' ' || *p == u'0' || *p == u'#'; ++p) {
        if (*p == u'-') spec.leftAlign = true;
        // A repeated flag is kept only once, so flags holds at most five and its terminator.
        const size_t used = std::strlen(spec.flags);
        if (!std::memchr(spec.flags, static_cast<char>(*p), used)) spec.flags[used] = static_cast<char>(*p);
    }
    if (*p == u'*') {
        ++p;
        const int width = va_arg(args, int);
        // As in printf, a negative * width means left alignment with its absolute value.
        if (width < 0) spec.leftAlign = true;
        spec.width = ClampField(width < 0 ? -width : width);
    } else if (*p >= u'0' && *p <= u'9') {
        spec.width = ReadNumber(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            ++p;
            const int precision = va_arg(args, int);
            spec.precision = precision < 0 ? -1 : ClampField(precision);
        } else {
            spec.precision = ReadNumber(p);
        }
    }
    // Size letters may follow one another: %hd reads a short, %lld and %I64d a 64-bit value, %zd
    // and %Id a size_t, and %I32d a plain int.
    for (;;) {
        if (*p == u'h') {
            spec.size = Spec::Size::Short;
            spec.forceNarrow = true;
            ++p;
        } else if (*p == u'l' || *p == u'w') {
            if (*p == u'l' && p[1] == u'l') {
                spec.size = Spec::Size::Long64;
                ++p;
            }
            spec.forceWide = true;
            ++p;
        } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
            spec.size = Spec::Size::Long64;
            p += 3;
        } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
            p += 3;
        } else if (*p == u'I' || *p == u'z') {
            spec.size = Spec::Size::SizeT;
            ++p;
        } else if (*p == u'L' || *p == u'j' || *p == u't') {
            spec.size = Spec::Size::Long64;
            ++p;
        } else {
            return spec;
        }
    }
}

// Numbers go through the C library with a rebuilt narrow specification.
void AppendNumber(LineWriter& writer, const Spec& spec, char conversion, va_list& args) {
    char format[32];
    // The rebuilt format needs at most 17 bytes with its terminator: '%', five flags, a width and
    // a precision of at most three digits each, 'll' and the conversion.
    int length = std::snprintf(format, sizeof format, "%%%s", spec.flags);
    if (spec.width >= 0) length += std::snprintf(format + length, sizeof format - length, "%d", spec.width);
    if (spec.precision >= 0) length += std::snprintf(format + length, sizeof format - length, ".%d", spec.precision);
    const bool isInteger = !std::strchr("peEfFgGaA", conversion);
    // Every integer is printed as long long and is read at its declared size below; %p and the
    // floating conversions keep their own types.
    std::snprintf(format + length, sizeof format - length, isInteger ? "ll%c" : "%c", conversion);

    char buffer[2 * kMaxFieldWidth + 64];
    const bool isSigned = conversion == 'd' || conversion == 'i';
    if (conversion == 'p') {
        std::snprintf(buffer, sizeof buffer, format, va_arg(args, void*));
    } else if (!isInteger) {
        std::snprintf(buffer, sizeof buffer, format, va_arg(args, double));
    } else {
        long long value;
        switch (spec.size) {
            case Spec::Size::Long64:
                value = va_arg(args, long long);
                break;
            case Spec::Size::SizeT:
                value = static_cast<long long>(va_arg(args, size_t));
                break;
            case Spec::Size::Short:
                // A short arrives promoted to int and is cut to 16 bits: %hd of 70000 gives 4464.
                value = isSigned ? static_cast<short>(va_arg(args, int))
                                 : static_cast<unsigned short>(va_arg(args, int));
                break;
            default:
                // Two statements: one conditional expression would make both unsigned.
                if (isSigned)
                    value = va_arg(args, int);
                else
                    value = va_arg(args, unsigned int);
                break;
        }
        std::snprintf(buffer, sizeof buffer, format, value);
    }
    writer.Append(buffer);
}

template <typename Text>
size_t CountCodePoints(Text text, size_t limit) {
    size_t count = 0;
    // Counting stops at limit, so precision counts characters: %.2s of 'héllo' takes 2 characters,
    // which are 3 bytes.
    for (size_t pos = 0; pos < text.size() && count < limit; ++count) {
        if constexpr (std::is_same_v<Text, std::u16string_view>)
            platform::DecodeUtf16(text, pos);
        else
            platform::DecodeUtf8(text, pos);
    }
    return count;
}

// Narrow strings are UTF-8 (the stand-in for the ANSI code page); both kinds
// are written as UTF-8 with the width and precision counted in characters.
template <typename Text>
void AppendText(LineWriter& writer, const Spec& spec, Text text) {
    const size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    const size_t count = CountCodePoints(text, limit);
    // Padding is spaces only and is counted in characters; width 5 on 'hé' adds 3.
    const int padding = spec.width > static_cast<int>(count) ? spec.width - static_cast<int>(count) : 0;
    if (!spec.leftAlign) writer.Pad(padding);
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        if constexpr (std::is_same_v<Text, std::u16string_view>)
            writer.AppendCodePoint(platform::DecodeUtf16(text, pos));
        else
            writer.AppendCodePoint(platform::DecodeUtf8(text, pos));
    }
    if (spec.leftAlign) writer.Pad(padding);
}

void AppendString(LineWriter& writer, const Spec& spec, bool wide, va_list& args) {
    if (wide) {
        const char16_t* text = va_arg(args, const char16_t*);
        // A null string is written as (null), in either kind.
        AppendText(writer, spec, text ? std::u16string_view(text) : std::u16string_view(u"(null)"));
    } else {
        const char* text = va_arg(args, const char*);
        AppendText(writer, spec, std::string_view(text ? text : "(null)"));
    }
}

void AppendChar(LineWriter& writer, const Spec& spec, bool wide, va_list& args) {
    const int value = va_arg(args, int);
    const char16_t wideChar[2] = {static_cast<char16_t>(value), 0};
    const char narrowChar[2] = {static_cast<char>(value), 0};
    if (wide)
        AppendText(writer, spec, std::u16string_view(wideChar, 1));
    else
        AppendText(writer, spec, std::string_view(narrowChar, 1));
}

}  // namespace

size_t FormatLine(char* out, size_t capacity, const char16_t* format, va_list args) {
    LineWriter writer(out, capacity);
    va_list rest;
    // The helpers take a va_list by reference and consume it in order; they get a local copy,
    // which is ended below.
    va_copy(rest, args);
    const std::u16string_view text(format ? format : u"");
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != u'%') {
            // DecodeUtf16 advances pos past the character it decodes.
            writer.AppendCodePoint(platform::DecodeUtf16(text, pos));
            continue;
        }
        // p may point at the format's terminating zero, which ParseSpec and the switch treat as a
        // non-conversion.
        const char16_t* p = text.data() + pos + 1;
        if (*p == u'%') {
            writer.Append("%");
            pos += 2;
            continue;
        }
        const Spec spec = ParseSpec(p, rest);
        const char16_t conversion = *p;
        // The wide printf of Windows: %s and %c take the wide kind, %S and %C the other.
        switch (conversion) {
            case u's':
            case u'S':
                // %s is wide unless h is given, and %S is narrow unless l or w is given: %hs and
                // %S take char strings, %ls and %s take char16_t ones.
                AppendString(writer, spec, conversion == u's' ? !spec.forceNarrow : spec.forceWide, rest);
                break;
            case u'c':
            case u'C':
                AppendChar(writer, spec, conversion == u'c' ? !spec.forceNarrow : spec.forceWide, rest);
                break;
            case u'd': case u'i': case u'u': case u'x': case u'X': case u'o': case u'p':
            case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
                AppendNumber(writer, spec, static_cast<char>(conversion), rest);
                break;
            default:
                // Not a conversion: write the text as it stands, '%' included.
                writer.Append("%");
                // Only the '%' is consumed, so the characters after it, flags and digits included,
                // are then written as text; a format that ends in '%' writes that '%'.
                pos += 1;
                continue;
        }
        pos = static_cast<size_t>(p - text.data()) + 1;
    }
    va_end(rest);
    return writer.Finish();
}

}  // namespace facemosaic::log
