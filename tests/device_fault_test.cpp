// The backend with the shipped mosaic and oil-paint effects over a Vulkan
// device that fails, through the layer's fault hooks: lost for many frames
// in a row, or each Vulkan call of a frame failing in turn. Every frame must
// come back rendered or copied exactly, and nothing may be left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "backend_testing.h"
#include "catalogue/catalogue_loader.h"
#include "d3d11_test_hooks.h"
#include "log_capture.h"
#include "platform/utf.h"

namespace {

using namespace backend_testing;

enum class Path { Cpu, Gpu };

bool Same(const Frame& a, const Frame& b) { return a.y == b.y && a.u == b.u && a.v == b.v; }

// A gradient, so that any effect over the face changes it.
Frame Input(int32_t width, int32_t height) {
    Frame f(width, height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) f.y[size_t(y * width + x)] = uint8_t(30 + (x * 3 + y * 5) % 190);
    for (size_t i = 0; i < f.u.size(); ++i) f.u[i] = uint8_t(100 + i % 50), f.v[i] = uint8_t(160 - i % 40);
    return f;
}

size_t LinesWith(LogCapture& log, const std::string& text) {
    size_t count = 0;
    for (const std::string& line : log.Lines()) count += line.find(text) != std::string::npos;
    return count;
}

class DeviceFaults : public ::testing::TestWithParam<std::tuple<const char*, Path>> {
protected:
    void SetUp() override {
        d3d11_test::SetCpuDeviceCountsAsHardware(std::get<1>(GetParam()) == Path::Gpu);
        effects = LoadEffectCatalogue(root);
        const std::u16string key = platform::Utf8ToUtf16(std::get<0>(GetParam()));
        for (size_t i = 0; i < effects.size(); ++i)
            if (effects[i].key == key) index = int32_t(i);
        ASSERT_GT(index, 0) << "no shipped effect " << std::get<0>(GetParam());
        const EffectEntry& effect = effects[size_t(index)];
        for (const EffectParamEntry& p : effect.params) params[p.name] = p.defaultValue;
        if (!effect.brushFile.empty())
            brush = root + u"/" + platform::Utf8ToUtf16(effect.folderName + "/" + effect.brushFile);
    }
    void TearDown() override {
        d3d11_test::ClearVulkanFaults();
        d3d11_test::SetCpuDeviceCountsAsHardware(false);
        EXPECT_EQ(d3d11_test::ValidationMessageCount(), 0u);
    }

    Frame Run(TestBackend& backend, const Frame& in) {
        const FaceMosaicContext context{&effects, index, &params, &root, &brush};
        return ProcessFrame(backend, in, {{in.width * 0.3f, in.height * 0.2f, in.width * 0.35f, in.height * 0.55f}},
                            context);
    }

