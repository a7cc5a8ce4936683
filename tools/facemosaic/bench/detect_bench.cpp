// Face detection on one 1920x1080 frame with a face in it, with the windows
// the default smallest face (15 pixels) needs and with those of smaller
// ones; and looks around 1 to 25 tracked faces only, as between whole looks.
// OpenCV runs with its default thread count, one per core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "faces/detection_plan.h"
#include "faces/face_detector.h"
#include "i420_planes.h"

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
    const facemosaic::I420View view = fmhost::PackedI420(std::span<const uint8_t>(bytes), kWidth, kHeight);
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
BENCHMARK(BM_Detect1080p)->ArgName("min_face")->Arg(0)->Arg(20)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectAround1080p(benchmark::State& state) {
    const std::vector<uint8_t> bytes = FrameWithAFace();
    if (bytes.size() != fmhost::PackedI420Size(kWidth, kHeight)) return state.SkipWithError("no photograph");
    fmhost::DetectorOptions options;
    options.modelPath = FACEMOSAIC_MODEL_FILE;
    const std::unique_ptr<fmhost::FaceDetector> detector = fmhost::LoadFaceDetector(options);
    const facemosaic::I420View view = fmhost::PackedI420(std::span<const uint8_t>(bytes), kWidth, kHeight);
    // The astronaut's face first, then faces of 30 to 120 px about the frame.
    std::vector<FaceRect> faces{{930, 280, 160, 190}};
    for (int64_t i = 1; i < state.range(0); ++i) {
        const float side = 30.0f + float(i % 4) * 30.0f;
        faces.push_back({float((i * 397) % 1800), float((i * 211) % 960), side, side * 1.2f});
    }
    size_t found = 0;
    for (auto _ : state) found = detector->DetectAround(view, faces).size();
    state.counters["found"] = double(found);
}
BENCHMARK(BM_DetectAround1080p)->ArgName("faces")->Arg(1)->Arg(4)->Arg(10)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
