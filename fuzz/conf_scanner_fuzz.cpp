// Treats each input as the text of an effect description file. Beyond not
// crashing, every answer the scanner gives must agree with what the text says
// at the place the answer came from; a disagreement aborts with its reason.
//
// The first input byte (mod 16) is the length of an extra key taken from the
// bytes after it, so keys nobody ships are scanned for as well.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/conf_scanner.h"
#include "catalogue/string_convert.h"

namespace {

using facemosaic::EffectParamEntry;

// Checks the conf scanner on each input by first reading PARAMS, then passing every fixed key and
// the extra key through CheckKey. CheckKey finds the key's value and hands that position to the
// string and int reads, so each read is checked against the same place in the text. The strings
// these reads give, the parameter names, the extra key and the whole text are then each passed to
// the family parser and a UTF-8 to UTF-16 to UTF-8 round trip. Last, the raw bytes are read as
// little-endian UTF-16 for the round trip the other way. Each check works out its expected answer
// by scanning the text directly, not by calling the scanner again.
constexpr std::string_view kKeys[] = {
    "ID",  "NAME",           "KEY",          "FAMILY",    "BRUSH",      "PARAMS",           "DEFAULT",
    "MIN", "MAX",            "BOUNDED_MARGIN", "SOURCE_REACH", "FACE_MEAN", "FACE_CELLS", "FACE_CELLS_AT_MAX"};

// A successful string read never contains a double quote, so this cannot be mistaken for one.
constexpr std::string_view kUntouchedString = "\"untouched\"";

// Printing the reason before aborting leaves it on standard error beside the crash the fuzzer
// records.
void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "conf_scanner_fuzz: invariant failed: %s\n", what);
    std::abort();
}

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quoted(std::string_view key) { return '"' + std::string(key) + '"'; }

size_t CountOccurrences(std::string_view text, std::string_view pattern) {
    size_t count = 0;
    // Restarting one past each match counts overlapping matches, so "aa" in "aaa" counts 2;
    // callers use this only as an upper bound.
    for (size_t p = text.find(pattern); p != std::string_view::npos; p = text.find(pattern, p + 1)) ++count;
    return count;
}

// Checked against the table of well-formed byte sequences rather than by
// decoding, so it does not share a mistake with the decoder.
bool IsValidUtf8(std::string_view text) {
    for (size_t p = 0; p < text.size();) {
        const auto lead = static_cast<unsigned char>(text[p]);
        size_t extra = 0;
        // These bounds apply to the first continuation byte only; later ones use 0x80..0xBF. For
        // example, E0 needs A0..BF next, which rejects overlong forms, and ED stops at 9F, which
        // rejects surrogates.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            extra = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // This counts the bytes left after the lead; p < size, so the subtraction cannot wrap.
        if (text.size() - p - 1 < extra) return false;
        for (size_t i = 1; i <= extra; ++i) {
            const auto byte = static_cast<unsigned char>(text[p + i]);
            if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
        }
        p += extra + 1;
    }
    return true;
}

bool IsValidUtf16(std::u16string_view text) {
    for (size_t p = 0; p < text.size(); ++p) {
        // A low surrogate is valid only right after a high one, and the ++p below steps over that
        // one.
        if (text[p] >= 0xDC00 && text[p] <= 0xDFFF) return false;
        if (text[p] >= 0xD800 && text[p] <= 0xDBFF) {
            if (p + 1 == text.size() || text[p + 1] < 0xDC00 || text[p + 1] > 0xDFFF) return false;
            ++p;
        }
    }
    return true;
}

// Decimal digits reduced modulo 2^32, nine at a time so that no step overflows.
uint32_t WrappedDecimal(std::string_view digits) {
    uint64_t value = 0;
    while (!digits.empty()) {
        // Nine digits fit in uint32_t, and value stays below 2^32 while scale is at most 10^9, so
        // the product stays under 2^62. For "4294967297": first 429496729, then 429496729 * 10 + 7
        // masked gives 1. Empty digits give 0.
        const size_t n = std::min<size_t>(digits.size(), 9);
        uint32_t chunk = 0;
        std::from_chars(digits.data(), digits.data() + n, chunk);
        uint64_t scale = 1;
        for (size_t i = 0; i < n; ++i) scale *= 10;
        value = (value * scale + chunk) & 0xFFFFFFFFu;
        digits.remove_prefix(n);
    }
    return static_cast<uint32_t>(value);
}

