// Frames must not touch the heap: a host calls Process at video rate, often on
// a thread where an allocator stall shows up as a dropped frame. The global
// allocation functions of this binary are replaced to count every call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "bench_frames.h"
#include "effect/video_ai_face_mosaic.h"

namespace {

std::atomic<uint64_t> allocationCount{0};

void* CountedAlloc(std::size_t size, std::size_t alignment) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    // aligned_alloc wants the size in whole multiples of the alignment.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

void* CountedAllocNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return CountedAlloc(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

constexpr std::size_t kDefaultAlign = alignof(std::max_align_t);

}  // namespace

// Every form is replaced, rather than trusting the runtime to route the array
// and nothrow forms through the plain one.
void* operator new(std::size_t size) { return CountedAlloc(size, kDefaultAlign); }
void* operator new[](std::size_t size) { return CountedAlloc(size, kDefaultAlign); }
void* operator new(std::size_t size, std::align_val_t a) { return CountedAlloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return CountedAlloc(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocNoThrow(size, kDefaultAlign); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocNoThrow(size, kDefaultAlign);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return CountedAllocNoThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return CountedAllocNoThrow(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace facemosaic::bench {
namespace {

// A count that never moves would pass every frame; make sure it moves.
bool CounterIsLive() {
    const uint64_t before = allocationCount.load(std::memory_order_relaxed);
    void* probe = ::operator new(16);
    benchmark::DoNotOptimize(probe);
    ::operator delete(probe);
    return allocationCount.load(std::memory_order_relaxed) != before;
}

void RunProcess(benchmark::State& state, const FaceRect* faces, int32_t faceCount, bool selectNone) {
    if (!CounterIsLive()) return state.SkipWithError("operator new is not being counted");
    // No backend behind type 7 and no effects folder: only the built-in entry.
    VideoAIFaceMosaic effect;
    if (effect.Initialize(7, u"") != 0) return state.SkipWithError("Initialize failed");
    if (selectNone && effect.SelectEffectByIndex(0) != 0) return state.SkipWithError("SelectEffectByIndex(0) failed");

    const I420Frame src(1);
    I420Frame dst(2);
    const VideoFrameDesc frame{src.y.data(), kWidth,       src.u.data(), kChromaWidth, src.v.data(),
                               kChromaWidth, kWidth,       kHeight,      dst.y.data(), kWidth,
                               dst.u.data(), kChromaWidth, dst.v.data(), kChromaWidth};
    uint64_t allocations = 0;
    int32_t failures = 0;
    for (auto _ : state) {
        const uint64_t before = allocationCount.load(std::memory_order_relaxed);
        failures += effect.Process(&frame, faces, faceCount) != 0;
        allocations += allocationCount.load(std::memory_order_relaxed) - before;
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
