// `facemosaic batch` on this machine: a folder of clips with faces, stopped
// halfway and resumed, and what a batch refuses before it starts.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "batch_clips.h"
#include "test_clip.h"

namespace {

using namespace batch_test;

class LocalBatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = fs::path(::testing::TempDir()) / ("fmhost_batch_clips_" + std::to_string(getpid()));
        fs::remove_all(folder);
        made = MakeClips(folder);
    }
    static void TearDownTestSuite() { fs::remove_all(folder); }

    static inline fs::path folder;
    static inline bool made = false;
};

const std::string kEffects = " --effects " + Quote(FACEMOSAIC_EFFECTS);

// Three clips finish while a fourth is still arriving; SIGTERM stops the
// batch, which leaves no partial file and no line for the unfinished input.
// Started again it runs that input alone, and every output hides its faces.
TEST_F(LocalBatch, StoppedHalfwayResumesWithTheUnfinishedInputOnly) {
    ASSERT_TRUE(made) << "could not make the clips (run scripts/setup.sh)";
    ScratchFolder dir;
    fs::copy(folder / "clips", dir.path() / "clips", fs::copy_options::recursive);
    const fs::path clips = dir.path() / "clips", out = dir.path() / "out";
    ArrivingVideo late(clips / "late.y4m");
    {
        BackgroundHost batch({"batch", "-i", clips.string(), "-o", out.string(), "--jobs", "2", "--effects",
                              FACEMOSAIC_EFFECTS},
                             dir.path() / "first.txt");
        ASSERT_TRUE(WaitUntil([&] { return SummaryLines(out).size() == 3; })) << dir.Read("first.txt");
        const Result second = RunHost(dir, "batch -i " + Quote(clips) + " -o " + Quote(out));
        EXPECT_EQ(second.status, 2);
        EXPECT_EQ(second.err, "facemosaic: -o " + Absolute(out) + ": another batch is working there; wait for it to end\n");
        EXPECT_EQ(batch.Stop(SIGTERM), 143) << dir.Read("first.txt");
    }
    EXPECT_EQ(dir.Read("first.txt"), "");
    EXPECT_EQ(PartialFiles(out), std::vector<std::string>{});
    std::map<std::string, std::string> want;
    for (const char* clip : kClips) want[Absolute(clips / clip)] = "ok";
    EXPECT_EQ(StatusByInput(out), want);
    for (const json& line : SummaryLines(out)) {
        EXPECT_EQ(line["output"], Absolute(out / fs::path(line["input"].get<std::string>()).lexically_relative(clips)));
        EXPECT_EQ(line["frames"], kFrames);
        EXPECT_GE(line["faces_hidden"].get<int>(), kFrames);
        EXPECT_GT(line["seconds"].get<double>(), 0.0);
        EXPECT_FALSE(line.contains("error"));
    }

    // The same clip as a YUV4MPEG2 file, as it would have arrived.
    late.Arrived();
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -i " + Quote(clips / "one.mp4") + " -pix_fmt yuv420p " +
                           Quote(clips / "late.y4m"))
                              .c_str()),
              0);
    const Result resumed = RunHost(dir, "batch -i " + Quote(clips) + " -o " + Quote(out) + kEffects);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.err, "facemosaic: batch: 1 succeeded, 0 failed, 3 skipped (done before)\n");
    want[Absolute(clips / "late.y4m")] = "ok";
    EXPECT_EQ(StatusByInput(out), want);
    EXPECT_EQ(SummaryLines(out).size(), 4u);
    for (const char* clip : kClips) {
        EXPECT_TRUE(FacesHidden((clips / clip).string(), (out / clip).string(),
                                (folder / (fs::path(clip).stem().string() + ".truth")).string()));
    }
    EXPECT_TRUE(FacesHidden((clips / "one.mp4").string(), (out / "late.y4m").string(),
                            (folder / "one.truth").string()));
}