void CheckFamily(std::string_view value) {
    // Only 0 and 1 are allowed, and 1 only for the two spellings checked on the next line.
    const auto family = static_cast<int32_t>(facemosaic::ParseEffectFamily(value));
    Require(family == 0 || family == 1, "ParseEffectFamily gives a known family");
    Require((family == 1) == (value == "MaterialBrush" || value == "MATERIAL_BRUSH"),
            "ParseEffectFamily names the brush family only for its two spellings");
}

// Conversions stop at the first NUL, so only that much of the input is compared.
void CheckNarrowRoundTrip(std::string_view narrow) {
    // With no NUL, find gives npos and substr keeps the whole view.
    const std::string_view head = narrow.substr(0, narrow.find('\0'));
    const std::u16string wide = facemosaic::AnsiToWide(narrow);
    const std::string back = facemosaic::WideToAnsi(wide);
    Require(wide.size() <= head.size(), "AnsiToWide gives at most one unit per byte");
    Require(IsValidUtf16(wide), "AnsiToWide gives well-formed UTF-16");
    Require(IsValidUtf8(back), "WideToAnsi gives well-formed UTF-8");
    // Only valid input must come back the same; invalid bytes may change on the way.
    Require(!IsValidUtf8(head) || back == head, "valid UTF-8 survives a round trip unchanged");
    // back is valid UTF-8, so converting it again must give the same wide text.
    Require(facemosaic::AnsiToWide(back) == wide, "a second round trip changes nothing");
}

