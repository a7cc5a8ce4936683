// A long run through the exported functions on the CPU Vulkan driver: small
// frames with moving faces, the effect and its parameters changing every few
// hundred frames, the frame size now and then. Prints the resident memory,
// the Vulkan objects made so far and those alive at every checkpoint; memory
// and live objects must level off once every effect and every size has been
// seen, as a host that runs for days needs, and every later cycle must make
// no more objects than the one before. Exits 1 when they do not.
//
//   facemosaic_soak [frames, default 100000] [checkpoint every, default 10000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d11_test_hooks.h"
#include "facemosaic/facemosaic.h"
#include "facemosaic/facemosaic_log.h"
#include "platform/utf.h"

namespace {

constexpr int kFramesPerEffect = 300;
constexpr int kFramesPerParameterChange = 170;
constexpr int kFramesPerSize = 2500;
struct Size {
    int32_t width, height;
};
constexpr Size kSizes[] = {{64, 48}, {63, 47}, {80, 45}, {32, 32}};

uint64_t ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

uint64_t failedLines = 0;
void CountFailures(void*, const char* line, size_t) {
    if (std::strstr(line, "FAILED")) ++failedLines;
}

// The frame buffers of the largest size, reused for every size.
struct Frames {
    std::vector<uint8_t> src, dst;
    Frames() {
        size_t largest = 0;
        for (const Size& s : kSizes)
            largest = std::max(largest, static_cast<size_t>(s.width * s.height + 2 * ((s.width + 1) / 2) * ((s.height + 1) / 2)));
        src.resize(largest);
        dst.resize(largest);
        for (size_t i = 0; i < largest; ++i) src[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
    }
};

int32_t Process(VideoEffectHandle handle, Frames& frames, Size size, int frame) {
    const int32_t cw = (size.width + 1) / 2, ch = (size.height + 1) / 2;
    const uint8_t* sy = frames.src.data();
    const uint8_t* su = sy + size.width * size.height;
    uint8_t* dy = frames.dst.data();
    uint8_t* du = dy + size.width * size.height;
    // One to three faces drifting across the frame.
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    const float t = static_cast<float>(frame % 97) / 97.0f;
    const FaceRect faces[] = {{w * t * 0.7f, h * 0.1f, w * 0.25f, h * 0.35f},
                              {w * 0.5f, h * (0.6f - 0.5f * t), w * 0.3f, h * 0.3f},
                              {-4.0f, h * 0.7f, w * 0.2f, h * 0.5f}};
    return ProcessVideoEffect_(handle, sy, size.width, su, cw, su + cw * ch, cw, size.width, size.height, dy,
                               size.width, du, cw, du + cw * ch, cw, faces, 1 + frame % 3);
}

void ChangeParameters(VideoEffectHandle handle, int step) {
    static constexpr const char* kNames[] = {"Strength", "Opacity", "Feather", "Variant", "Reverse"};
    SetVideoEffectParamInt_(handle, kNames[step % 5], (step * 37) % 101);
    // Now and then the host switches the effect off for a while.
    SetVideoEffectEnable_(handle, step % 11 != 0);
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
    const long every = argc > 2 ? std::atol(argv[2]) : 10000;
    if (frames <= 0 || every <= 0) {
        std::fprintf(stderr, "usage: facemosaic_soak [frames] [checkpoint every]\n");
        return 2;
    }
    LogSetCallback(&CountFailures, nullptr);
    const std::u16string root = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);
    VideoEffectHandle handle = CreateVideoEffectProcess_(0, 0, reinterpret_cast<const VideoEffectChar*>(root.c_str()));
    if (!handle) {
        std::fprintf(stderr, "cannot create the effect object\n");
        return 1;
    }
    const int32_t effects = GetVideoEffectCount_(handle);
    if (effects < 2) {
        std::fprintf(stderr, "no effects under %s\n", FACEMOSAIC_EFFECTS);
        return 1;
    }
    Frames buffers;

    // The schedule repeats every cycle, which shows every effect at every
    // size: the first cycle makes what the run needs, later ones make exactly
    // the same again (textures remade at each size change, brushes reloaded
    // at each selection) and must not make more.
    const long cycle = static_cast<long>(std::size(kSizes)) * kFramesPerSize;
    std::printf("%d effects, sizes change every %d frames, checkpoints every %ld frames\n", effects, kFramesPerSize,
                every);
    std::printf("%10s %12s %14s %14s %10s\n", "frames", "RSS KiB", "objects made", "objects live", "s");
    const auto start = std::chrono::steady_clock::now();
    uint64_t rssAfterCycle = 0;
    std::vector<uint64_t> objectsPerCycle, liveAfterCycle;
    int failures = 0;
    for (long frame = 0; frame < frames; ++frame) {
        const long inCycle = frame % cycle;
        if (inCycle % kFramesPerEffect == 0)
            SelectVideoEffectByIndex_(handle, static_cast<int32_t>(1 + (inCycle / kFramesPerEffect) % (effects - 1)));
        if (inCycle % kFramesPerParameterChange == 0)
            ChangeParameters(handle, static_cast<int>(inCycle / kFramesPerParameterChange));
        const Size size = kSizes[inCycle / kFramesPerSize];
        if (Process(handle, buffers, size, static_cast<int>(frame)) != 0) ++failures;
        const long done = frame + 1;
        if (done % every == 0 || done == frames || done == 1) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%10ld %12llu %14llu %14llu %10.1f\n", done, static_cast<unsigned long long>(ResidentKiB()),
                        static_cast<unsigned long long>(d3d11_test::VulkanObjectsCreated()),
                        static_cast<unsigned long long>(d3d11_test::LiveVulkanObjects()), seconds);
            std::fflush(stdout);
        }
        if (done == cycle) rssAfterCycle = ResidentKiB();
        if (done % cycle == 0) {
            objectsPerCycle.push_back(d3d11_test::VulkanObjectsCreated());
            liveAfterCycle.push_back(d3d11_test::LiveVulkanObjects());
        }
    }
    const uint64_t rssEnd = ResidentKiB();
    DestroyVideoEffectProcess_(handle);
    LogSetCallback(nullptr, nullptr);

    std::printf("failed frames %d, FAILED lines %llu\n", failures, static_cast<unsigned long long>(failedLines));
    if (frames <= cycle) return failures == 0 && failedLines == 0 ? 0 : 1;
    std::printf("after the first cycle (%ld frames): RSS %llu -> %llu KiB; Vulkan objects made per cycle:", cycle,
                static_cast<unsigned long long>(rssAfterCycle), static_cast<unsigned long long>(rssEnd));
    bool objectsFlat = true;
    for (size_t i = 0; i < objectsPerCycle.size(); ++i) {
        const uint64_t made = objectsPerCycle[i] - (i ? objectsPerCycle[i - 1] : 0);
        std::printf(" %llu", static_cast<unsigned long long>(made));
        if (i >= 2 && made > objectsPerCycle[i - 1] - objectsPerCycle[i - 2]) objectsFlat = false;
    }
    std::printf("; alive after each cycle:");
    for (const uint64_t live : liveAfterCycle) {
        std::printf(" %llu", static_cast<unsigned long long>(live));
        if (live > liveAfterCycle.front()) objectsFlat = false;
    }
    std::printf("\n");
    const bool memoryFlat = rssEnd <= rssAfterCycle + 1024;
    std::printf("%s\n", memoryFlat && objectsFlat ? "flat" : "GROWING");
    return failures == 0 && failedLines == 0 && memoryFlat && objectsFlat ? 0 : 1;
}
