/*
 * Checks conversion between UTF-8 and UTF-16 both ways: valid text keeps every code point, one
 * beyond the basic plane becoming a surrogate pair, and malformed input in either direction
 * becomes U+FFFD.
 */
#include "utf16.h"

#include <gtest/gtest.h>

namespace fmhost {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    // One, two, three and four UTF-8 bytes; the last needs a surrogate pair.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const WideString wide = ToUtf16(text);
    ASSERT_EQ(wide.size(), 5u);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], 0x00E9);
    EXPECT_EQ(wide[2], 0x20AC);
    EXPECT_EQ(wide[3], 0xD83D);
    EXPECT_EQ(wide[4], 0xDE00);
    EXPECT_EQ(ToUtf8(wide.c_str()), text);
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
    const struct {
        std::string utf8;
        size_t units;
    } cases[] = {{"\x80", 1}, {"\xC0\xAF", 1}, {"\xED\xA0\x80", 1}, {"\xF4\x90\x80\x80", 1}, {"\xE2\x82", 1}};
    for (const auto& c : cases) {
        const WideString wide = ToUtf16(c.utf8);
        // Each case is one malformed sequence and must give a single unit, not one unit per byte.
        ASSERT_EQ(wide.size(), c.units) << c.utf8.size();
        EXPECT_EQ(wide[0], 0xFFFD);
    }
    // The array ends in 0 because ToUtf8 takes a pointer, as with wide.c_str() above.
    const VideoEffectChar lone[] = {0xD800, u'x', 0};
    EXPECT_EQ(ToUtf8(lone), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace fmhost
