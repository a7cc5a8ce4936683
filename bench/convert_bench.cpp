// The CPU converters, through the dispatching entries and through each kernel
// set, against libyuv on the same frame. libyuv's "ABGR" is R, G, B, A in
// memory, the layout ours writes. Throughput counts the RGBA side.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include "bench_frames.h"
#include "frame/cpu_convert.h"
#include "frame/cpu_convert_kernels.h"

namespace facemosaic::bench {
namespace {

using cpu::ConverterKernels;

// Only the AVX2 set is checked against the running processor; every other set, scalar and SSE2
// included, is taken to run here.
bool RunsHere([[maybe_unused]] const ConverterKernels& kernels) {
#if defined(FACEMOSAIC_HAVE_X86_KERNELS)
    // The set is recognised by the address of the global table, so a copy of kAvx2Kernels would
    // skip this check and return true.
    if (&kernels == &cpu::kAvx2Kernels) return __builtin_cpu_supports("avx2");
#endif
    return true;
}

// Converts one whole 1080p frame with tightly packed planes, so each row's stride equals its width
// in bytes.
void I420ToRgbaWith(const ConverterKernels& kernels, const I420Frame& src, AlignedBuffer& rgba) {
    cpu::ConvertI420ToRgbaWith(kernels, src.y.data(), kWidth, src.u.data(), kChromaWidth, src.v.data(), kChromaWidth,
                               kWidth, kHeight, rgba.data(), kRgbaStride);
}

// Mirror of I420ToRgbaWith over the same fixed 1080p geometry, so both directions time identical
// frame sizes.
void RgbaToI420With(const ConverterKernels& kernels, const AlignedBuffer& rgba, I420Frame& dst) {
    cpu::ConvertRgbaToI420With(kernels, rgba.data(), kRgbaStride, kWidth, kHeight, dst.y.data(), kWidth,
                               dst.u.data(), kChromaWidth, dst.v.data(), kChromaWidth);
}

// ---- I420 to RGBA ----

template <typename Convert>
void RunI420ToRgba(benchmark::State& state, Convert convert) {
    const I420Frame src(1);
    // The noise fill here is overwritten by every conversion; it only faults the pages in before
    // timing starts.
    AlignedBuffer rgba(kRgbaBytes, 4);
    for (auto _ : state) {
        convert(src, rgba);
        // Makes the written RGBA bytes count as observed, so the conversion cannot be dropped as
        // dead stores.
        benchmark::ClobberMemory();
    }
    // Throughput is reported on the RGBA side: 1920 × 4 × 1080 = 8,294,400 bytes per frame.
    ReportFrames(state, kRgbaBytes);
}

void BM_I420ToRgba_Dispatch(benchmark::State& state) {
    RunI420ToRgba(state, [](const I420Frame& src, AlignedBuffer& rgba) {
        ConvertI420ToRgba(src.y.data(), kWidth, src.u.data(), kChromaWidth, src.v.data(), kChromaWidth, kWidth,
                          kHeight, rgba.data(), kRgbaStride);
    });
}

void BM_I420ToRgba_Kernels(benchmark::State& state, const ConverterKernels* kernels) {
    // Skips before anything is timed, so an unsupported set never runs its instructions.
    if (!RunsHere(*kernels)) return state.SkipWithError("kernel set not supported by this processor");
    RunI420ToRgba(state, [kernels](const I420Frame& src, AlignedBuffer& rgba) {
        I420ToRgbaWith(*kernels, src, rgba);
    });
    // A kernel that went wrong could be fast for the wrong reason.
    const I420Frame src(1);
    // The two buffers start from different seeds, so any byte a kernel leaves unwritten differs
    // and fails the comparison instead of matching by chance.
    AlignedBuffer ours(kRgbaBytes, 5), reference(kRgbaBytes, 6);
    I420ToRgbaWith(*kernels, src, ours);
    // The scalar kernels are the reference that every other set must match byte for byte.
    I420ToRgbaWith(cpu::kScalarKernels, src, reference);
    if (!ours.SameBytes(reference)) state.SkipWithError("kernel output differs from the scalar kernels");
}

void BM_I420ToRgba_LibyuvI420ToABGR(benchmark::State& state) {
    RunI420ToRgba(state, [](const I420Frame& src, AlignedBuffer& rgba) {
        libyuv::I420ToABGR(src.y.data(), kWidth, src.u.data(), kChromaWidth, src.v.data(), kChromaWidth,
                           rgba.data(), kRgbaStride, kWidth, kHeight);
    });
}

// ---- RGBA to I420 ----

template <typename Convert>
void RunRgbaToI420(benchmark::State& state, Convert convert) {
    const AlignedBuffer rgba(kRgbaBytes, 1);
    I420Frame dst(4);
    for (auto _ : state) {
        convert(rgba, dst);
        benchmark::ClobberMemory();
    }
    // Counted on the RGBA side like the forward direction, so bytes/s of the two directions
    // compare directly.
    ReportFrames(state, kRgbaBytes);
}

void BM_RgbaToI420_Dispatch(benchmark::State& state) {
    RunRgbaToI420(state, [](const AlignedBuffer& rgba, I420Frame& dst) {
        ConvertRgbaToI420(rgba.data(), kRgbaStride, kWidth, kHeight, dst.y.data(), kWidth, dst.u.data(),
                          kChromaWidth, dst.v.data(), kChromaWidth);
    });
}

void BM_RgbaToI420_Kernels(benchmark::State& state, const ConverterKernels* kernels) {
    if (!RunsHere(*kernels)) return state.SkipWithError("kernel set not supported by this processor");
    RunRgbaToI420(state, [kernels](const AlignedBuffer& rgba, I420Frame& dst) {
        RgbaToI420With(*kernels, rgba, dst);
    });
    const AlignedBuffer rgba(kRgbaBytes, 1);
    // Seeds 5 and 8 give different starting planes, so skipped luma or chroma bytes show up as a
    // mismatch.
    I420Frame ours(5), reference(8);
    RgbaToI420With(*kernels, rgba, ours);
    RgbaToI420With(cpu::kScalarKernels, rgba, reference);
    if (!ours.SameBytes(reference)) state.SkipWithError("kernel output differs from the scalar kernels");
}

void BM_RgbaToI420_LibyuvABGRToI420(benchmark::State& state) {
    RunRgbaToI420(state, [](const AlignedBuffer& rgba, I420Frame& dst) {
        libyuv::ABGRToI420(rgba.data(), kRgbaStride, dst.y.data(), kWidth, dst.u.data(), kChromaWidth, dst.v.data(),
                           kChromaWidth, kWidth, kHeight);
    });
}

BENCHMARK(BM_I420ToRgba_Dispatch);
BENCHMARK_CAPTURE(BM_I420ToRgba_Kernels, scalar, &cpu::kScalarKernels);
#if defined(FACEMOSAIC_HAVE_X86_KERNELS)
// Registered only when the x86 kernels are built; on a processor without AVX2 the AVX2 entry still
// registers but skips at run time through RunsHere.
BENCHMARK_CAPTURE(BM_I420ToRgba_Kernels, sse2, &cpu::kSse2Kernels);
BENCHMARK_CAPTURE(BM_I420ToRgba_Kernels, avx2, &cpu::kAvx2Kernels);
#endif
BENCHMARK(BM_I420ToRgba_LibyuvI420ToABGR);

BENCHMARK(BM_RgbaToI420_Dispatch);
BENCHMARK_CAPTURE(BM_RgbaToI420_Kernels, scalar, &cpu::kScalarKernels);
#if defined(FACEMOSAIC_HAVE_X86_KERNELS)
BENCHMARK_CAPTURE(BM_RgbaToI420_Kernels, sse2, &cpu::kSse2Kernels);
BENCHMARK_CAPTURE(BM_RgbaToI420_Kernels, avx2, &cpu::kAvx2Kernels);
#endif
// libyuv's ABGRToI420 reads the same R, G, B, A byte order that our converter takes in, so both
// time the same input.
BENCHMARK(BM_RgbaToI420_LibyuvABGRToI420);

}  // namespace
}  // namespace facemosaic::bench