void CheckWideRoundTrip(const uint8_t* data, size_t size) {
    // An odd last byte is dropped; bytes 0x41 0x00 make u'A'.
    std::u16string wide(size / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    const std::u16string_view head = std::u16string_view(wide).substr(0, wide.find(u'\0'));
    const std::string narrow = facemosaic::WideToAnsi(wide);
    const std::u16string back = facemosaic::AnsiToWide(narrow);
    Require(IsValidUtf8(narrow), "WideToAnsi gives well-formed UTF-8");
    // A lone surrogate becomes one replacement unit, so the length never changes.
    Require(back.size() == head.size(), "a UTF-16 round trip keeps the length");
    Require(!IsValidUtf16(head) || back == head, "valid UTF-16 survives a round trip unchanged");
}

std::optional<size_t> CheckFindValue(std::string_view text, std::string_view key) {
    const std::optional<size_t> value = facemosaic::FindConfValue(text, key);
    const std::string quoted = Quoted(key);
    const size_t first = text.find(quoted);
    // The colon search starts after the whole quoted key, so a colon inside the extra key is not
    // counted. A missing key leaves colon as npos.
    const size_t colon = first == std::string_view::npos ? first : text.find(':', first + quoted.size());
    if (!value) {
        Require(colon == std::string_view::npos, "FindConfValue misses only a key with no colon after it");
        return value;
    }
    Require(*value >= 1 && *value <= text.size(), "FindConfValue stays inside the text");
    // The returned index is one past the colon, so it is at least 1 and may equal the text size.
    Require(text[*value - 1] == ':', "FindConfValue points just past a colon");
    Require(*value - 1 == colon, "FindConfValue uses the first colon after the first occurrence of the key");
    return value;
}

std::optional<std::string> CheckReadString(std::string_view text, std::string_view key,
                                           std::optional<size_t> value) {
    // This starting value has quotes, so it can never be a successful read and marks the output as
    // untouched.
    std::string out(kUntouchedString);
    const bool read = facemosaic::ReadConfString(text, key, out);
    if (!value) Require(!read, "ReadConfString fails where FindConfValue does");

    // value_or(text.size()) sends a missing value down the "not readable" path with no separate
    // branch.
    size_t open = value.value_or(text.size());
    while (open < text.size() && IsWhitespace(text[open])) ++open;
    const bool readable = open < text.size() && text[open] == '"' && text.find('"', open + 1) != std::string_view::npos;
    Require(read == readable, "ReadConfString reads exactly the values that open and close with a quote");
    if (!read) {
        Require(out == kUntouchedString, "a failed ReadConfString leaves its output untouched");
        return std::nullopt;
    }
    Require(out.find('"') == std::string::npos, "a string value has no quote inside");
    // The output must be exactly the text between the opening quote and the first quote after it:
    // for "NAME": "ab" it is ab.
    Require(text.substr(open).substr(0, out.size() + 2) == Quoted(out),
            "a string value is the quoted text after the colon");
    return out;
}

void CheckReadInt(std::string_view text, std::string_view key, std::optional<size_t> value) {
    // Any int32 can be a result, so two different starting values tell "untouched" apart.
    int32_t first = 0x5A5A5A5A;
    int32_t second = ~first;
    const bool read = facemosaic::ReadConfInt(text, key, first);
    Require(facemosaic::ReadConfInt(text, key, second) == read, "ReadConfInt is deterministic");
    if (!value) Require(!read, "ReadConfInt fails where FindConfValue does");

    size_t p = value.value_or(text.size());
    while (p < text.size() && (IsWhitespace(text[p]) || text[p] == '"')) ++p;
    // Only one minus sign is taken; "--5" is not readable because no digit follows it.
    const bool negative = p < text.size() && text[p] == '-';
    if (negative) ++p;
    size_t end = p;
    while (end < text.size() && IsDigit(text[end])) ++end;
    Require(read == (end > p), "ReadConfInt reads exactly the values that start with a digit");
    if (!read) {
        Require(first == 0x5A5A5A5A && second == ~0x5A5A5A5A, "a failed ReadConfInt leaves its output untouched");
        return;
    }
    Require(first == second, "ReadConfInt does not depend on the output's old value");
    const uint32_t magnitude = WrappedDecimal(text.substr(p, end - p));
    // The negation is done in unsigned arithmetic. "-5" gives 0xFFFFFFFB, which is -5, and
    // "2147483648" gives INT32_MIN.
    const auto expected = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    Require(first == expected, "ReadConfInt gives the digits modulo 2^32");
}

std::vector<std::string> CheckReadParams(std::string_view text) {
    // Entries already present must be kept: the scanner only appends.
    std::vector<EffectParamEntry> params(1);
    params[0].name = kUntouchedString;
    facemosaic::ReadConfParams(text, params);
    Require(params[0].name == kUntouchedString, "ReadConfParams keeps the entries already there");
    if (text.find("\"PARAMS\"") == std::string_view::npos) Require(params.size() == 1, "no PARAMS, no entries");
    Require(params.size() - 1 <= CountOccurrences(text, "\"NAME\""), "each entry needs a NAME of its own");

    std::vector<std::string> names;
    for (size_t i = 1; i < params.size(); ++i) {
        const EffectParamEntry& entry = params[i];
        // Objects end at their first '}' and the array at its first ']', so neither can be inside.
        Require(entry.name.find_first_of("\"}]") == std::string::npos, "a parameter name stops at its quote");
        Require(text.find(Quoted(entry.name)) != std::string_view::npos, "a parameter name is quoted in the text");
        // The defaults are checked only when that key appears nowhere in the text, since otherwise
        // it may belong to this entry.
        if (text.find("\"DEFAULT\"") == std::string_view::npos) Require(entry.defaultValue == 0, "an unread DEFAULT stays 0");
        if (text.find("\"MIN\"") == std::string_view::npos) Require(entry.minValue == 0, "an unread MIN stays 0");
        if (text.find("\"MAX\"") == std::string_view::npos) Require(entry.maxValue == 100, "an unread MAX stays 100");
        names.push_back(entry.name);
    }
    return names;
}

void CheckKey(std::string_view text, std::string_view key, std::vector<std::string>& strings) {
    const std::optional<size_t> value = CheckFindValue(text, key);
    // Each string that reads successfully goes on to the family and round-trip checks at the end.
    if (std::optional<std::string> read = CheckReadString(text, key, value)) strings.push_back(std::move(*read));
    CheckReadInt(text, key, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // With size 0 the key is the empty view. substr clamps a length longer than the bytes left, so
    // a 3-byte input whose first byte is 0x0F gives a 2-byte key. A first byte that is a multiple
    // of 16 gives an empty key.
    const std::string_view extraKey = size == 0 ? text : text.substr(1, data[0] % 16);

    // The parameter names start the list that the family and round-trip checks use.
    std::vector<std::string> strings = CheckReadParams(text);
    for (std::string_view key : kKeys) CheckKey(text, key, strings);
    CheckKey(text, extraKey, strings);

    strings.emplace_back(extraKey);
    // The whole text goes through the same checks, NULs included, where the round trip stops at
    // the first one.
    strings.emplace_back(text);
    for (const std::string& s : strings) {
        CheckFamily(s);
        CheckNarrowRoundTrip(s);
    }
    // The same bytes are reread as UTF-16 for the round trip in the other direction.
    CheckWideRoundTrip(data, size);
    return 0;
}
