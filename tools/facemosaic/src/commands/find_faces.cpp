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

void WriteFaces(std::ostream& out, const DetectedFaces& faces) {
    const auto& frames = faces.Tracks();
    for (size_t n = 0; n < frames.size(); ++n) {
        if (frames[n].empty()) continue;
        nlohmann::json boxes = nlohmann::json::array(), scores = nlohmann::json::array(),
                       tracks = nlohmann::json::array();
        for (const TrackedFace& face : frames[n]) {
            boxes.push_back({Tenths(face.box.x), Tenths(face.box.y), Tenths(face.box.width), Tenths(face.box.height)});
            scores.push_back(std::round(double(face.score) * 1000.0) / 1000.0);
            tracks.push_back(face.track);
        }
        out << nlohmann::json{{"frame", n}, {"faces", boxes}, {"scores", scores}, {"tracks", tracks}}.dump()
            << '\n';
    }
}

}  // namespace

DetectedFaces FindFaces(const std::string& input, const FaceFindingOptions& options, bool allowTruncated) {
    if (input == "-")
        throw UsageError("finding faces reads the video twice, which standard input cannot do: give --faces FILE");
    const std::unique_ptr<FaceDetector> detector = LoadBlazeFaceDetector(options.detector);
    const std::unique_ptr<FrameSource> source = OpenFrameSource(input, allowTruncated, Warn);
    ProgressLine progress(stderr, source->description().frameCount);
    return DetectedFaces::Find(*source, *detector, options.finding, [&](int64_t done) { progress.Update(done); });
}

void DetectCommand(const DetectOptions& options) {
    if (options.output != "-" && options.output == options.input)
        throw UsageError("-o names the input itself; choose another file");
    const DetectedFaces faces = FindFaces(options.input, options.finding, options.allowTruncated);
    if (options.output == "-") {
        std::ostream out(std::cout.rdbuf());
        WriteFaces(out, faces);
        return;
    }
    PartialOutput file(options.output);
    {
        std::ofstream out(file.partialPath(), std::ios::binary | std::ios::trunc);
        if (!out) throw Failure(options.output + ": cannot be written");
        WriteFaces(out, faces);
        if (!out.flush()) throw Failure(options.output + ": write error");
    }
    file.Publish();
}

}  // namespace fmhost
