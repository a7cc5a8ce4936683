/*
 * Tests the log formatter and the log sink. FormatLine turns a UTF-16, printf-style format string
 * and its arguments into one UTF-8 line within a fixed capacity, and both Format helpers below
 * wrap it. The sink tests send LogMessage and LogNotice calls from several threads into a
 * LogCapture, then send them to a file through LogSetFile, and check that each call arrives as one
 * whole line.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "log/log_format.h"
#include "log/log_sink.h"
#include "log_capture.h"

namespace {

// Wraps the variadic arguments in a va_list for FormatLine and requires a terminator at the
// returned length, so the length counts bytes before the terminator, not the terminator itself.
std::string Format(size_t capacity, const char16_t* format, ...) {
    std::vector<char> out(capacity);
    va_list args;
    va_start(args, format);
    const size_t length = facemosaic::log::FormatLine(out.data(), out.size(), format, args);
    va_end(args);
    EXPECT_EQ(out[length], '\0');
    return std::string(out.data(), length);
}

// Fixes the capacity at 4096 bytes, far above any line these tests expect, so only the 256-byte
// line limit can cut a result short.
std::string Format(const char16_t* format, auto... args) { return Format(4096, format, args...); }

TEST(LogFormat, WindowsWidePrintfConventions) {
    EXPECT_EQ(Format(u"[VideoEffect] root=%s\n", u"C:\\fx"), "[VideoEffect] root=C:\\fx\n");
    EXPECT_EQ(Format(u"%S=%d\n", "Strength", -30), "Strength=-30\n");
    EXPECT_EQ(Format(u"%u", 4294967295u), "4294967295");
    EXPECT_EQ(Format(u"hr=0x%08X", 0x887A0005u), "hr=0x887A0005");
    EXPECT_EQ(Format(u"level=0x%04X", 0xB000u), "level=0xB000");
    EXPECT_EQ(Format(u"%x %o %i", 255, 8, 7), "ff 10 7");
    EXPECT_EQ(Format(u"%hs|%ls|%ws", "n", u"w", u"w"), "n|w|w");
    // %c takes a wide character and writes it as UTF-8 (é becomes two bytes), while %C takes a
    // narrow one.
    EXPECT_EQ(Format(u"%c%C", u'\u00e9', 'x'), "\xc3\xa9x");
    EXPECT_EQ(Format(u"100%% %5d|%-4d|", 42, 7), "100%    42|7   |");
    EXPECT_EQ(Format(u"%I64d %lld %zu", int64_t{-5000000000}, 7LL, size_t{9}), "-5000000000 7 9");
    // The double nearest to 1.255 lies slightly below it, so rounding to two places gives 1.25,
    // not 1.26.
    EXPECT_EQ(Format(u"%.2f", 1.255), "1.25");
}

TEST(LogFormat, StringsAreUtf8WithWidthInCharacters) {
    EXPECT_EQ(Format(u"'%s'", u"Gr\u00fc\u00dfe \U0001F600"), "'Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80'");
    // Width and precision count characters, not bytes: the two-byte é still gets three spaces of
    // padding to reach width 4, and %.2s keeps two characters.
    EXPECT_EQ(Format(u"[%4s][%-3S][%.2s]", u"\u00e9", "ab", u"xyz"), "[   \xc3\xa9][ab ][xy]");
    EXPECT_EQ(Format(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
              "(null)|(null)");
    // An unpaired surrogate cannot be written as UTF-8.
    const char16_t broken[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(Format(u"%s", broken), "a\xef\xbf\xbd" "b");
}

TEST(LogFormat, OddFormatsAreWrittenAsTheyStand) {
    EXPECT_EQ(Format(u"50%"), "50%");
    EXPECT_EQ(Format(u"%q and %d", 3), "%q and 3");
    // Each * takes its number from the next argument: width 4 pads 1 to three spaces and a 1, and
    // precision 3 turns 2 into 002.
    EXPECT_EQ(Format(u"%*d|%.*d", 4, 1, 3, 2), "   1|002");
}

TEST(LogFormat, LongLinesAreCutOnCharacterBoundaries) {
    const std::u16string longText(100, u'\u00e9');
    const std::string line = Format(32, u"%s\n", longText.c_str());
    // 27 bytes of room before the cut mark hold 13 two-byte characters.
    EXPECT_EQ(line.size(), 26u + 4u);
    EXPECT_EQ(line.substr(line.size() - 4), "...\n");
    EXPECT_EQ(line.substr(0, 2), "\xc3\xa9");
    // A 500-wide field in a 4096-byte buffer still comes back as 256 bytes, so lines are capped
    // below the buffer size.
    EXPECT_EQ(Format(u"%500d", 1).size(), 256u);
}

TEST(LogSink, EveryCallIsOneWholeLineFromAnyThread) {
    // The capture is installed before any thread starts, so every line the threads write reaches
    // it.
    LogCapture capture;
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) LogMessage(u"[Test] thread %d line %d of %s\n", t, i, u"many");
        });
    for (auto& thread : threads) thread.join();
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(capture.Count("[Test] thread " + std::to_string(t) + " line 7 of many\n"), 1u);
    LogNotice(u"D3D11FilterCore: notice\n");
    EXPECT_EQ(capture.Lines().back(), "D3D11FilterCore: notice\n");
}

TEST(LogSink, FileRedirection) {
    const std::string path = ::testing::TempDir() + "facemosaic_log_test.txt";
    // Removes any file left by an earlier run, so the content check sees only this test's two
    // lines.
    std::remove(path.c_str());
    ASSERT_EQ(LogSetFile(path.c_str()), 0);
    LogMessage(u"[Test] to file %d\n", 1);
    LogMessage(u"[Test] to file %d\n", 2);
    // Passing null ends the redirection and returns 0; a path in a missing folder must fail with
    // -1.
    ASSERT_EQ(LogSetFile(nullptr), 0);
    EXPECT_EQ(LogSetFile("/nonexistent-folder/x.log"), -1);

    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char text[128] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, got), "[Test] to file 1\n[Test] to file 2\n");
}

}  // namespace
