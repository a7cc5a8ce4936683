/*
 * Runs face finding over a video and writes one JSON line for each frame that has tracked faces.
 * Each line holds the frame number, the boxes rounded to tenths of a pixel, the scores rounded to
 * thousandths and the track ids. DetectCommand chooses where the lines go: straight to standard
 * output, or into a partial file that is published only after every frame has been written and
 * flushed. FindInto owns the detector, the frame source and the finder for one pass, and keeps a
 * progress line on standard error up to date.
 */
#include "commands/find_faces.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "host_error.h"
#include "io/media_files.h"
#include "io/partial_output.h"
#include "progress_line.h"

namespace fmhost {
namespace {

void Warn(const std::string& line) { std::fprintf(stderr, "facemosaic: warning: %s\n", line.c_str()); }

// A tenth of a pixel is finer than any detector.
double Tenths(float v) { return std::round(double(v) * 10.0) / 10.0; }

void WriteFaces(std::ostream& out, const FrameWithFaces& frame) {
    // Frames without faces write no line, so a reader must not expect one line per frame; frame
    // numbers can skip.
    if (frame.tracked.empty()) return;
    // The three arrays run in parallel: entry i of boxes, scores and tracks all describe the same
    // face.
    nlohmann::json boxes = nlohmann::json::array(), scores = nlohmann::json::array(), tracks = nlohmann::json::array();
    for (const TrackedFace& face : frame.tracked) {
        boxes.push_back({Tenths(face.box.x), Tenths(face.box.y), Tenths(face.box.width), Tenths(face.box.height)});
        // Scores keep three decimals: 0.98765 becomes 987.65, which rounds to 988 and is written
        // as 0.988.
        scores.push_back(std::round(double(face.score) * 1000.0) / 1000.0);
        tracks.push_back(face.track);
    }
    out << nlohmann::json{{"frame", frame.number}, {"faces", boxes}, {"scores", scores}, {"tracks", tracks}}.dump()
        << '\n';
}

void FindInto(std::ostream& out, const DetectOptions& options) {
    const std::unique_ptr<FaceDetector> detector = LoadFaceDetector(options.finding.detector);
    const std::unique_ptr<FrameSource> source = OpenFrameSource(options.input, options.allowTruncated, Warn);
    FaceFinder finder(*source, *detector, options.finding.finding);
    ProgressLine progress(stderr, source->description().frameCount);
    FrameWithFaces frame;
    while (finder.Next(frame)) {
        WriteFaces(out, frame);
        // Progress counts frames done, so finishing frame 0 reports 1.
        progress.Update(frame.number + 1);
    }
}

}  // namespace

void DetectCommand(const DetectOptions& options) {
    if (options.output != "-" && options.output == options.input)
        throw UsageError("-o names the input itself; choose another file");
    if (options.output == "-") {
        std::ostream out(std::cout.rdbuf());
        FindInto(out, options);
        return;
    }
    PartialOutput file(options.output);
    {
        // The stream lives in its own block, so the file is closed before Publish runs; if
        // FindInto throws, Publish is never reached.
        std::ofstream out(file.partialPath(), std::ios::binary | std::ios::trunc);
        if (!out) throw Failure(options.output + ": cannot be written");
        FindInto(out, options);
        if (!out.flush()) throw Failure(options.output + ": write error");
    }
    file.Publish();
}

}  // namespace fmhost
