// What frames cost once the Vulkan device is lost: the mosaic at 320x240
// with one face, lost from the fourth frame on (through the layer's fault
// hooks), then 120 frames that must all be copied. Resident memory, the
// layer's live Vulkan objects and its retired upload rings must stay flat.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "d3d11_test_hooks.h"
#include "effect/video_ai_face_mosaic.h"
#include "facemosaic/facemosaic_log.h"
#include "platform/utf.h"
#include "shipped_effect.h"

namespace facemosaic::bench {
namespace {

// Reads the second field of /proc/self/statm, the resident page count, and converts it to KiB with
// the system page size; a missing file or a short read gives 0.
double ResidentKib() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// Discards every log line, so messages from the lost device do not flood the output while frames
// are timed.
void Quiet(void*, const char*, size_t) {}

void BM_LostDeviceFrames(benchmark::State& state) {
    LogSetCallback(&Quiet, nullptr);
    const std::u16string root = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);
    VideoAIFaceMosaic effect;
    if (effect.Initialize(0, root.c_str()) != 0) return state.SkipWithError("no Vulkan device");
    const int32_t index = ShippedEffectIndex(effect, "mosaic");
    if (index < 0 || effect.SelectEffectByIndex(index) != 0) return state.SkipWithError("mosaic not shipped");

    // For 320x240 the I420 buffer is 76800 luma bytes plus two chroma planes of 160x120 = 19200
    // bytes, 115200 in all, every byte 90.
    constexpr int32_t kWidth = 320, kHeight = 240, kChroma = kWidth / 2;
    std::vector<uint8_t> src(size_t(kWidth) * kHeight * 3 / 2, 90), dst(src.size());
    uint8_t* const srcU = src.data() + kWidth * kHeight;
    uint8_t* const dstU = dst.data() + kWidth * kHeight;
    const int32_t chromaBytes = kChroma * kHeight / 2;
    const VideoFrameDesc frame{{src.data(), kWidth, srcU, kChroma, srcU + chromaBytes, kChroma, kWidth, kHeight},
                               {dst.data(), kWidth, dstU, kChroma, dstU + chromaBytes, kChroma, kWidth, kHeight}};
    const FaceRect face{110, 50, 100, 130};
    // Three frames run on a working device first, so textures and pipelines exist before the
    // fault.
    for (int i = 0; i < 3; ++i) effect.Process(&frame, &face, 1);
    // The fourth Process call runs with the fault armed, so the device is already lost when the
    // baselines are taken.
    d3d11_test::SetVulkanFaults({.loseDeviceAtSubmit = 1});
    effect.Process(&frame, &face, 1);

    // Baselines come after the loss, so each counter measures only growth over the timed
    // lost-device frames.
    const double residentBefore = ResidentKib();
    const uint64_t liveBefore = d3d11_test::LiveVulkanObjects();
    uint64_t retiredMost = 0;
    for (auto _ : state) {
        effect.Process(&frame, &face, 1);
        // The largest retired-ring count seen in any frame is kept, not the last one.
        retiredMost = std::max(retiredMost, d3d11_test::RetiredUploadRings());
    }
    state.counters["rss_growth_kib"] = ResidentKib() - residentBefore;
    state.counters["live_vk_objects_growth"] = double(d3d11_test::LiveVulkanObjects()) - double(liveBefore);
    state.counters["retired_rings_most"] = double(retiredMost);
    // With every source byte 90 and the lost-device path expected to copy, dst must match src byte
    // for byte; 1 means it does.
    state.counters["copied_exactly"] = dst == src ? 1 : 0;
    // Faults are cleared and the log sink reset, so later benchmarks in the process run on a
    // healthy device with normal logging.
    d3d11_test::ClearVulkanFaults();
    LogSetCallback(nullptr, nullptr);
}
BENCHMARK(BM_LostDeviceFrames)->Iterations(120)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace facemosaic::bench
