// Face detection on one 1920x1080 frame with a face in it, with the windows
// the default smallest face (20 pixels) needs and with those of smaller
// ones. OpenCV runs with its default thread count, one per core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faces/detection_plan.h"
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
    options.minFace = int32_t(state.range(0));
    const std::unique_ptr<fmhost::FaceDetector> detector = fmhost::LoadFaceDetector(options);
    const fmhost::I420View view = fmhost::PackedI420(std::span<const uint8_t>(bytes), kWidth, kHeight);
    size_t faces = 0;
    for (auto _ : state) faces = detector->Detect(view).size();
    const auto windows = fmhost::PlanWindows(kWidth, kHeight, options.minFace > 0 ? options.minFace
                                                                                   : fmhost::DefaultMinFace(kHeight));
    int64_t pixels = 0;
    for (const auto& w : windows) pixels += int64_t(w.inputWidth) * w.inputHeight;
    state.counters["faces"] = double(faces);
    state.counters["windows"] = double(windows.size());
    state.counters["input_Mpx"] = double(pixels) / 1e6;
}
BENCHMARK(BM_Detect1080p)->ArgName("min_face")->Arg(0)->Arg(16)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
