// Face detection on one 1920x1080 frame with a face in it: the whole frame
// alone, and with the four overlapping quarters. OpenCV runs with its
// default thread count, one per core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faces/face_detector.h"
#include "io/i420_view.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

// The astronaut photograph, 600 pixels tall, on a grey frame, by the ffmpeg program.
std::vector<uint8_t> FrameWithAFace() {
    std::vector<uint8_t> bytes(fmhost::PackedI420Size(kWidth, kHeight));
    const std::string command = "ffmpeg -nostdin -v error -i '" FACEMOSAIC_PHOTOS "/astronaut.png' -vf "
                                "scale=-2:600,pad=1920:1080:700:200:gray -f rawvideo -pix_fmt yuv420p -";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), pipe));
        pclose(pipe);
    }
    return bytes;
}

void BM_Detect1080p(benchmark::State& state) {
    const std::vector<uint8_t> bytes = FrameWithAFace();
    if (bytes.size() != fmhost::PackedI420Size(kWidth, kHeight)) return state.SkipWithError("no photograph");
    fmhost::DetectorOptions options;
    options.modelPath = FACEMOSAIC_MODEL_FILE;
    options.tiles = state.range(0) != 0;
    const std::unique_ptr<fmhost::FaceDetector> detector = fmhost::LoadBlazeFaceDetector(options);
    const fmhost::I420View view = fmhost::PackedI420(std::span<const uint8_t>(bytes), kWidth, kHeight);
    size_t faces = 0;
    for (auto _ : state) faces = detector->Detect(view).size();
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_Detect1080p)->ArgName("tiles")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
