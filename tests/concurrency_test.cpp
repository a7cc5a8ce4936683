// A user-interface thread changes the selection and parameters while another
// thread processes frames, as real hosts do. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "facemosaic/facemosaic.h"
#include "facemosaic/facemosaic_log.h"
#include "temp_folder.h"

namespace {

TEST(Concurrency, ControlCallsWhileFramesAreProcessed) {
    TempFolder root;
    root.Write("a/a.conf", R"({"ID": 1, "KEY": "a", "PARAMS": [{"NAME": "Strength", "DEFAULT": 10}]})");
    root.Write("b/b.conf", R"({"ID": 2, "KEY": "b", "FAMILY": "MaterialBrush", "BRUSH": "x.png"})");
    VideoEffectHandle h = CreateVideoEffectProcess_(0, 1, root.Wide().c_str());
    ASSERT_NE(h, nullptr);
    // Thousands of control calls: their lines are not the point here.
    LogSetCallback([](void*, const char*, size_t) {}, nullptr);

    constexpr int32_t w = 64, hgt = 32;
    std::vector<uint8_t> src(w * hgt * 3 / 2), dst(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 13);
    const FaceRect face{8, 8, 16, 16};
    // Both threads keep going until each has done its share, so they overlap.
    constexpr int kRounds = 300;
    std::atomic<bool> done{false};
    std::atomic<int> controlRounds{0};
    std::atomic<int> badFrames{0};

    std::thread frames([&] {
        for (int i = 0; i < kRounds || controlRounds < kRounds; ++i) {
            std::fill(dst.begin(), dst.end(), 0);
            const uint8_t* su = src.data() + w * hgt;
            uint8_t* du = dst.data() + w * hgt;
            if (ProcessVideoEffect_(h, src.data(), w, su, w / 2, su + w * hgt / 4, w / 2, w, hgt, dst.data(), w, du,
                                    w / 2, du + w * hgt / 4, w / 2, &face, 1) != 0 ||
                dst != src)
                badFrames++;
            // Hosts also read the state back on the frame thread, e.g. for an overlay.
            int32_t strength = 0;
            VideoEffectChar key[FACEMOSAIC_INFO_TEXT_MAX];
            GetVideoEffectParamInt_(h, "Strength", &strength);
            GetVideoEffectInfo_(h, 1, nullptr, key);
        }
        done = true;
    });
    std::thread controls([&] {
        VideoEffectChar name[FACEMOSAIC_INFO_TEXT_MAX];
        int32_t value = 0;
        for (int i = 0; !done || i < kRounds; ++i, ++controlRounds) {
            SelectVideoEffectByIndex_(h, i % 3);
            SelectVideoEffectByID_(h, 1 + i % 2);
            SetVideoEffectParamInt_(h, "Strength", i);
            SetVideoEffectParamInt_(h, i % 2 ? "Opacity" : "NewName", i);
            GetVideoEffectParamInt_(h, "Strength", &value);
            SetVideoEffectEnable_(h, i % 4);
            GetVideoEffectInfo_(h, i % GetVideoEffectCount_(h), name, name);
            GetVideoEffectID_(h, 1);
        }
    });
    frames.join();
    controls.join();
    EXPECT_EQ(badFrames, 0);
    DestroyVideoEffectProcess_(h);
    LogSetCallback(nullptr, nullptr);
}

}  // namespace
