// The Direct3D 11 core on the CPU Vulkan driver: start-up, of the core alone
// and of a whole effect object as a host makes it, and one frame's round
// trip (upload, a fullscreen pass, readback) on both transfer paths.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "allocation_counter.h"
#include "bench_frames.h"
#include "d3d11_test_hooks.h"
#include "d3d11core/core_probe.h"
#include "effect/video_ai_face_mosaic.h"
#include "facemosaic/facemosaic_log.h"
#include "platform/utf.h"

namespace facemosaic::bench {
namespace {


void BM_InitCore(benchmark::State& state) {
    for (auto _ : state) {
        CD3D11FilterCore core;
        if (!core.InitCore()) return state.SkipWithError("InitCore failed");
        core.ShutdownCore();
    }
}

// An effect object made and destroyed, as CreateVideoEffectProcess_ and
// DestroyVideoEffectProcess_ do, with no other object alive or with one kept
// alive throughout. One object is made and destroyed before the timing, as
// by a host that has made objects before.
void BM_CreateEffectObject(benchmark::State& state, bool anotherAlive) {
    LogSetCallback([](void*, const char*, size_t) {}, nullptr);
    const std::u16string root = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);
    const auto make = [&] {
        auto effect = std::make_unique<VideoAIFaceMosaic>();
        return effect->Initialize(0, root.c_str()) == 0 ? std::move(effect) : nullptr;
    };
    if (!make()) return state.SkipWithError("no Vulkan device");
    auto other = anotherAlive ? make() : nullptr;
    const uint64_t instancesBefore = d3d11_test::VulkanInstancesMade();
    const uint64_t devicesBefore = d3d11_test::VulkanDevicesMade();
    for (auto _ : state)
        if (!make()) return state.SkipWithError("creation failed");
    state.counters["vk_instances_made"] = benchmark::Counter(
        double(d3d11_test::VulkanInstancesMade() - instancesBefore), benchmark::Counter::kAvgIterations);
    state.counters["vk_devices_made"] = benchmark::Counter(double(d3d11_test::VulkanDevicesMade() - devicesBefore),
                                                           benchmark::Counter::kAvgIterations);
    other.reset();
    LogSetCallback(nullptr, nullptr);
}

// One frame as the backend runs it; the pass copies the source through a
// shader the core already has, standing in for an effect.
void RunFrame(benchmark::State& state, bool gpuPath) {
    d3d11_test::SetCpuDeviceCountsAsHardware(gpuPath);
    CD3D11FilterCore core;
    const bool ready = core.InitCore();
    d3d11_test::SetCpuDeviceCountsAsHardware(false);
    if (!ready) return state.SkipWithError("InitCore failed");

    ID3D11PixelShader* shader = core.CompilePS(
        "copy", "Texture2D t : register(t0);\n"
        "float4 PSMain(float4 p : SV_POSITION) : SV_TARGET { return t.Load(int3(p.xy, 0)); }\n", "", "");
    if (!shader) return state.SkipWithError("copy shader failed");
    const I420Frame src(1);
    I420Frame dst(2);
    const float clear[4] = {0, 0, 0, 0};
    const auto frame = [&] {
        core.EnsureFrameTextures(kWidth, kHeight);
        core.UploadFrame(src.View());
        ID3D11ShaderResourceView* const views[] = {CoreProbe(core).Transfer().Source()};
        core.DrawFullscreen(CoreProbe(core).Transfer().Target(), kWidth, kHeight, shader, views, 1, clear);
        return core.ReadbackFrame(dst.MutableView());
    };
    // The first frame makes the textures and pipelines; steady state starts after it.
    if (!frame()) return state.SkipWithError("first frame failed");
    const uint64_t objectsBefore = d3d11_test::VulkanObjectsCreated();
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = AllocationCount();
        if (!frame()) return state.SkipWithError("frame failed");
        allocations += AllocationCount() - before;
    }
    state.counters["allocs_per_frame"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["vk_objects_per_frame"] = benchmark::Counter(
        double(d3d11_test::VulkanObjectsCreated() - objectsBefore), benchmark::Counter::kAvgIterations);
    ReportFrames(state, kI420Bytes);
}

void BM_CoreFrame_CpuPath(benchmark::State& state) { RunFrame(state, false); }
void BM_CoreFrame_GpuPath(benchmark::State& state) { RunFrame(state, true); }

BENCHMARK(BM_InitCore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CreateEffectObject, none_alive, false)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK_CAPTURE(BM_CreateEffectObject, another_alive, true)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CoreFrame_CpuPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreFrame_GpuPath)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace facemosaic::bench