// A failed input does not stop the others, says why in its line, turns the
// exit status to 1, and is tried again on resuming while the done ones are
// not. Frames the effect copies through (--backend 1) keep this quick.
TEST(LocalBatchFailures, AFailedInputIsReportedAndTriedAgain) {
    ScratchFolder dir;
    fs::create_directories(dir.path() / "in");
    TestClip clip;
    clip.width = 64;
    clip.height = 48;
    dir.Write("in/a.y4m", clip.Bytes());
    dir.Write("in/b.y4m", clip.Bytes());
    dir.Write("in/broken.y4m", "YUV4MPEG2 but no more");
    const std::string args = "batch -i " + Quote(dir / "in") + " -o " + Quote(dir / "out") + " --backend 1";
    for (const char* resumed : {"", "again"}) {
        SCOPED_TRACE(resumed);
        const Result r = RunHost(dir, args);
        EXPECT_EQ(r.status, 1);
        const std::string tally = *resumed ? "0 succeeded, 1 failed, 2 skipped" : "2 succeeded, 1 failed, 0 skipped";
        const std::string broken = Absolute(dir.path() / "in/broken.y4m");
        const std::vector<json> lines = SummaryLines(dir.path() / "out");
        ASSERT_EQ(lines.size(), *resumed ? 4u : 3u);
        const json& last = lines.back();
        EXPECT_EQ(last["input"], broken);
        EXPECT_EQ(last["status"], "failed");
        const std::string error = last["error"].get<std::string>();
        EXPECT_NE(error, "");
        // the failure's own line, named, then the tally and nothing else
        EXPECT_EQ(r.err, "facemosaic: " + broken + ": " + error + "\nfacemosaic: batch: " + tally + " (done before)\n");
    }
    EXPECT_EQ(dir.Read("out/a.y4m"), clip.Bytes());
    EXPECT_FALSE(dir.Exists("out/broken.y4m"));
}

// Mistakes found before any input runs: usage errors with nothing written.
TEST(LocalBatchFailures, RefusalsComeBeforeAnythingRuns) {
    ScratchFolder dir;
    fs::create_directories(dir.path() / "in/x");
    for (const char* name : {"in/a.mp4", "in/a.mov", "in/x/c.avi", "in/x/d.mp4"}) dir.Write(name, "");
    dir.Write("list.txt", "in/a.mp4\nin/a.mov\n");
    dir.Write("avi.txt", "in/x/c.avi\n");
    fs::create_directories(dir.path() / "empty");
    struct Case {
        const char* name;
        std::string args;
        std::string says;
    };
    const std::string out = " -o " + Quote(dir / "out");
    const Case cases[] = {
        {"two inputs, one output", "-i " + Quote(dir / "list.txt") + out + " --format mkv",
         Absolute(dir.path() / "in/a.mp4") + " and " + Absolute(dir.path() / "in/a.mov") + " would both be written to " +
             Absolute(dir.path() / "out/in/a.mkv") + "; rename one or use another --format"},
        {"container it cannot write", "-i " + Quote(dir / "avi.txt") + out,
         "inputs in .avi cannot be written in the same container; choose one with --format mp4|mkv|mov|webm|y4m"},
        {"outputs over the inputs", "-i " + Quote(dir / "in") + " -o " + Quote(dir / "in"),
         "-o " + (dir / "in") + " is the input folder; write the outputs to another folder"},
        {"no videos", "-i " + Quote(dir / "empty") + out,
         "-i " + (dir / "empty") + ": no video files (see 'facemosaic batch --help' for the extensions)"},
        {"nothing there", "-i " + Quote(dir / "none") + out, "-i " + (dir / "none") + ": no such folder or list of inputs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = RunHost(dir, "batch " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "facemosaic: " + c.says + "\n");
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "facemosaic-batch.jsonl"));
    }
    // run's own checks apply to a batch's copy of its options
    const Result r = RunHost(dir, "batch -i " + Quote(dir / "in") + out + " --threshold 5");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--threshold"), std::string::npos) << r.err;
}

}  // namespace
