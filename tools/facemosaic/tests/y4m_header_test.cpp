/*
 * Drives ParseY4mHeader with tables of header lines. Good lines must give the size, chroma, frame
 * rate and the line itself, and a frame size in the 4:2:0 layout. Bad lines must throw a HostError
 * with Failure status, whose one-line message starts with the file name and names the fault.
 */
#include "io/y4m_header.h"

#include <gtest/gtest.h>

#include "host_error.h"

namespace fmhost {
namespace {

// chroma and rate hold the text after the C and F tags, and are empty when the tag is absent.
struct GoodHeader {
    const char* line;
    int32_t width;
    int32_t height;
    const char* chroma;
    const char* rate;
};

// gtest finds this overload by argument lookup and prints the header line in a failure, not the
// struct's raw bytes.
void PrintTo(const GoodHeader& c, std::ostream* os) { *os << c.line; }

class GoodHeaderTest : public ::testing::TestWithParam<GoodHeader> {};

TEST_P(GoodHeaderTest, ParsesSizeAndKeepsTheLine) {
    const GoodHeader& c = GetParam();
    const Y4mHeader h = ParseY4mHeader(c.line, "in.y4m");
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.chroma, c.chroma);
    EXPECT_EQ(h.frameRate, c.rate);
    EXPECT_EQ(h.line, c.line);
    // I420 sizes: chroma planes round up for odd sides.
    const size_t chroma = static_cast<size_t>((c.width + 1) / 2) * static_cast<size_t>((c.height + 1) / 2);
    // For 33x17 the chroma planes are 17 by 9, so 561 + 2 * 153 = 867 bytes.
    EXPECT_EQ(h.FrameSize(), static_cast<size_t>(c.width) * static_cast<size_t>(c.height) + 2 * chroma);
}

// The cases take tags in any order (H before W), unknown X and Z tags, a 1x1 picture, and W16384,
// the widest accepted.
INSTANTIATE_TEST_SUITE_P(Headers, GoodHeaderTest,
                         ::testing::Values(GoodHeader{"YUV4MPEG2 W640 H360", 640, 360, "", ""},
                                           GoodHeader{"YUV4MPEG2 W33 H17 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG",
                                                      33, 17, "420jpeg", "30000:1001"},
                                           GoodHeader{"YUV4MPEG2 C420mpeg2 H1 W1 F25:1", 1, 1, "420mpeg2", "25:1"},
                                           GoodHeader{"YUV4MPEG2 W2 H2 C420paldv Zunknown", 2, 2, "420paldv", ""},
                                           GoodHeader{"YUV4MPEG2 W16384 H8 C420", 16384, 8, "420", ""}));

// message is a substring looked for in what(), so a case may name only part of the text.
struct BadHeader {
    const char* line;
    const char* message;
};

void PrintTo(const BadHeader& c, std::ostream* os) { *os << c.line; }

class BadHeaderTest : public ::testing::TestWithParam<BadHeader> {};

TEST_P(BadHeaderTest, FailsWithOneLineNamingTheProblem) {
    const BadHeader& c = GetParam();
    try {
        ParseY4mHeader(c.line, "in.y4m");
        FAIL() << "accepted: " << c.line;
    } catch (const HostError& e) {
        const std::string what = e.what();
        EXPECT_EQ(e.status(), ExitStatus::Failure);
        // rfind from position 0 tests a prefix: the message must begin with the name given to the
        // parser, then a colon and space.
        EXPECT_EQ(what.rfind("in.y4m: ", 0), 0u) << what;
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// W16385 fails like a width too big for an int. A doubled space counts as an empty field, not as
// one separator. C422, C444, C420p10 and Cmono are refused, while a bare C420 passes in the good
// table.
INSTANTIATE_TEST_SUITE_P(
    Headers, BadHeaderTest,
    ::testing::Values(BadHeader{"", "no 'YUV4MPEG2' signature"}, BadHeader{"YUV4MPEG W2 H2", "signature"},
                      BadHeader{"YUV4MPEG2X W2 H2", "signature"}, BadHeader{"YUV4MPEG2 W2", "missing H"},
                      BadHeader{"YUV4MPEG2 H2", "missing W"}, BadHeader{"YUV4MPEG2 W0 H2", "bad W value '0'"},
                      BadHeader{"YUV4MPEG2 W-4 H2", "bad W value"}, BadHeader{"YUV4MPEG2 W2 Hx", "bad H value 'x'"},
                      BadHeader{"YUV4MPEG2 W2 H2x", "bad H value"}, BadHeader{"YUV4MPEG2 W16385 H2", "bad W"},
                      BadHeader{"YUV4MPEG2 W99999999999 H2", "bad W"}, BadHeader{"YUV4MPEG2  W2 H2", "empty field"},
                      BadHeader{"YUV4MPEG2 W2 H2 C422", "unsupported chroma format 'C422'"},
                      BadHeader{"YUV4MPEG2 W2 H2 C444", "unsupported chroma"},
                      BadHeader{"YUV4MPEG2 W2 H2 C420p10", "unsupported chroma"},
                      BadHeader{"YUV4MPEG2 W2 H2 Cmono", "unsupported chroma"}));

}  // namespace
}  // namespace fmhost
