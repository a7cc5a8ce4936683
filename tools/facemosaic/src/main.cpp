// facemosaic: runs the face-hiding effect library over a video file or a YUV4MPEG2 stream.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "host_error.h"
#include "io/container/container_files.h"
#include "io/partial_output.h"
#include "commands/find_faces.h"
#include "commands/list_command.h"
#include "commands/run_command.h"
#include "commands/run_options.h"

namespace {

using fmhost::ExitStatus;

int Fail(ExitStatus status, const std::string& line) {
    std::fprintf(stderr, "facemosaic: %s\n", line.c_str());
    return static_cast<int>(status);
}

void AddRunOptions(CLI::App& run, fmhost::RunOptions& o) {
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
    run.add_option("--effect", o.effect,
                   "effect key or id from 'facemosaic list'; 'none' leaves the faces visible (to detect or preview)")
        ->capture_default_str();
    run.add_option("--set", o.settings, "set a parameter after selection, e.g. --set Strength=80 (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    run.add_option("--effects", o.effectsRoot, "effects folder (default: beside the executable)");
    run.add_option("--backend", o.backend, "0 renders on the GPU; any other number copies frames unchanged")
        ->capture_default_str();
    run.add_option("--snapshot", o.snapshot, "write FRAME before and after side by side as a PNG: FRAME:FILE.png");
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
    command.add_option("--threshold", d.threshold, "lowest score of a face, 0 to 1")
        ->check(CLI::Range(0.01, 1.0))
        ->capture_default_str();
    command.add_option("--grow", d.grow, "scale of each face box about its centre, to cover hair, ears and chin")
        ->check(CLI::Range(1.0, 4.0))
        ->capture_default_str();
    command.add_option("--min-face", d.minFace,
                       "smallest face to find, in pixels of height; smaller is slower (default: 20 at 1080 lines, in "
                       "proportion to the frame's height)")
        ->check(CLI::Range(4, 100000));
    command.add_option("--detect-every", f.detectEvery, "look at every Nth frame; the frames between are tracked")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    command.add_option("--max-gap", f.maxGapSeconds, "seconds a face may go unseen and still be filled in")
        ->check(CLI::Range(0.0, 60.0))
        ->capture_default_str();
    command.add_option("--hold", f.holdSeconds, "seconds a face is kept before it is first and after it is last seen")
        ->check(CLI::Range(0.0, 60.0))
        ->capture_default_str();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"facemosaic: hides faces in video with the facemosaic effect library", "facemosaic"};
    app.require_subcommand(1);
    app.fallthrough(false);

    std::string listRoot;
    CLI::App* list = app.add_subcommand("list", "list the effects of the catalogue with their parameters");
    list->add_option("--effects", listRoot, "effects folder (default: beside the executable)");

    fmhost::RunOptions runOptions;
    CLI::App* run = app.add_subcommand("run", "hide the faces of a video, found in it or given in a faces file");
    AddRunOptions(*run, runOptions);
    AddFindingOptions(*run, runOptions.finding);
    run->add_flag("--preview", runOptions.preview, "outline the faces in red instead of hiding them, for checking");

    fmhost::DetectOptions detectOptions;
    CLI::App* detect = app.add_subcommand("detect", "find and track the faces of a video and write them as a faces file");
    detect->add_option("-i,--input", detectOptions.input, "video to read: any file FFmpeg reads, or .y4m")->required();
    detect->add_option("-o,--output", detectOptions.output,
                       "faces file to write (JSON Lines, with each face's score and track); - for standard output")
        ->required();
    detect->add_flag("--allow-truncated", detectOptions.allowTruncated,
                     "use the frames of a cut-short or damaged input that decode, with a warning");
    AddFindingOptions(*detect, detectOptions.finding);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        return Fail(ExitStatus::Usage, std::string(error.what()) + " (see 'facemosaic --help')");
    }

    fmhost::InstallInterruptCleanup();
    fmhost::QuietContainerLibraries();
    try {
        if (list->parsed()) {
            fmhost::ListCommand(listRoot, stdout);
        } else if (detect->parsed()) {
            fmhost::DetectCommand(detectOptions);
        } else {
            fmhost::RunCommand(runOptions);
        }
    } catch (const fmhost::HostError& error) {
        return Fail(error.status(), error.what());
    } catch (const std::exception& error) {
        return Fail(ExitStatus::Failure, std::string("unexpected failure: ") + error.what());
    }
    return static_cast<int>(ExitStatus::Ok);
}
