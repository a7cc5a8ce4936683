// `facemosaic batch --slurm` on a real one-node cluster, which
// scripts/slurm-cluster.sh starts around this program (SLURM_CONF names it):
// one task is cancelled while it runs, and the batch resumed with --wait.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "batch_clips.h"

namespace {

using namespace batch_test;

// The states of the array's tasks, "1_0 RUNNING" a line.
std::string TaskStates(const std::string& job) {
    // With -t all, squeue also lists tasks that have already ended, which lets a cancelled task be
    // seen. -h drops the header and errors are thrown away, so an unknown job gives empty text.
    return CaptureOutput("squeue -h -t all -j " + job + " -o '%i %T' 2>/dev/null");
}

// A listing with no live state counts as ended. That includes an empty listing, so a job squeue no
// longer knows also ends the wait.
bool ArrayEnded(const std::string& job) {
    const std::string states = TaskStates(job);
    for (const char* live : {"PENDING", "RUNNING", "COMPLETING", "CONFIGURING"})
        if (states.find(live) != std::string::npos) return false;
    return true;
}

TEST(SlurmBatch, ACancelledTaskIsRunAgainAndEveryOutputHidesItsFaces) {
    if (!std::getenv("SLURM_CONF")) GTEST_SKIP() << "no cluster: run through scripts/slurm-cluster.sh run --";
    ScratchFolder dir;
    ASSERT_TRUE(MakeClips(dir.path())) << "could not make the clips (run scripts/setup.sh)";
    const fs::path clips = dir.path() / "clips", out = dir.path() / "out";
    const std::string args = "batch -i " + Quote(clips) + " -o " + Quote(out) + " --slurm --jobs 2 --effects " +
                             Quote(FACEMOSAIC_EFFECTS);
    // The pipe sorts first among the inputs, so task 0 opens it and blocks reading. It stays
    // RUNNING until it is cancelled, while tasks 1 to 3 process the three clips.
    ArrivingVideo late(clips / "late.y4m");  // the first input in order: task 0

    const Result submitted = RunHost(dir, args);
    ASSERT_EQ(submitted.status, 0) << submitted.err;
    // The first line of standard output is the job id. squeue names the array's tasks as that id,
    // an underscore and the index.
    const std::string job = submitted.out.substr(0, submitted.out.find('\n'));
    EXPECT_EQ(submitted.err, "facemosaic: batch: job array " + job +
                                 " submitted: 4 inputs, 2 at a time; job script " + Absolute(out) +
                                 "/facemosaic-batch.sbatch\n");
    const std::string script = dir.Read("out/facemosaic-batch.sbatch");
    // Four inputs give indices 0-3, and %2 keeps at most two tasks running at once, as --jobs 2
    // asks.
    EXPECT_NE(script.find("#SBATCH --array=0-3%2\n"), std::string::npos) << script;

    // Waiting for task 0 to run makes sure the second submission below meets a live array, not one
    // still pending or already gone.
    ASSERT_TRUE(WaitUntil([&] { return TaskStates(job).find(job + "_0 RUNNING") != std::string::npos; }))
        << TaskStates(job);
    // While an array of this OUTDIR runs, submitting again would run its inputs twice.
    const Result twice = RunHost(dir, args);
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err, "facemosaic: -o " + Absolute(out) + ": job " + job +
                             " of an earlier batch is still queued or running there; wait for it or scancel it\n");
    // Only task 0 is cancelled; the other tasks are left to finish their clips.
    ASSERT_EQ(std::system(("scancel " + job + "_0").c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return ArrayEnded(job); })) << TaskStates(job);
    EXPECT_NE(TaskStates(job).find(job + "_0 CANCELLED"), std::string::npos) << TaskStates(job);
    EXPECT_EQ(PartialFiles(out), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(out / "facemosaic-batch-logs" / (job + "_1.txt"))) << "each task's standard error";
    std::map<std::string, std::string> want;
    for (const char* clip : kClips) want[Absolute(clips / clip)] = "ok";
    // The cancelled task wrote no summary line, so only the three clips appear, each as ok.
    EXPECT_EQ(StatusByInput(out), want) << "no line for the cancelled task";

    // The real video is converted from one.mp4, so it is checked against one.truth.
    late.Arrived();
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -i " + Quote(clips / "one.mp4") + " -pix_fmt yuv420p " +
                           Quote(clips / "late.y4m"))
                              .c_str()),
              0);
    // With --wait the run stays until the new array ends and then prints the tally. rfind takes
    // the last such line, which skips the submission line that comes before it.
    const Result resumed = RunHost(dir, args + " --wait");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    const std::string last = resumed.err.substr(resumed.err.rfind("facemosaic: batch: "));
    EXPECT_EQ(last, "facemosaic: batch: 1 succeeded, 0 failed, 3 skipped (done before)\n") << resumed.err;
    // Only the one unfinished input is submitted again, so the array shrinks to the single index
    // 0.
    EXPECT_NE(dir.Read("out/facemosaic-batch.sbatch").find("#SBATCH --array=0-0%2\n"), std::string::npos);
    want[Absolute(clips / "late.y4m")] = "ok";
    EXPECT_EQ(StatusByInput(out), want);
    EXPECT_EQ(SummaryLines(out).size(), 4u);
    for (const char* clip : kClips) {
        EXPECT_TRUE(FacesHidden((clips / clip).string(), (out / clip).string(),
                                (dir.path() / (fs::path(clip).stem().string() + ".truth")).string()));
    }
    EXPECT_TRUE(FacesHidden((clips / "one.mp4").string(), (out / "late.y4m").string(),
                            (dir.path() / "one.truth").string()));
}

}  // namespace
