/*
 * Pins down, case by case, how the catalogue's configuration scanner reads text. It is a loose key
 * search rather than a JSON parser: a key is the first quoted occurrence of its name anywhere in
 * the text, its value starts after the next colon, strings have no escapes, and integers wrap
 * modulo 2^32. Each read test starts its output at a sentinel, so a failed read can be seen to
 * leave it untouched. ReadConfParams is checked for what it keeps from the PARAMS array and for
 * appending, and ParseEffectFamily for the exact spellings it accepts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/conf_scanner.h"

namespace facemosaic {
// GoogleTest finds this printer by argument-dependent lookup, so it must sit in the same namespace
// as EffectParamEntry. It makes a failed vector comparison show name, default and range instead of
// raw bytes.
void PrintTo(const EffectParamEntry& p, std::ostream* os) {
    *os << p.name << " " << p.defaultValue << " [" << p.minValue << ", " << p.maxValue << "]";
}
}  // namespace facemosaic

namespace {

using namespace std::string_literals;
using facemosaic::EffectFamily;
using facemosaic::EffectParamEntry;

TEST(ConfScanner, FindConfValueStopsAfterTheFirstColonBehindTheFirstQuotedKey) {
    // The result is the index just past the colon, before any whitespace: in {"ID": 3} the colon
    // is at index 5, so the result is 6.
    EXPECT_EQ(facemosaic::FindConfValue(R"({"ID": 3})", "ID"), std::optional<size_t>(6));
    // Text between the closing quote and the colon is skipped: the colon here is at index 11,
    // giving 12.
    EXPECT_EQ(facemosaic::FindConfValue(R"({"ID" junk : 3})", "ID"), std::optional<size_t>(12));
    // With no colon after the key anywhere in the text there is no value, and an unquoted ID is
    // not a key at all.
    EXPECT_EQ(facemosaic::FindConfValue(R"({"ID" 3})", "ID"), std::nullopt);
    EXPECT_EQ(facemosaic::FindConfValue(R"({ID: 3})", "ID"), std::nullopt);
    EXPECT_EQ(facemosaic::FindConfValue("", "ID"), std::nullopt);
}

struct StringCase {
    const char* what;
    std::string text;
    const char* key;
    std::optional<std::string> value;  // nullopt: the read fails
};

// The KEY/ID case shows the search matching a quoted value. The first quoted ID is the value of
// KEY, and the next colon after it belongs to NAME, so the read yields n.
TEST(ConfScanner, ReadConfString) {
    const StringCase cases[] = {
        {"plain", R"({"NAME": "Soft Pixels"})", "NAME", "Soft Pixels"},
        {"whitespace before the value", "{\"NAME\":\r\n\t \"x\"}", "NAME", "x"},
        {"empty value", R"({"NAME": ""})", "NAME", ""},
        {"no escapes: backslash then quote ends it", R"({"NAME": "a\"b"})", "NAME", "a\\"},
        {"line ends, colons and brackets inside", "{\"NAME\": \"a:\n[{}]\"}", "NAME", "a:\n[{}]"},
        {"no closing quote", R"({"NAME": "abc)", "NAME", std::nullopt},
        {"number, not a string", R"({"NAME": 12})", "NAME", std::nullopt},
        {"key case matters", R"({"name": "x"})", "NAME", std::nullopt},
        {"value equal to a key's name is taken for the key", R"({"KEY": "ID", "NAME": "n", "ID": "7"})", "ID", "n"},
        {"key without colon takes the next colon", R"({"BRUSH" "b.png", "NAME": "n"})", "BRUSH", "n"},
        {"first occurrence wins, even inside PARAMS",
         R"({"PARAMS": [{"NAME": "Strength"}], "NAME": "Effect"})", "NAME", "Strength"},
        {"UTF-8 byte-order mark changes nothing", "\xEF\xBB\xBF{\"KEY\": \"k\"}", "KEY", "k"},
        {"UTF-16 text has no key", "{\0\"\0K\0E\0Y\0\"\0:\0 \0\"\0k\0\"\0}\0"s, "KEY", std::nullopt},
        {"value at the very end", R"({"KEY":)", "KEY", std::nullopt},
    };
    for (const StringCase& c : cases) {
        // A failed read must leave this sentinel as it is. A successful read must replace it with
        // exactly the expected text, even when that text is empty.
        std::string out = "untouched";
        const bool read = facemosaic::ReadConfString(c.text, c.key, out);
        EXPECT_EQ(read, c.value.has_value()) << c.what;
        EXPECT_EQ(out, c.value.value_or("untouched")) << c.what;
    }
}

struct IntCase {
    const char* what;
    std::string text;
    std::optional<int32_t> value;
};

// Integers wrap instead of being range-checked: 4294967295 (2^32 - 1) comes out as -1, and 2^31
// lands on INT32_MIN. A sign must be a single minus directly before the digits. Quotes and
// whitespace before the number are skipped.
TEST(ConfScanner, ReadConfInt) {
    const IntCase cases[] = {
        {"plain", R"({"ID": 12})", 12},
        {"quoted", R"({"ID": "12"})", 12},
        {"quotes and whitespace mixed", "{\"ID\": \" \"\t\"7\"}", 7},
        {"negative", R"({"ID": -5})", -5},
        {"digits then letters", R"({"ID": 12abc})", 12},
        {"decimal point ends it", R"({"ID": 1.9})", 1},
        {"2^32 - 1 wraps to -1", R"({"ID": 4294967295})", -1},
        {"2^31 wraps to the minimum", R"({"ID": 2147483648})", INT32_MIN},
        {"the minimum itself", R"({"ID": -2147483648})", INT32_MIN},
        {"2^32 wraps to 0", R"({"ID": 4294967296})", 0},
        {"huge numbers keep wrapping", R"({"ID": 99999999999999999999})", static_cast<int32_t>(1661992959u)},
        {"minus then whitespace", R"({"ID": - 5})", std::nullopt},
        {"plus sign", R"({"ID": +5})", std::nullopt},
        {"two minus signs", R"({"ID": --5})", std::nullopt},
        {"letters first", R"({"ID": x5})", std::nullopt},
        {"minus at the end", R"({"ID": -)", std::nullopt},
        {"nothing after the colon", R"({"ID":   )", std::nullopt},
        {"missing key", R"({"NAME": "x"})", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const IntCase& c : cases) {
        // 4242 plays the same part as the string sentinel: it must survive every failing case,
        // including empty text and a missing key.
        int32_t out = 4242;
        EXPECT_EQ(facemosaic::ReadConfInt(c.text, "ID", out), c.value.has_value()) << c.what;
        EXPECT_EQ(out, c.value.value_or(4242)) << c.what;
    }
}

struct ParamsCase {
    const char* what;
    std::string text;
    std::vector<EffectParamEntry> params;
};

// A PARAMS object without its own numbers gets DEFAULT 0, MIN 0 and MAX 100, and a range is kept
// as written even when MIN exceeds MAX. Brackets and braces are not tracked inside quoted values,
// so a ']' or '}' in a name ends the scan early. An unclosed array or object yields nothing.
TEST(ConfScanner, ReadConfParams) {
    const ParamsCase cases[] = {
        {"two objects, defaults for missing numbers",
         R"({"PARAMS": [{"NAME": "Strength", "DEFAULT": 80, "MIN": 0, "MAX": 100}, {"NAME": "Feather", "DEFAULT": 50}]})",
         {{"Strength", 80, 0, 100}, {"Feather", 50, 0, 100}}},
        {"object without NAME yields nothing, its neighbours still do",
         R"({"PARAMS": [{"NAME": "A"}, {"DEFAULT": 3}, {"NAME": "B", "MIN": -4}]})",
         {{"A", 0, 0, 100}, {"B", 0, -4, 100}}},
        {"same name twice, both kept in order", R"({"PARAMS": [{"NAME": "A", "DEFAULT": 1}, {"NAME": "A"}]})",
         {{"A", 1, 0, 100}, {"A", 0, 0, 100}}},
        {"numbers never leak into the next object", R"({"PARAMS": [{"NAME": "A"}, {"MAX": 9}, {"NAME": "B"}]})",
         {{"A", 0, 0, 100}, {"B", 0, 0, 100}}},
        {"first occurrence wins inside an object", R"({"PARAMS": [{"NAME": "A", "MAX": 5, "MAX": 7}]})",
         {{"A", 0, 0, 5}}},
        {"range and default stored as read", R"({"PARAMS": [{"NAME": "R", "DEFAULT": 90, "MIN": 50, "MAX": 20}]})",
         {{"R", 90, 50, 20}}},
        {"']' inside a value ends the array and the scan",
         R"({"PARAMS": [{"NAME": "A"}, {"NAME": "x]y"}, {"NAME": "C"}]})", {{"A", 0, 0, 100}}},
        {"nested object: its keys win, keys after it are lost",
         R"({"PARAMS": [{"X": {"NAME": "inner", "DEFAULT": 2}, "NAME": "outer", "MAX": 3}, {"NAME": "next"}]})",
         {{"inner", 2, 0, 100}, {"next", 0, 0, 100}}},
        {"'}' inside a value ends the object", R"({"PARAMS": [{"NAME": "a}b", "DEFAULT": 4}]})", {}},
        {"no colon needed before the bracket", R"({"PARAMS" [{"NAME": "A"}]})", {{"A", 0, 0, 100}}},
        {"no PARAMS", R"({"NAME": "x"})", {}},
        {"no closing bracket", R"({"PARAMS": [{"NAME": "A"})", {}},
        {"unclosed object", R"({"PARAMS": [{"NAME": "A"]})", {}},
        {"lower-case key", R"({"params": [{"NAME": "A"}]})", {}},
    };
    for (const ParamsCase& c : cases) {
        std::vector<EffectParamEntry> params;
        facemosaic::ReadConfParams(c.text, params);
        EXPECT_EQ(params, c.params) << c.what;
    }
}

TEST(ConfScanner, ReadConfParamsAppends) {
    // The entry already in the vector must stay first and unchanged, with new entries added after
    // it.
    std::vector<EffectParamEntry> params{{"Existing", 1, 2, 3}};
    facemosaic::ReadConfParams(R"({"PARAMS": [{"NAME": "New"}]})", params);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].name, "Existing");
    EXPECT_EQ(params[1].name, "New");
}

TEST(ConfScanner, FamilyMapping) {
    EXPECT_EQ(facemosaic::ParseEffectFamily("MaterialBrush"), EffectFamily::MaterialBrush);
    EXPECT_EQ(facemosaic::ParseEffectFamily("MATERIAL_BRUSH"), EffectFamily::MaterialBrush);
    // Only the two exact spellings above give MaterialBrush. Anything else, including empty text,
    // other letter case or a trailing space, falls back to DirectBlend.
    for (const char* other : {"DirectBlend", "", "materialbrush", "MaterialBrush ", "Material"})
        EXPECT_EQ(facemosaic::ParseEffectFamily(other), EffectFamily::DirectBlend) << other;
}

}  // namespace
