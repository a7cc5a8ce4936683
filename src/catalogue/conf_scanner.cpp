/*
 * Reads the JSON-like effect description text by plain substring search, with no parser.
 * FindConfValue finds the first quoted key and the position just past the next colon, and the
 * string and integer readers parse the value from there. ReadConfParams cuts out the PARAMS array
 * and reads each object in it with those same readers. Nothing nests and nothing is escaped. A
 * quoted key counts wherever it first appears, even inside another value.
 */
#include "catalogue/conf_scanner.h"

namespace facemosaic {
namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipWhitespace(std::string_view text, size_t p) {
    while (p < text.size() && IsWhitespace(text[p])) ++p;
    return p;
}

}  // namespace

// Returns the index just past the colon. For `"ID": 7` that is the space before 7.
std::optional<size_t> FindConfValue(std::string_view text, std::string_view key) {
    std::string pattern;
    pattern.reserve(key.size() + 2);
    pattern.append(1, '"').append(key).append(1, '"');
    const size_t found = text.find(pattern);
    if (found == std::string_view::npos) return std::nullopt;
    // Whatever stands between the key and its colon is passed over.
    const size_t colon = text.find(':', found + pattern.size());
    if (colon == std::string_view::npos) return std::nullopt;
    return colon + 1;
}

// The value must be a quoted string after optional whitespace: `"KEY": "blur"` gives blur, while
// `"KEY": blur` fails. On failure out is left as it was, so callers' defaults stay.
bool ReadConfString(std::string_view text, std::string_view key, std::string& out) {
    const std::optional<size_t> value = FindConfValue(text, key);
    if (!value) return false;
    const size_t open = SkipWhitespace(text, *value);
    if (open >= text.size() || text[open] != '"') return false;
    // No escapes: the value ends at the next double quote, whatever precedes it.
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    out.assign(text.substr(open + 1, close - open - 1));
    return true;
}

// Reading stops at the first non-digit, so "12px" gives 12 and "1.5" gives 1. On false, out is
// left unchanged.
bool ReadConfInt(std::string_view text, std::string_view key, int32_t& out) {
    const std::optional<size_t> value = FindConfValue(text, key);
    if (!value) return false;
    size_t p = *value;
    // A number may stand in quotes as well.
    while (p < text.size() && (IsWhitespace(text[p]) || text[p] == '"')) ++p;
    if (p >= text.size()) return false;
    const bool negative = text[p] == '-';
    if (negative) ++p;
    if (p >= text.size() || !IsDigit(text[p])) return false;
    // Digits accumulate modulo 2^32; there is no overflow check.
    uint32_t number = 0;
    for (; p < text.size() && IsDigit(text[p]); ++p) number = number * 10u + static_cast<uint32_t>(text[p] - '0');
    // Negating in unsigned and then converting gives the signed value: "-5" becomes 2^32-5, then
    // -5. "-2147483648" yields the smallest int32_t.
    if (negative) number = 0u - number;
    out = static_cast<int32_t>(number);
    return true;
}

void ReadConfParams(std::string_view text, std::vector<EffectParamEntry>& params) {
    // The PARAMS key is matched literally here, and the '[' may be anywhere after it.
    const size_t key = text.find("\"PARAMS\"");
    if (key == std::string_view::npos) return;
    const size_t open = text.find('[', key);
    if (open == std::string_view::npos) return;
    // Nothing nests: the array ends at the first ']' and each object at its first '}'.
    const size_t close = text.find(']', open);
    if (close == std::string_view::npos) return;
    const std::string_view array = text.substr(open + 1, close - open - 1);

    // q moves past each '}', so objects are read in order until no '{' is left. An object without
    // NAME is skipped. Missing DEFAULT, MIN or MAX keep EffectParamEntry's defaults.
    for (size_t q = 0; q < array.size();) {
        const size_t objectOpen = array.find('{', q);
        if (objectOpen == std::string_view::npos) return;
        const size_t objectClose = array.find('}', objectOpen + 1);
        if (objectClose == std::string_view::npos) return;
        const std::string_view object = array.substr(objectOpen, objectClose - objectOpen + 1);

        EffectParamEntry entry;
        if (ReadConfString(object, "NAME", entry.name)) {
            ReadConfInt(object, "DEFAULT", entry.defaultValue);
            ReadConfInt(object, "MIN", entry.minValue);
            ReadConfInt(object, "MAX", entry.maxValue);
            params.push_back(std::move(entry));
        }
        q = objectClose + 1;
    }
}

// Both spellings must match exactly, case included. Anything else, even an empty value, gives
// DirectBlend.
EffectFamily ParseEffectFamily(std::string_view value) {
    if (value == "MaterialBrush" || value == "MATERIAL_BRUSH") return EffectFamily::MaterialBrush;
    return EffectFamily::DirectBlend;
}

}  // namespace facemosaic
