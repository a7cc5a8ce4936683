/*
 * Tests Y4mReader, Y4mWriter and OutputFile together. A stream read frame by frame and written
 * back must match its input byte for byte, header and FRAME tags included. Damaged streams must
 * fail with an error naming the file and what is wrong. OutputFile leaves an old file as it was
 * until Commit, and nothing at all without one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host_error.h"
#include "io/output_file.h"
#include "scratch_folder.h"
#include "test_clip.h"
#include "io/y4m_reader.h"
#include "io/y4m_writer.h"

namespace fmhost {
namespace {

// Reads every frame and writes it back: the copy must equal the input byte for byte.
std::string CopyThrough(const ScratchFolder& dir, const std::string& input) {
    dir.Write("in.y4m", input);
    // Header faults throw here, before any frame; header().line is the raw line, so the writer can
    // copy it unchanged.
    Y4mReader reader(dir / "in.y4m");
    {
        OutputFile out(dir / "out.y4m");
        Y4mWriter writer(out.stream(), out.name());
        writer.WriteHeader(reader.header().line);
        // One buffer of FrameSize bytes serves every frame; ReadFrame fills it and puts that
        // frame's header data in line for WriteFrame.
        std::vector<uint8_t> frame(reader.header().FrameSize());
        std::string line;
        // ReadFrame gives false at a clean end of input and throws HostError on a damaged one.
        while (reader.ReadFrame(frame, line)) {
            writer.WriteFrame(line, frame);
        }
        out.Commit();
    }
    return dir.Read("out.y4m");
}

TEST(Y4mStream, CopyKeepsHeaderFrameTagsAndPixels) {
    ScratchFolder dir;
    TestClip clip;
    // Frame tags, unknown X tags too, must come through unchanged.
    clip.frameTags = " Ixyz XFRAME=1";
    EXPECT_EQ(CopyThrough(dir, clip.Bytes()), clip.Bytes());
    // After Commit no .partial file is left beside the output.
    EXPECT_FALSE(dir.Exists("out.y4m.partial"));
}

TEST(Y4mStream, EmptyVideoHasOnlyItsHeader) {
    ScratchFolder dir;
    TestClip clip;
    clip.frames = 0;
    // With zero frames the copy is exactly the header line.
    EXPECT_EQ(CopyThrough(dir, clip.Bytes()), clip.Header());
}

TEST(Y4mStream, EstimatesFramesFromTheFileSize) {
    ScratchFolder dir;
    TestClip clip;
    clip.frames = 7;
    dir.Write("in.y4m", clip.Bytes());
    Y4mReader reader(dir / "in.y4m");
    // No frame has been read yet, so the count rests on the file's size.
    EXPECT_EQ(reader.EstimatedFrameCount(), 7);
}

// bytes is the whole file; message is a substring the error must contain.
struct BrokenStream {
    const char* name;
    std::string bytes;
    std::string message;
};

void PrintTo(const BrokenStream& c, std::ostream* os) { *os << c.name; }

class BrokenStreamTest : public ::testing::TestWithParam<BrokenStream> {};

TEST_P(BrokenStreamTest, FailsNamingFileAndFrame) {
    ScratchFolder dir;
    dir.Write("in.y4m", GetParam().bytes);
    try {
        Y4mReader reader(dir / "in.y4m");
        std::vector<uint8_t> frame(reader.header().FrameSize());
        std::string line;
        // The loop only reads until the end or the error; reaching FAIL means the damage went
        // unnoticed.
        while (reader.ReadFrame(frame, line)) {
        }
        FAIL() << "no error";
    } catch (const HostError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(dir / "in.y4m"), std::string::npos) << what;
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
    }
}

// The default clip is 33x17 with 5 frames, so frame numbers in the messages run from 0 to 4.
TestClip Clip() { return TestClip{}; }

// The last argument names each case after its name field. ShortLastFrame cuts 10 bytes off frame
// 4: with FrameSize 867, its message reads "frame 4 is short: 857 of". FRAMES is not taken as a
// FRAME line.
INSTANTIATE_TEST_SUITE_P(
    Streams, BrokenStreamTest,
    ::testing::Values(
        BrokenStream{"Empty", "", "empty input"},
        BrokenStream{"HeaderWithoutNewline", "YUV4MPEG2 W2 H2", "stream header ends without a newline"},
        BrokenStream{"HeaderTooLong", "YUV4MPEG2 W2 H2 X" + std::string(5000, 'a') + "\n", "longer than"},
        BrokenStream{"ShortLastFrame", Clip().Bytes().substr(0, Clip().Bytes().size() - 10),
                     "frame 4 is short: " + std::to_string(Clip().FrameSize() - 10) + " of"},
        BrokenStream{"NotAFrameLine", Clip().Header() + "FRAMES\n", "frame 0: expected a FRAME line"},
        BrokenStream{"GarbageAfterFrames", Clip().Header() + "FRAME\n" + Clip().FramePayload(0) + "junk\n",
                     "frame 1: expected a FRAME line, found 'junk'"},
        BrokenStream{"FrameLineCut", Clip().Header() + "FRA", "header of frame 0 ends without a newline"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Without Commit nothing remains when out leaves scope, not even a partial file.
TEST(OutputFile, UncommittedOutputLeavesNothing) {
    ScratchFolder dir;
    {
        OutputFile out(dir / "out.y4m");
        std::fputs("half a video", out.stream());
    }
    EXPECT_EQ(dir.Count(), 0u);
}

TEST(OutputFile, CommitReplacesAnOldFile) {
    ScratchFolder dir;
    dir.Write("out.y4m", "old");
    OutputFile out(dir / "out.y4m");
    // Opening for output leaves the old file as it was until Commit.
    EXPECT_EQ(dir.Read("out.y4m"), "old");
    std::fputs("new", out.stream());
    out.Commit();
    EXPECT_EQ(dir.Read("out.y4m"), "new");
    // A count of 1 means no leftover file beside the replaced one.
    EXPECT_EQ(dir.Count(), 1u);
}

TEST(OutputFile, MissingFolderFailsNamingThePath) {
    ScratchFolder dir;
    try {
        // The constructor throws when the folder is missing, so FAIL runs only if it did not.
        OutputFile out(dir / "no/such/out.y4m");
        FAIL();
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("no/such/out.y4m: cannot open for writing"), std::string::npos);
    }
}

}  // namespace
}  // namespace fmhost