    const std::u16string root = platform::Utf8ToUtf16(FACEMOSAIC_EFFECTS);
    EffectCatalogue effects;
    int32_t index = -1;
    ParamMap params;
    std::u16string brush;
};

class DeviceLoss : public DeviceFaults {};
class FaultSweep : public DeviceFaults {};

TEST_P(DeviceLoss, CopiesEveryFrameWhileLostAndRendersAgainOnANewDevice) {
    LogCapture log;
    const uint64_t baseline = d3d11_test::LiveVulkanObjects();
    {
        TestBackend backend;
        if (!backend.Initialize()) GTEST_SKIP() << "no Vulkan device or no compiler module";
        const Frame in = Input(320, 240);
        for (int frame = 1; frame <= 3; ++frame) EXPECT_FALSE(Same(Run(backend, in), in)) << "frame " << frame;
        // Lost from the fourth frame's first submission on, as after a reset;
        // every device made meanwhile is lost at its first submission too.
        const uint64_t vulkanDevices = d3d11_test::VulkanDevicesMade();
        d3d11_test::SetVulkanFaults({.loseDeviceAtSubmit = 1});
        ASSERT_TRUE(Same(Run(backend, in), in)) << "frame 4";
        // The layer names the loss by its Vulkan result, the backend says what it does about it.
        EXPECT_EQ(log.Count("[D3D11FilterCore] Direct3D 11 layer: vkQueueSubmit returned VK_ERROR_DEVICE_LOST: the "
                            "device is removed (GetDeviceRemovedReason: DXGI_ERROR_DEVICE_REMOVED 0x887A0005)\n"),
                  1u);
        EXPECT_EQ(log.Count("[AIFaceMosaic] Direct3D device removed (GetDeviceRemovedReason 0x887A0005) -> "
                            "passthrough\n"),
                  1u);
        const uint64_t live = d3d11_test::LiveVulkanObjects();
        const auto lostAt = std::chrono::steady_clock::now();
        log.Clear();
        for (int frame = 5; frame <= 52; ++frame) {
            ASSERT_TRUE(Same(Run(backend, in), in)) << "frame " << frame;
            EXPECT_EQ(d3d11_test::RetiredUploadRings(), 0u) << "frame " << frame;
            EXPECT_LE(d3d11_test::LiveVulkanObjects(), live) << "frame " << frame;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lostAt).count();
        // Each of those frames says it went out unchanged, so a host can tell.
        EXPECT_EQ(LinesWith(log, "-> passthrough"), 48u);
        // New devices were tried at once and then at most once a second.
        const size_t attempts = LinesWith(log, "rebuilding the Direct3D device");
        EXPECT_GE(attempts, 1u);
        EXPECT_LE(double(attempts), 1.0 + seconds);
        EXPECT_EQ(LinesWith(log, "readback failed"), 0u);

        // The fault is over: after the back-off the next frame gets a new device and is rendered.
        d3d11_test::ClearVulkanFaults();
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        log.Clear();
        EXPECT_FALSE(Same(Run(backend, in), in)) << "rendered again";
        EXPECT_EQ(log.Count("[AIFaceMosaic] Direct3D device rebuilt\n"), 1u);
        // On a new Vulkan device: the lost one is never handed out again.
        EXPECT_GT(d3d11_test::VulkanDevicesMade(), vulkanDevices);
        EXPECT_FALSE(Same(Run(backend, in), in)) << "and on";
        backend.Uninitialize();
    }
    EXPECT_EQ(d3d11_test::LiveVulkanObjects(), baseline) << "every device's objects went with the effect";
}

// A sweep over the first frame of a new backend, where everything is made:
// each allocation, object creation, submission and map of that frame fails
// in its turn. The frame and the two after it must each be rendered or be
// the input, and the effect's Vulkan objects must all go with it. Rendered
// may mean through either transfer path in either direction: a conversion
// texture that could not be made sends its direction to the CPU.
TEST_P(FaultSweep, EachVulkanCallOfTheFirstFrameFailingInTurnGivesRenderedOrCopiedFrames) {
    // Holds the shared Vulkan device between the rounds, and renders the references.
    TestBackend reference;
    if (!reference.Initialize()) GTEST_SKIP() << "no Vulkan device or no compiler module";
    const Frame in = Input(64, 48);
    const Frame rendered = Run(reference, in);
    ASSERT_FALSE(Same(rendered, in));
    std::vector<Frame> renderings = {rendered};
    if (std::get<1>(GetParam()) == Path::Gpu) {
        TestBackend cpuUpload;
        ASSERT_TRUE(cpuUpload.Initialize());
        Run(cpuUpload, in);
        cpuUpload.DropGpuUpload();
        renderings.push_back(Run(cpuUpload, in));
        cpuUpload.DropGpuReadback();
        renderings.push_back(Run(cpuUpload, in));
        TestBackend cpuReadback;
        ASSERT_TRUE(cpuReadback.Initialize());
        Run(cpuReadback, in);
        cpuReadback.DropGpuReadback();
        renderings.push_back(Run(cpuReadback, in));
    }
    const auto renderedOrCopied = [&](const Frame& out) {
        return Same(out, in) || std::any_of(renderings.begin(), renderings.end(),
                                            [&](const Frame& r) { return Same(out, r); });
    };

    const auto calls = [&] {
        TestBackend counted;
        EXPECT_TRUE(counted.Initialize());
        d3d11_test::SetVulkanFaults({});
        EXPECT_TRUE(Same(Run(counted, in), rendered));
        const d3d11_test::VulkanCallCounts counts = d3d11_test::VulkanCallsCounted();
        d3d11_test::ClearVulkanFaults();
        return counts;
    }();
    ASSERT_GT(calls.creations, 0u);
    ASSERT_GT(calls.submits, 0u);

    const struct Kind {
        const char* name;
        uint64_t count;
        uint64_t d3d11_test::VulkanFaults::*first;
    } kinds[] = {
        {"allocation", calls.allocations, &d3d11_test::VulkanFaults::failAllocation},
        {"creation", calls.creations, &d3d11_test::VulkanFaults::failCreation},
        {"submit", calls.submits, &d3d11_test::VulkanFaults::failSubmit},
        {"map", calls.maps, &d3d11_test::VulkanFaults::failMap},
    };
    LogCapture quiet;  // the sweep's failure lines stay off the test output
    for (const Kind& kind : kinds)
        for (uint64_t n = 1; n <= kind.count; ++n) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n) + " of " + std::to_string(kind.count));
            const uint64_t baseline = d3d11_test::LiveVulkanObjects();
            {
                TestBackend backend;
                ASSERT_TRUE(backend.Initialize());
                d3d11_test::VulkanFaults faults;
                faults.*kind.first = n;
                d3d11_test::SetVulkanFaults(faults);
                const Frame hit = Run(backend, in);
                d3d11_test::ClearVulkanFaults();
                EXPECT_TRUE(renderedOrCopied(hit)) << "the frame the fault hit";
                for (int after = 1; after <= 2; ++after) {
                    const Frame out = Run(backend, in);
                    EXPECT_TRUE(renderedOrCopied(out)) << after << " frames after";
                }
                backend.Uninitialize();
            }
            EXPECT_EQ(d3d11_test::LiveVulkanObjects(), baseline) << "left behind";
            ASSERT_EQ(d3d11_test::ValidationMessageCount(), 0u);
        }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<const char*, Path>>& test) {
    return std::string(std::get<0>(test.param)) +
           (std::get<1>(test.param) == Path::Gpu ? "_gpu_transfer" : "_cpu_transfer");
}

INSTANTIATE_TEST_SUITE_P(Shipped, DeviceLoss,
                         ::testing::Combine(::testing::Values("mosaic", "oilpaint"),
                                            ::testing::Values(Path::Cpu, Path::Gpu)),
                         CaseName);
// The brush passes add their own objects on either path; the transfer
// textures are the GPU path's own, so the brush effect sweeps one path.
INSTANTIATE_TEST_SUITE_P(Shipped, FaultSweep,
                         ::testing::Values(std::tuple{"mosaic", Path::Cpu}, std::tuple{"mosaic", Path::Gpu},
                                           std::tuple{"oilpaint", Path::Cpu}),
                         CaseName);

}  // namespace
