// Treats each input as a faces file (JSON Lines) for the command-line host.
// A bad file may only end in the host's own error; an accepted one must give
// only faces the library can use, frame by frame in increasing order, and
// every face it kept must come back exactly once.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "faces/face_track.h"
#include "host_error.h"
#include "host_input_file.h"

namespace {

// Frames past the last one named in any sensible test input.
constexpr int64_t kFramesWalked = 64;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "faces_file_fuzz: invariant failed: %s\n", what);
    std::abort();
}

bool Usable(const FaceRect& face) {
    return std::isfinite(face.x) && std::isfinite(face.y) && std::isfinite(face.width) &&
           std::isfinite(face.height) && face.width > 0 && face.height > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const InputFile file(data, size);
    size_t warnings = 0;
    try {
        fmhost::FaceTrack track =
            fmhost::FaceTrack::Load(file.Path(), [&warnings](const std::string& line) {
                Require(!line.empty(), "a warning says something");
                ++warnings;
            });
        Require(track.frameCount() <= track.faceCount(), "a frame listed has at least one face");
        size_t seen = 0;
        for (int64_t frame = 0; frame < kFramesWalked; ++frame) {
            for (const FaceRect& face : track.FacesOf(frame)) {
                Require(Usable(face), "only usable faces are kept");
                ++seen;
            }
        }
        Require(seen <= track.faceCount(), "no face comes back twice");
        try {
            track.CheckWithin(kFramesWalked);
            Require(seen == track.faceCount(), "every face within the video comes back");
        } catch (const fmhost::HostError&) {
        }
    } catch (const fmhost::HostError&) {
    }
    return 0;
}
