// The pass-through copy against the floor any copy has to beat: one memcpy
// per contiguous plane.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_frames.h"
#include "frame/copy_i420_frame.h"

namespace facemosaic::bench {
namespace {

void BM_Copy_CopyI420Frame(benchmark::State& state) {
    const I420Frame src(1);
    I420Frame dst(2);
    for (auto _ : state) {
        CopyI420Frame(src.View(), dst.MutableView());
        benchmark::ClobberMemory();
    }
    // A copy that skipped work would otherwise look like a fast one.
    if (!dst.SameBytes(src)) return state.SkipWithError("CopyI420Frame output differs from its source");
    ReportFrames(state, kI420Bytes);
}

void BM_Copy_Memcpy(benchmark::State& state) {
    const I420Frame src(1);
    I420Frame dst(2);
    for (auto _ : state) {
        std::memcpy(dst.y.data(), src.y.data(), kLumaBytes);
        std::memcpy(dst.u.data(), src.u.data(), kChromaBytes);
        std::memcpy(dst.v.data(), src.v.data(), kChromaBytes);
        benchmark::ClobberMemory();
    }
    ReportFrames(state, kI420Bytes);
}

BENCHMARK(BM_Copy_CopyI420Frame);
BENCHMARK(BM_Copy_Memcpy);

}  // namespace
}  // namespace facemosaic::bench
