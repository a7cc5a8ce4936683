// facemosaic: runs the face-hiding effect library over a video file or a YUV4MPEG2 stream.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host_error.h"
#include "io/container/container_files.h"
#include "io/partial_output.h"
#include "commands/batch_command.h"
#include "commands/find_faces.h"
#include "commands/list_command.h"
#include "commands/run_command.h"
#include "commands/run_options.h"

namespace {

using fmhost::ExitStatus;

// Every error leaves as one "facemosaic: ..." line on standard error, and the status becomes the
// process exit code.
int Fail(ExitStatus status, const std::string& line) {
    std::fprintf(stderr, "facemosaic: %s\n", line.c_str());
    return static_cast<int>(status);
}

// The options of one video, which a batch does not share between videos.
void AddVideoOptions(CLI::App& run, fmhost::RunOptions& o) {
    // required() makes CLI11 reject a command without -i or -o before any work starts.
    run.add_option("-i,--input", o.input,
                   "video to read: any file FFmpeg reads; .y4m or - (standard input) for YUV4MPEG2 4:2:0 8-bit")
        ->required();
    run.add_option("-o,--output", o.output,
                   "video to write, by extension: .mp4, .mkv, .mov, .webm; .y4m or - (standard output) for "
                   "YUV4MPEG2")
        ->required();
    run.add_option("--faces", o.faces,
                   "JSON Lines file: {\"frame\": N, \"faces\": [[x, y, w, h], ...]} per line (default: find the "
                   "faces in the video)");
    run.add_option("--snapshot", o.snapshot, "write FRAME before and after side by side as a PNG: FRAME:FILE.png");
    run.add_option("--summary", o.summary, "append the outcome as one JSON line to this file (as batch does)");
    run.add_option("--report", o.report,
                   "also write REPORT.html from the same pass: tracks, faces before and after, frames to check");
}

// How the faces are hidden and the video written, for `run` and `batch` alike.
void AddRenderingOptions(CLI::App& run, fmhost::RunOptions& o) {
    // capture_default_str shows the value already held in o.effect as the default in --help.
    run.add_option("--effect", o.effect,
                   "effect key or id from 'facemosaic list'; 'none' leaves the faces visible (to detect or preview)")
        ->capture_default_str();
    // expected(1) with TakeAll makes each --set take one value and keeps every repeat in order, so
    // --set A=1 --set B=2 yields both.
    run.add_option("--set", o.settings, "set a parameter after selection, e.g. --set Strength=80 (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    run.add_option("--effects", o.effectsRoot, "effects folder (default: beside the executable)");
    run.add_option("--backend", o.backend, "0 renders on the GPU; any other number copies frames unchanged")
        ->capture_default_str();
    run.add_option("--log", o.logFile, "append the library's log lines to this file (default: dropped)");
    run.add_option("--video-codec", o.videoCodec, "FFmpeg video encoder (default: libx264; libvpx-vp9 for .webm)");
    run.add_option("--crf", o.crf, "encoder quality, lower is better (default: 18 for libx264, 31 for libvpx-vp9)");
    run.add_option("--preset", o.preset, "encoder speed: ultrafast .. medium .. veryslow (default: medium)");
    run.add_flag("--allow-unhidden", o.allowUnhidden,
                 "write frames the library copied through with their faces showing, with a warning, instead of "
                 "failing the run");
    run.add_flag("--allow-truncated", o.allowTruncated,
                 "write the frames of a cut-short or damaged input that decode, with a warning, instead of "
                 "failing the run");
}

// How faces are found without a faces file, for `run` and `detect` alike.
void AddFindingOptions(CLI::App& command, fmhost::FaceFindingOptions& o) {
    fmhost::DetectorOptions& d = o.detector;
    fmhost::FindingOptions& f = o.finding;
    command.add_option("--model", d.modelPath, "face detection model (default: the one installed with the tool)");
    // Range checks run while parsing, so a threshold of 0 or above 1 is a usage error rather than
    // a failed run.
    command.add_option("--threshold", d.threshold, "lowest score of a face, 0 to 1")
        ->check(CLI::Range(0.01, 1.0))
        ->capture_default_str();
    command.add_option("--grow", d.grow, "scale of each face box about its centre, to cover hair, ears and chin")
        ->check(CLI::Range(1.0, 4.0))
        ->capture_default_str();
    // There is no capture_default_str here: the default follows the frame's height, so there is no
    // fixed value to show.
    command.add_option("--min-face", d.minFace,
                       "smallest face to find, in pixels of height; smaller is slower (default: 15 at 1080 lines, in "
                       "proportion to the frame's height)")
        ->check(CLI::Range(4, 100000));
    command.add_option("--detect-every", f.detectEvery,
                       "look around the faces being tracked every Nth frame; the frames between are tracked")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    command.add_option("--full-every", f.fullEvery,
                       "look at the whole frame every Nth frame, and at every cut, for faces not yet tracked")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    command.add_option("--max-gap", f.maxGapSeconds, "seconds a face may go unseen and still be filled in")
        ->check(CLI::Range(0.0, 60.0))
        ->capture_default_str();
    command.add_option("--hold", f.holdSeconds, "seconds a face is kept before it is first and after it is last seen")
        ->check(CLI::Range(0.0, 60.0))
        ->capture_default_str();
}

// --preview is added to run, report and batch but not to detect, which writes faces rather than a
// video.
void AddPreview(CLI::App& command, fmhost::RunOptions& o) {
    command.add_flag("--preview", o.preview, "outline the faces in red instead of hiding them, for checking");
}

// A batch hands run's options on to every run as they were typed, so that a
// run on a cluster node reads them exactly as a run here would.
std::vector<std::string> GivenOptions(const CLI::App& command, const std::vector<const CLI::Option*>& own) {
    // Skips options never given and batch's own options. The rest come back as text in the order
    // CLI11 lists them, which is the order they were added, not the order they were typed.
    std::vector<std::string> given;
    for (const CLI::Option* option : command.get_options()) {
        if (option->count() == 0 || std::find(own.begin(), own.end(), option) != own.end()) {
            continue;
        }
        // Uses the first long name, so every option that reaches here needs one; each option added
        // by the rendering, finding and preview helpers has one.
        const std::string name = "--" + option->get_lnames().front();
        // A flag takes no value and is passed on as its bare name, for example --preview.
        if (option->get_expected_min() == 0) {
            given.push_back(name);
            continue;
        }
        // One name and value pair per value given, so --set Strength=80 --set Size=4 comes back as
        // those four words, and TakeAll on the receiving side gathers both.
        for (const std::string& value : option->results()) {
            given.insert(given.end(), {name, value});
        }
    }
    return given;
}

// Holds what batch parses. options are batch's own settings. checked holds run's options, whose
// values are dropped once parsing has validated them. own lists the options GivenOptions leaves
// out because only batch uses them.
struct BatchCommandLine {
    fmhost::BatchOptions options;
    fmhost::RunOptions checked;  // run's options, parsed here for their checks only
    std::vector<const CLI::Option*> own;
};

CLI::App* AddBatch(CLI::App& app, BatchCommandLine& b) {
    CLI::App* batch = app.add_subcommand(
        "batch", "hide the faces of many videos, on this machine or as a Slurm job array, resuming where a batch stopped");
    fmhost::BatchOptions& o = b.options;
    // These go into own so they are not handed on to each run, where -i and -o mean a single
    // video.
    b.own = {
        batch->add_option("-i,--input", o.input,
                          "folder to search for videos (by extension, see the README), or a text file with one "
                          "input path per line")
            ->required(),
        batch->add_option("-o,--output", o.outputDir,
                          "folder for the outputs, each at its input's place below -i; also holds "
                          "facemosaic-batch.jsonl, the outcome of every input")
            ->required(),
        batch->add_option("--jobs", o.jobs,
                          "inputs at once (default: " + std::to_string(fmhost::DefaultJobs()) +
                              ", by this machine's cores); on Slurm, the array's tasks at once (default: as the cluster allows)")
            ->check(CLI::Range(1, 256)),
        batch->add_option("--format", o.format, "write every output in this container: mp4, mkv, mov, webm, y4m "
                                                "(default: the input's)")
            ->check(CLI::IsMember({"mp4", "mkv", "mov", "webm", "y4m"})),
    };
    // Kept in a variable so that --slurm-args and --wait can require it through needs().
    CLI::Option* slurm =
        batch->add_flag("--slurm", o.slurm, "submit one Slurm job array instead, one task per input not yet done");
    b.own.push_back(slurm);
    b.own.push_back(
        batch->add_option("--slurm-args", o.slurmArgs, "more sbatch options, e.g. \"-p short --time=1:00:00 --mem=4G\"")
            ->needs(slurm));
    b.own.push_back(
        batch->add_flag("--wait", o.wait, "with --slurm, wait for the array to end and print the tally")->needs(slurm));
    // Run's rendering, finding and preview options are added so that a bad value fails here,
    // before any job starts. The per-video options are left out, since each run gets its own input
    // and output.
    AddRenderingOptions(*batch, b.checked);
    AddFindingOptions(*batch, b.checked.finding);
    AddPreview(*batch, b.checked);
    return batch;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"facemosaic: hides faces in video with the facemosaic effect library", "facemosaic"};
    // Exactly one subcommand must be given. fallthrough(false) stops options that a subcommand
    // does not know from being tried on the top-level app.
    app.require_subcommand(1);
    app.fallthrough(false);

    std::string listRoot;
    CLI::App* list = app.add_subcommand("list", "list the effects of the catalogue with their parameters");
    list->add_option("--effects", listRoot, "effects folder (default: beside the executable)");

    fmhost::RunOptions runOptions;
    CLI::App* run = app.add_subcommand("run", "hide the faces of a video, found in it or given in a faces file");
    AddVideoOptions(*run, runOptions);
    AddRenderingOptions(*run, runOptions);
    AddFindingOptions(*run, runOptions.finding);
    AddPreview(*run, runOptions);

    fmhost::DetectOptions detectOptions;
    // detect has its own options type and takes only the finding options, since it writes a faces
    // file rather than a video.
    CLI::App* detect = app.add_subcommand("detect", "find and track the faces of a video and write them as a faces file");
    detect->add_option("-i,--input", detectOptions.input, "video to read: any file FFmpeg reads, or .y4m")->required();
    detect->add_option("-o,--output", detectOptions.output,
                       "faces file to write (JSON Lines, with each face's score and track); - for standard output")
        ->required();
    detect->add_flag("--allow-truncated", detectOptions.allowTruncated,
                     "use the frames of a cut-short or damaged input that decode, with a warning");
    AddFindingOptions(*detect, detectOptions.finding);

    // report goes through RunCommand with a RunOptions like run, but its -o fills report, and
    // output is never set from the command line.
    fmhost::RunOptions reportOptions;
    CLI::App* report = app.add_subcommand(
        "report", "find and hide the faces of a video as run does, writing only a page to check the hiding by");
    report->add_option("-i,--input", reportOptions.input, "video to read: any file FFmpeg reads, or .y4m")->required();
    report->add_option("-o,--output", reportOptions.report,
                       "the report to write: one HTML file with its pictures inside")
        ->required();
    report->add_option("--faces", reportOptions.faces, "faces file to hide, as run takes it (default: find the faces)");
    report->add_option("--effect", reportOptions.effect, "effect key or id, as run takes it")->capture_default_str();
    report->add_option("--set", reportOptions.settings, "set a parameter of the effect, as run takes it")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    report->add_option("--effects", reportOptions.effectsRoot, "effects folder (default: beside the executable)");
    report->add_flag("--allow-truncated", reportOptions.allowTruncated,
                     "use the frames of a cut-short or damaged input that decode, with a warning");
    AddFindingOptions(*report, reportOptions.finding);
    AddPreview(*report, reportOptions);

    BatchCommandLine batchLine;
    CLI::App* batch = AddBatch(app, batchLine);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 signals --help with a parse error whose exit code is 0; app.exit prints the help
        // and returns that code.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        // Any other parse error exits with the usage status and a pointer to --help.
        return Fail(ExitStatus::Usage, std::string(error.what()) + " (see 'facemosaic --help')");
    }

    // Called only after parsing succeeds, so help and usage errors have already returned.
    fmhost::InstallInterruptCleanup();
    fmhost::QuietContainerLibraries();
    try {
        // Exactly one subcommand is required, so the final else is reached only for run.
        if (list->parsed()) {
            fmhost::ListCommand(listRoot, stdout);
        } else if (report->parsed()) {
            fmhost::RunCommand(reportOptions);
        } else if (detect->parsed()) {
            fmhost::DetectCommand(detectOptions);
        } else if (batch->parsed()) {
            // The options are collected after parsing, when count() and results() have been filled
            // in.
            batchLine.options.runArguments = GivenOptions(*batch, batchLine.own);
            // batch returns its own status; the other commands reach Ok only by not throwing.
            return static_cast<int>(fmhost::BatchCommand(batchLine.options));
        } else {
            fmhost::RunCommand(runOptions);
        }
    } catch (const fmhost::HostError& error) {
        // HostError carries the exit status of its cause; any other exception counts as a plain
        // Failure.
        return Fail(error.status(), error.what());
    } catch (const std::exception& error) {
        return Fail(ExitStatus::Failure, std::string("unexpected failure: ") + error.what());
    }
    return static_cast<int>(ExitStatus::Ok);
}
