/*
 * Carries out one `facemosaic run`. It parses the settings and snapshot request, opens the video,
 * and takes faces either from a detector or from a faces file. It then selects and configures the
 * effect in the effect process and passes every frame through it, or through box drawing in
 * preview, into an encoder sink or, with no output, a scratch picture. During the pass it feeds
 * the optional report, captures the snapshot frame, and checks through the library log that frames
 * with faces were not copied through. The snapshot, the report and the sink's Finish come after
 * the loop, so a throw on any frame skips them. With a summary path, RunAndRecord appends one
 * outcome line whether the run succeeds or throws.
 */
#include "commands/run_command.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "commands/batch_summary.h"
#include "effect_process.h"
#include "faces/face_boxes.h"
#include "faces/face_finder.h"
#include "faces/face_track.h"
#include "host_error.h"
#include "io/media_files.h"
#include "library_log.h"
#include "progress_line.h"
#include "report/hiding_report.h"
#include "snapshot.h"

namespace fmhost {
namespace {

struct Setting {
    std::string name;
    int32_t value;
};

struct SnapshotRequest {
    int64_t frame;
    std::string path;
};

void Warn(const std::string& line) { std::fprintf(stderr, "facemosaic: warning: %s\n", line.c_str()); }

template <typename T>
std::optional<T> ParseInteger(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, non-numbers, overflow and trailing characters: "12" gives 12, while
    // "12x", "" and "99999999999" (for int32_t) give nullopt. A leading minus parses; a leading
    // plus does not.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::vector<Setting> ParseSettings(const std::vector<std::string>& settings) {
    std::vector<Setting> parsed;
    for (const std::string& text : settings) {
        const size_t equals = text.find('=');
        const auto value = equals == std::string::npos ? std::nullopt
                                                       : ParseInteger<int32_t>(std::string_view(text).substr(equals + 1));
        // Rejects "=5" (empty name), "Size" (no '='), "Size=" and "Size=1.5". The split is at the
        // first '=', so "A=B=3" fails because "B=3" is not a whole number.
        if (equals == 0 || !value) {
            throw UsageError("--set '" + text + "': expected Name=Value with a whole number");
        }
        parsed.push_back({text.substr(0, equals), *value});
    }
    return parsed;
}

std::optional<SnapshotRequest> ParseSnapshot(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const size_t colon = text.find(':');
    const auto frame = colon == std::string::npos ? std::nullopt
                                                  : ParseInteger<int64_t>(std::string_view(text).substr(0, colon));
    // "12:shot.png" gives frame 12 and path "shot.png". Only the first colon splits, so the path
    // may contain more colons. A missing colon, a negative or non-numeric frame, and an empty path
    // are refused.
    if (!frame || *frame < 0 || colon + 1 == text.size()) {
        throw UsageError("--snapshot '" + text + "': expected FRAME:FILE.png with a frame number from 0 up");
    }
    return SnapshotRequest{*frame, text.substr(colon + 1)};
}

const CatalogueEntry& ResolveEffect(const std::vector<CatalogueEntry>& catalogue, const std::string& wanted) {
    if (const CatalogueEntry* found = FindEffect(catalogue, wanted)) {
        return *found;
    }
    std::string known;
    for (const CatalogueEntry& e : catalogue) {
        // The error lists every key in the catalogue, so the user sees the choices.
        known += (known.empty() ? "" : ", ") + e.key;
    }
    throw UsageError("unknown effect '" + wanted + "' (the catalogue has: " + known + "; see 'facemosaic list')");
}

void ApplySettings(EffectProcess& process, const CatalogueEntry& effect, const std::vector<Setting>& settings) {
    // The user's names join the known ones, so the description covers them. A setting counts as
    // known only if its name appears in what comes back.
    std::vector<std::string> names(std::begin(kKnownParams), std::end(kKnownParams));
    for (const Setting& s : settings) {
        names.push_back(s.name);
    }
    const std::vector<ParamInfo> declared = process.SelectAndDescribe(effect.index, names);
    for (const Setting& s : settings) {
        const bool known =
            std::any_of(declared.begin(), declared.end(), [&](const ParamInfo& p) { return p.name == s.name; });
        if (!known) {
            std::string list;
            for (const ParamInfo& p : declared) {
                list += (list.empty() ? "" : ", ") + p.name;
            }
            throw UsageError("effect '" + effect.key + "' has no parameter '" + s.name + "' (it has: " +
                             (list.empty() ? "none" : list) + ")");
        }
        // SetParam returns the value the effect kept, which can differ from the request when the
        // effect clamps it. Each setting is echoed on standard error either way.
        const int32_t stored = process.SetParam(s.name, s.value);
        if (stored != s.value) {
            std::fprintf(stderr, "facemosaic: %s=%d (asked %d, clamped by the effect)\n", s.name.c_str(), stored,
                         s.value);
        } else {
            std::fprintf(stderr, "facemosaic: %s=%d\n", s.name.c_str(), stored);
        }
    }
}

// Checks the first frame that has faces and that the library did not report
// as copied: an effect that hands it back untouched is rendering nothing,
// which the user should hear about once.
class UnchangedFrameCheck {
public:
    // The check starts disarmed for catalogue index 0, which passes frames through and would
    // always look unchanged.
    explicit UnchangedFrameCheck(bool realEffect) : pending_(realEffect) {}
    void Check(int64_t frame, const I420View& before, const I420View& after) {
        if (!pending_) {
            return;
        }
        // Disarmed before comparing, so only the first frame that reaches here is compared,
        // whatever the result.
        pending_ = false;
        if (SamePixels(before, after)) {
            Warn("frame " + std::to_string(frame) +
                 " has faces but came back unchanged: the library rendered nothing (see --log FILE)");
        }
    }

private:
    bool pending_;
};

// Frames the library copied through with their faces showing: the run stops
// at the first, unless the user has allowed them.
class UnhiddenFrames {
public:
    explicit UnhiddenFrames(bool allowed) : allowed_(allowed) {}

