/*
 * Tests the UTF-8 and UTF-16 conversions of the platform layer and the ANSI and wide conversions
 * of the catalogue. It checks a round trip through characters of one to four UTF-8 bytes,
 * replacement of each kind of malformed input by U+FFFD, and ANSI conversion stopping at an
 * embedded NUL. The expected bytes show that ANSI text here is UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/string_convert.h"
#include "platform/utf.h"

namespace {

TEST(Utf, RoundTripsEveryPlane) {
    // The emoji needs a surrogate pair in UTF-16 and four bytes in UTF-8.
    const std::u16string text = u"a\u00e9\u20ac\U0001F600z";
    const std::string utf8 = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
    EXPECT_EQ(platform::Utf16ToUtf8(text), utf8);
    EXPECT_EQ(platform::Utf8ToUtf16(utf8), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"\xff", u"\uFFFD"},                   // never a lead byte
        {"\xc3", u"\uFFFD"},                   // truncated
        {"\xc3(", u"\uFFFD("},                 // broken sequence keeps the next byte
        {"\xc0\xaf", u"\uFFFD\uFFFD"},         // overlong
        {"\xed\xa0\x80", u"\uFFFD"},           // encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD"},       // beyond U+10FFFF
        {"\x80z", u"\uFFFDz"},                 // stray continuation
    };
    for (const Case& c : cases) EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    // A lone low surrogate comes first and a lone high one last. Each becomes the three-byte UTF-8
    // form of U+FFFD.
    const char16_t lone[] = {0xDC00, u'x', 0xD800, 0};
    EXPECT_EQ(platform::Utf16ToUtf8(lone), "\xef\xbf\xbdx\xef\xbf\xbd");
}

TEST(StringConvert, AnsiConversionsStopAtNulAndKeepEmptyEmpty) {
    using namespace std::string_literals;
    EXPECT_EQ(facemosaic::AnsiToWide(""), u"");
    // The s suffix keeps the embedded NUL and "cd" inside the string's length, so the stop at NUL
    // comes from the conversion itself.
    EXPECT_EQ(facemosaic::AnsiToWide("ab\0cd"s), u"ab");
    EXPECT_EQ(facemosaic::WideToAnsi(u"ab\0cd"s), "ab");
    EXPECT_EQ(facemosaic::WideToAnsi(u"Gr\u00fc\u00df"), "Gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(facemosaic::AnsiToWide("Soft Pixels"), u"Soft Pixels");
}

}  // namespace
