// Process on frames that are only copied must not allocate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "allocation_counter.h"
#include "bench_frames.h"
#include "effect/video_ai_face_mosaic.h"

namespace facemosaic::bench {
namespace {

void RunProcess(benchmark::State& state, const FaceRect* faces, int32_t faceCount, bool selectNone) {
    if (!AllocationCounterIsLive()) return state.SkipWithError("operator new is not being counted");
    // No backend behind type 7 and no effects folder: only the built-in entry.
    VideoAIFaceMosaic effect;
    if (effect.Initialize(7, u"") != 0) return state.SkipWithError("Initialize failed");
    if (selectNone && effect.SelectEffectByIndex(0) != 0) return state.SkipWithError("SelectEffectByIndex(0) failed");

    const I420Frame src(1);
    I420Frame dst(2);
    const VideoFrameDesc frame{src.View(), dst.MutableView()};
    uint64_t allocations = 0;
    int32_t failures = 0;
    for (auto _ : state) {
        const uint64_t before = AllocationCount();
        failures += effect.Process(&frame, faces, faceCount) != 0;
        allocations += AllocationCount() - before;
        benchmark::ClobberMemory();
    }

    const double perFrame = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] = perFrame;
    ReportFrames(state, kI420Bytes);
    // A frame that was refused, or not copied, would allocate nothing for the wrong reason.
    if (failures != 0) return state.SkipWithError("Process failed");
    if (!dst.SameBytes(src)) return state.SkipWithError("pass-through output differs from its source");
    if (allocations != 0) {
        const std::string message = "Process allocated " + std::to_string(perFrame) + " times per frame";
        state.SkipWithError(message.c_str());
    }
}

void BM_Process_OneFace(benchmark::State& state) {
    const FaceRect face{800.0f, 300.0f, 320.0f, 400.0f};
    RunProcess(state, &face, 1, false);
}

void BM_Process_NoneSelectedNoFaces(benchmark::State& state) { RunProcess(state, nullptr, 0, true); }

BENCHMARK(BM_Process_OneFace);
BENCHMARK(BM_Process_NoneSelectedNoFaces);

}  // namespace
}  // namespace facemosaic::bench