    void Report(int64_t frame, std::string_view reason, std::optional<facemosaic::UnhiddenCause> cause) {
        const std::string why = cause ? " (" + std::string(facemosaic::UnhiddenCauseName(*cause)) + ")" : "";
        const std::string what = "frame " + std::to_string(frame) + " has faces, but the library copied it unchanged" +
                                 why + ": \"" + std::string(reason) + "\"";
        if (!allowed_) {
            // Without --allow-unhidden the first copied frame throws, ending the run before the
            // sink is finished.
            throw Failure(what + "; nothing written (--allow-unhidden writes such frames as they are)");
        }
        // Only the first such frame warns; Summarize reports the total at the end.
        if (count_++ == 0) {
            Warn(what + "; written as it is (--allow-unhidden)");
        }
    }
    void Summarize() const {
        if (count_ > 0) {
            Warn(std::to_string(count_) + " frame" + (count_ == 1 ? "" : "s") +
                 " went out with faces showing (--allow-unhidden)");
        }
    }

private:
    bool allowed_;
    int64_t count_ = 0;
};

std::string AbsolutePath(const std::string& path) {
    // "-" is kept as it is. Other paths become absolute and normalised: "a/../b.mp4" run from /w
    // gives "/w/b.mp4".
    return path == "-" ? path : std::filesystem::absolute(path).lexically_normal().string();
}

EncoderOptions EncoderOptionsOf(const RunOptions& options) {
    return {options.videoCodec, options.crf, options.preset};
}

std::string Number(double v) {
    char text[32];
    // %g gives the short form: 0.5 prints as "0.5" and 2.0 as "2".
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// What the report says the run was asked to do.
ReportFacts ReportFactsOf(const RunOptions& options) {
    ReportFacts facts;
    facts.input = options.input;
    auto& s = facts.settings;
    // With a faces file the detector's settings play no part, so only the file is listed.
    if (!options.faces.empty()) {
        s.push_back({"faces file", options.faces});
    } else {
        const DetectorOptions& d = options.finding.detector;
        const FindingOptions& f = options.finding.finding;
        s.push_back({"model", d.modelPath.empty() ? std::string(kFaceModelFile) + " (installed with the tool)" : d.modelPath});
        s.push_back({"model SHA-256", kFaceModelSha256});
        s.push_back({"threshold", Number(d.threshold)});
        s.push_back({"grow", Number(d.grow)});
        // A minFace of 0 or less is reported as scaling with the video's height, as the text says.
        s.push_back({"min-face", d.minFace > 0 ? std::to_string(d.minFace) + " px" : "15 px at 1080 lines, in proportion"});
        s.push_back({"detect-every", std::to_string(f.detectEvery)});
        s.push_back({"full-every", std::to_string(f.fullEvery)});
        s.push_back({"max-gap", Number(f.maxGapSeconds) + " s"});
        s.push_back({"hold", Number(f.holdSeconds) + " s"});
        facts.detectEvery = f.detectEvery;
    }
    std::string effect = options.preview ? "preview (boxes outlined)" : options.effect;
    for (const std::string& setting : options.settings) effect += " " + setting;
    s.push_back({"effect", effect});
    return facts;
}

struct RunTotals {
    int64_t frames = 0;
    int64_t facesHidden = 0;
};

RunTotals RunVideo(const RunOptions& options) {
    // Both option strings are parsed before any file is opened, so usage errors come first.
    const std::vector<Setting> settings = ParseSettings(options.settings);
    const std::optional<SnapshotRequest> snapshotRequest = ParseSnapshot(options.snapshot);
    if (!options.output.empty()) {
        CheckOutputName(options.output);
        RefuseOverwritingInput(options.input, options.output);
    }
    if (!options.report.empty()) RefuseOverwritingInput(options.input, options.report);
    LibraryLog log(options.logFile);
    const std::unique_ptr<FrameSource> source = OpenFrameSource(options.input, options.allowTruncated, Warn);
    const VideoDescription& video = source->description();
    std::optional<FaceTrack> faceFile;
    std::unique_ptr<FaceDetector> detector;
    std::unique_ptr<FramesWithFaces> frames;
    if (options.faces.empty()) {
        detector = LoadFaceDetector(options.finding.detector);
        frames = std::make_unique<FaceFinder>(*source, *detector, options.finding.finding);
    } else {
        // The faces file and the detector are declared before frames and outlive it, because the
        // frame producer refers to them. Being declared later, frames is destroyed first.
        faceFile.emplace(FaceTrack::Load(options.faces, Warn));
        frames = std::make_unique<FacesFromFile>(*source, *faceFile);
    }

    EffectProcess process(options.backend, options.effectsRoot);
    const std::vector<CatalogueEntry> catalogue = process.Catalogue();
    const CatalogueEntry& effect = ResolveEffect(catalogue, options.effect);
    ApplySettings(process, effect, settings);
    // Catalogue index 0 hides nothing. Preview draws boxes instead, so it gets no warning.
    const bool realEffect = effect.index != 0;
    if (!realEffect && !options.preview) Warn("effect '" + effect.key + "' hides nothing: the faces stay visible");

    const std::unique_ptr<FrameSink> sink =
        options.output.empty() ? nullptr : OpenFrameSink(options.output, *source, EncoderOptionsOf(options), Warn);
    // Without a video to write, the frames are hidden into a picture of their own.
    std::vector<uint8_t> hiddenBytes;
    I420MutableView hiddenOnly{};
    if (!sink) {
        // One packed I420 buffer the size of the video; each frame overwrites it, and nothing is
        // kept.
        hiddenBytes.resize(PackedI420Size(video.width, video.height));
        hiddenOnly = PackedI420(std::span<uint8_t>(hiddenBytes), video.width, video.height);
    }
    std::optional<HidingReport> report;
    if (!options.report.empty()) report.emplace(video, ReportFactsOf(options));
    std::optional<Snapshot> snapshot;
    if (snapshotRequest) {
        snapshot.emplace(video.width, video.height);
    }
    UnchangedFrameCheck unchangedCheck(realEffect);
    UnhiddenFrames unhidden(options.allowUnhidden);
    ProgressLine progress(stderr, video.frameCount);
    FrameWithFaces in;
    int64_t frame = 0;
    int64_t facesHidden = 0;
    // frame counts processed frames; after the loop it equals the number of frames read.
    for (; frames->Next(in); ++frame) {
        const std::span<const FaceRect> frameFaces = in.faces;
        const I420MutableView out = sink ? sink->Picture() : hiddenOnly;
        if (options.preview) {
            DrawFaceBoxes(in.frame.picture, out, frameFaces);
        } else {
            log.BeginFrame();
            // BeginFrame and EndFrame bracket the call, so CopiedThrough and Cause describe this
            // frame's library messages only.
            const bool processed = process.Process(in.frame.picture, out, frameFaces);
            log.EndFrame();
            if (!processed) {
                throw Failure("frame " + std::to_string(frame) + ": the effect library failed (see --log FILE)");
            }
            // Only frames with faces under a real effect are checked. A faceless frame passed
            // through unchanged is expected.
            if (realEffect && !frameFaces.empty()) {
                if (const auto reason = log.CopiedThrough()) {
                    unhidden.Report(frame, *reason, log.Cause());
                } else {
                    // Counts faces, not frames: a frame with three faces adds 3.
                    facesHidden += static_cast<int64_t>(frameFaces.size());
                    unchangedCheck.Check(frame, in.frame.picture, out);
                }
            }
        }
        // The snapshot takes both pictures before the frame is written.
        if (snapshotRequest && snapshotRequest->frame == frame) {
            snapshot->Capture(in.frame.picture, out);
        }
        if (report) report->Add(in, out);
        if (sink) sink->Write(in.frame);
        progress.Update(frame + 1);
    }
    if (snapshotRequest) {
        // Frames are numbered from 0, so with 100 frames a request for frame 100 or more fails.
        if (snapshotRequest->frame >= frame) {
            throw Failure("--snapshot: frame " + std::to_string(snapshotRequest->frame) +
                          " is beyond the video, which has " + std::to_string(frame) + " frames");
        }
        snapshot->Save(snapshotRequest->path);
    }
    if (report) report->Write(options.report, facesHidden);
    if (sink) sink->Finish();
    unhidden.Summarize();
    progress.Summary(frame, facesHidden);
    return {frame, facesHidden};
}

// The outcome goes to the batch's summary however the run ends, short of a
// signal: an interrupted input has no line and is run again on resuming.
void RunAndRecord(const RunOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    BatchRecord record;
    record.input = AbsolutePath(options.input);
    record.output = AbsolutePath(options.output);
    // Elapsed time is taken at the moment of recording, so failed runs also report how long they
    // took.
    const auto finish = [&] {
        record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        BatchSummary(options.summary).Append(record);
    };
    try {
        const RunTotals totals = RunVideo(options);
        record.ok = true;
        record.frames = totals.frames;
        record.facesHidden = totals.facesHidden;
    } catch (const std::exception& error) {
        // The error text goes into the record, which is appended before rethrowing, so the caller
        // still sees the failure.
        record.error = error.what();
        finish();
        throw;
    }
    finish();
}

}  // namespace

void RunCommand(const RunOptions& options) {
    // Without a summary path nothing is recorded, and errors pass straight to the caller.
    if (options.summary.empty()) {
        RunVideo(options);
        return;
    }
    RunAndRecord(options);
}

}  // namespace fmhost
