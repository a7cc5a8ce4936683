// What the host adds per frame (reading and writing YUV4MPEG2, finding the
// frame's faces) against what the library spends on the same 1080p frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "effect_process.h"
#include "faces/face_track.h"
#include "library_log.h"
#include "io/y4m_reader.h"
#include "io/y4m_writer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3 / 2;
constexpr int kClipFrames = 16;

// A clip of noise frames and a faces file with two faces on every frame,
// written once into the temp folder.
struct BenchFiles {
    std::string video;
    std::string faces;

    BenchFiles() {
        const auto dir = std::filesystem::temp_directory_path();
        video = (dir / "fmhost_bench.y4m").string();
        faces = (dir / "fmhost_bench_faces.jsonl").string();
        std::vector<uint8_t> frame(kFrameBytes);
        std::mt19937 random(7);
        for (auto& b : frame) {
            b = static_cast<uint8_t>(random());
        }
        FILE* out = std::fopen(video.c_str(), "wb");
        std::fprintf(out, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n", kWidth, kHeight);
        for (int f = 0; f < kClipFrames; ++f) {
            std::fputs("FRAME\n", out);
            std::fwrite(frame.data(), 1, frame.size(), out);
        }
        std::fclose(out);
        FILE* text = std::fopen(faces.c_str(), "w");
        for (int f = 0; f < 1 << 16; ++f) {
            std::fprintf(text, "{\"frame\": %d, \"faces\": [[600, 300, 240, 300], [1200, 350, 200, 260]]}\n", f);
        }
        std::fclose(text);
    }
};

const BenchFiles& Files() {
    static const BenchFiles files;
    return files;
}

// One frame through the host's own machinery: read, look up faces, write.
void BM_HostFrameOverhead(benchmark::State& state) {
    fmhost::FaceTrack faces = fmhost::FaceTrack::Load(Files().faces, [](const std::string&) {});
    FILE* sink = std::fopen("/dev/null", "wb");
    fmhost::Y4mWriter writer(sink, "/dev/null");
    std::vector<uint8_t> frame(kFrameBytes);
    std::string line;
    auto reader = std::make_unique<fmhost::Y4mReader>(Files().video);
    int64_t frameNumber = 0;
    for (auto _ : state) {
        if (!reader->ReadFrame(frame, line)) {
            state.PauseTiming();
            reader = std::make_unique<fmhost::Y4mReader>(Files().video);
            state.ResumeTiming();
            reader->ReadFrame(frame, line);
        }
        benchmark::DoNotOptimize(faces.FacesOf(frameNumber++ % (1 << 16)).data());
        writer.WriteFrame(line, frame);
    }
    std::fclose(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrameBytes) * 2);
}
BENCHMARK(BM_HostFrameOverhead)->Unit(benchmark::kMillisecond);

// The library on the same frame with the mosaic selected and two faces; the
// argument is the backend (0 renders where a backend exists, 1 copies).
void BM_LibraryProcess(benchmark::State& state) {
    fmhost::QuietLibraryLog();
    fmhost::EffectProcess process(static_cast<int32_t>(state.range(0)), FACEMOSAIC_EFFECTS);
    for (const auto& entry : process.Catalogue()) {
        if (entry.key == "mosaic") {
            process.Select(entry.index);
        }
    }
    std::vector<uint8_t> src(kFrameBytes, 90);
    std::vector<uint8_t> dst(kFrameBytes);
    const FaceRect faces[] = {{600, 300, 240, 300}, {1200, 350, 200, 260}};
    for (auto _ : state) {
        process.Process(src, dst, kWidth, kHeight, faces);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_LibraryProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
