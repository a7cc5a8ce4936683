// Device creation: WARP is the CPU Vulkan device, HARDWARE any other, and
// the test hook lets the CPU device stand in for hardware.
#include "d3d11_fixture.h"
#include "d3d11_test_hooks.h"

#include <vulkan/vulkan.h>

#include <cstring>
#include <thread>

namespace d3d11_testing {
namespace {

// Which kinds of Vulkan physical device the machine offers: cpu for the CPU type, other for any
// other type.
struct PhysicalDevices {
    bool cpu = false;
    bool other = false;
};

// Asks Vulkan directly which kinds of device this machine has.
PhysicalDevices ProbeDevices() {
    PhysicalDevices found;
    // A bare instance with no layers, extensions or application info is enough to list devices.
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    VkInstance instance = VK_NULL_HANDLE;
    // Without an instance both flags stay false, so every test that needs the CPU device skips.
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return found;
    uint32_t count = 0;
    // The usual two calls: first the count, then the handles.
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> all(count);
    vkEnumeratePhysicalDevices(instance, &count, all.data());
    for (VkPhysicalDevice physical : all) {
        VkPhysicalDeviceProperties properties{};
        // Integrated, discrete, virtual and other types all set other.
        vkGetPhysicalDeviceProperties(physical, &properties);
        (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? found.cpu : found.other) = true;
    }
    vkDestroyInstance(instance, nullptr);
    return found;
}

// The adapter is left to the library by passing null; level may be null when the caller does not
// need it.
HRESULT Create(D3D_DRIVER_TYPE type, Com<ID3D11Device>& device, Com<ID3D11DeviceContext>& context,
               D3D_FEATURE_LEVEL* level, const std::vector<D3D_FEATURE_LEVEL>& levels) {
    return D3D11CreateDevice(nullptr, type, nullptr, 0, levels.data(), static_cast<UINT>(levels.size()),
                             D3D11_SDK_VERSION, device.Put(), level, context.Put());
}

// Levels are tried in order, so a device supporting 11_0 reports that level, as the first test
// checks.
const std::vector<D3D_FEATURE_LEVEL> kLibraryLevels = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                       D3D_FEATURE_LEVEL_10_0};

class DeviceCreation : public ::testing::Test {
protected:
    // The hook is process-wide, so it is turned off after every test whether or not the test set
    // it.
    void TearDown() override {
        d3d11_test::SetCpuDeviceCountsAsHardware(false);
        EXPECT_EQ(d3d11_test::ValidationMessageCount(), 0u);
    }
    // Probed afresh for each test with its own temporary instance.
    PhysicalDevices devices = ProbeDevices();
};

TEST_F(DeviceCreation, WarpIsTheCpuDeviceWithTheFirstRequestedLevel) {
    if (!devices.cpu) GTEST_SKIP() << "no CPU Vulkan device";
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(Create(D3D_DRIVER_TYPE_WARP, device, context, &level, kLibraryLevels), S_OK);
    EXPECT_NE(device.Get(), nullptr);
    EXPECT_NE(context.Get(), nullptr);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
}

// Not skipped: without a non-CPU device the request must fail with a negative HRESULT and leave
// both outputs null.
TEST_F(DeviceCreation, HardwareNeedsANonCpuDevice) {
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    const HRESULT hr = Create(D3D_DRIVER_TYPE_HARDWARE, device, context, &level, kLibraryLevels);
    if (devices.other) {
        EXPECT_EQ(hr, S_OK);
        return;
    }
    EXPECT_LT(hr, 0);
    EXPECT_EQ(device.Get(), nullptr);
    EXPECT_EQ(context.Get(), nullptr);
}

TEST_F(DeviceCreation, HookLetsTheCpuDeviceCountAsHardware) {
    if (!devices.cpu) GTEST_SKIP() << "no CPU Vulkan device";
    d3d11_test::SetCpuDeviceCountsAsHardware(true);
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    // Only 10_1 is asked for, so that is the level reported.
    EXPECT_EQ(Create(D3D_DRIVER_TYPE_HARDWARE, device, context, &level, {D3D_FEATURE_LEVEL_10_1}), S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_1);
}

TEST_F(DeviceCreation, TwoDevicesWorkSideBySide) {
    if (!devices.cpu) GTEST_SKIP() << "no CPU Vulkan device";
    Com<ID3D11Device> first, second;
    Com<ID3D11DeviceContext> firstContext, secondContext;
    ASSERT_EQ(Create(D3D_DRIVER_TYPE_WARP, first, firstContext, nullptr, kLibraryLevels), S_OK);
    ASSERT_EQ(Create(D3D_DRIVER_TYPE_WARP, second, secondContext, nullptr, kLibraryLevels), S_OK);
    // The shared Vulkan device must outlive the first Direct3D device.
    first.Reset();
    firstContext.Reset();
    const FLOAT black[4] = {0, 0, 0, 1};
    D3D11_TEXTURE2D_DESC desc{
        4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(second->CreateTexture2D(&desc, nullptr, texture.Put()), S_OK);
    Com<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(second->CreateRenderTargetView(texture.Get(), nullptr, rtv.Put()), S_OK);
    secondContext->ClearRenderTargetView(rtv.Get(), black);
    // Flush submits the clear, so the shared device is used after the first Direct3D device has
    // gone.
    secondContext->Flush();
}

// A host makes its devices one after another, none alive in between, and
// asks in every way the library does: all share the one instance and the
// one device per adapter made first. A hardware request the machine cannot
// meet makes nothing either.
TEST_F(DeviceCreation, DevicesMadeAfterTheLastOneWentShareTheKeptInstanceAndDevice) {
    if (!devices.cpu) GTEST_SKIP() << "no CPU Vulkan device";
    {
        Com<ID3D11Device> first;
        Com<ID3D11DeviceContext> firstContext;
        ASSERT_EQ(Create(D3D_DRIVER_TYPE_WARP, first, firstContext, nullptr, kLibraryLevels), S_OK);
    }
    // Process-wide counters, read after the first device was released; exactly one instance is
    // expected because the instance stays once made.
    const uint64_t instances = d3d11_test::VulkanInstancesMade();
    const uint64_t vulkanDevices = d3d11_test::VulkanDevicesMade();
    EXPECT_EQ(instances, 1u);
    const struct Request {
        const char* name;
        D3D_DRIVER_TYPE type;
        bool cpuCountsAsHardware;
    } requests[] = {
        {"WARP", D3D_DRIVER_TYPE_WARP, false},
        {"hardware", D3D_DRIVER_TYPE_HARDWARE, false},
        {"hardware, the CPU device standing in", D3D_DRIVER_TYPE_HARDWARE, true},
        {"WARP again", D3D_DRIVER_TYPE_WARP, false},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        d3d11_test::SetCpuDeviceCountsAsHardware(request.cpuCountsAsHardware);
        Com<ID3D11Device> device;
        Com<ID3D11DeviceContext> context;
        // A WARP request can be met, the test having skipped otherwise; a hardware request only
        // with the hook on or a non-CPU device present.
        const bool possible = request.type == D3D_DRIVER_TYPE_WARP || request.cpuCountsAsHardware || devices.other;
        EXPECT_EQ(SUCCEEDED(Create(request.type, device, context, nullptr, kLibraryLevels)), possible);
        // No request, failed ones included, makes a second instance.
        EXPECT_EQ(d3d11_test::VulkanInstancesMade(), instances);
    }
    // A machine with a GPU makes its device once, at the first hardware request.
    EXPECT_LE(d3d11_test::VulkanDevicesMade(), vulkanDevices + (devices.other ? 1 : 0));
}

// Clears a target to a colour of its own and reads it back, many times.
bool ClearAndReadBackRepeatedly(uint8_t shade) {
    // Each call makes its own WARP device, a 16 by 8 R8 render target and a staging copy of it for
    // reading.
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    if (FAILED(Create(D3D_DRIVER_TYPE_WARP, device, context, nullptr, kLibraryLevels))) return false;
    D3D11_TEXTURE2D_DESC desc{16, 8, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET,
                              0,  0};
    Com<ID3D11Texture2D> texture, staging;
    Com<ID3D11RenderTargetView> rtv;
    device->CreateTexture2D(&desc, nullptr, texture.Put());
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    device->CreateTexture2D(&desc, nullptr, staging.Put());
    device->CreateRenderTargetView(texture.Get(), nullptr, rtv.Put());
    if (!texture.Get() || !staging.Get() || !rtv.Get()) return false;
    // R8 keeps only red; shade / 255 stored as UNORM gives shade back, so 17 reads back as 17.
    const float color[4] = {shade / 255.0f, 0, 0, 0};
    bool allRight = true;
    // Fifty clear, copy and map rounds; a wrong byte does not stop the loop, only a failed Map
    // does, and that returns without Unmap.
    for (int frame = 0; frame < 50; ++frame) {
        context->ClearRenderTargetView(rtv.Get(), color);
        context->CopyResource(staging.Get(), texture.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return false;
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 16; ++x)
                allRight &= static_cast<const uint8_t*>(mapped.pData)[y * mapped.RowPitch + x] == shade;
        context->Unmap(staging.Get(), 0);
    }
    return allRight;
}

TEST_F(DeviceCreation, DevicesOnSeparateThreadsWorkAtOnce) {
    if (!devices.cpu) GTEST_SKIP() << "no CPU Vulkan device";
    // Each thread writes only its own slot, and the slots are read after every join.
    bool results[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&results, i] { results[i] = ClearAndReadBackRepeatedly(static_cast<uint8_t>(40 * i + 17)); });
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(results[i]) << "thread " << i;
}

// Runs even without a CPU device: reference, null and software drivers must all fail and make no
// device.
TEST_F(DeviceCreation, UnsupportedDriverTypesFail) {
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_REFERENCE, D3D_DRIVER_TYPE_NULL, D3D_DRIVER_TYPE_SOFTWARE}) {
        Com<ID3D11Device> device;
        Com<ID3D11DeviceContext> context;
        EXPECT_LT(Create(type, device, context, nullptr, kLibraryLevels), 0) << type;
        EXPECT_EQ(device.Get(), nullptr);
    }
}

TEST_F(DeviceCreation, ObjectsMayOutliveTheirDevice) {
    if (!devices.cpu) GTEST_SKIP() << "no CPU Vulkan device";
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    ASSERT_EQ(Create(D3D_DRIVER_TYPE_WARP, device, context, nullptr, kLibraryLevels), S_OK);
    D3D11_TEXTURE2D_DESC desc{8,
                              8,
                              1,
                              1,
                              DXGI_FORMAT_R8_UNORM,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                              0,
                              0};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, texture.Put()), S_OK);
    Com<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(device->CreateRenderTargetView(texture.Get(), nullptr, rtv.Put()), S_OK);
    ID3D11RenderTargetView* views[] = {rtv.Get()};
    // Binding gives the context its own reference to the view.
    context->OMSetRenderTargets(1, views, nullptr);
    // The context still holds the view when both public references go.
    context.Reset();
    device.Reset();
    Com<ID3D11Device> owner;
    // The texture still reaches its device after the public references were released, and
    // GetDevice hands out a new reference to it.
    texture->GetDevice(owner.Put());
    EXPECT_NE(owner.Get(), nullptr);
    owner.Reset();
    rtv.Reset();
    texture.Reset();
}

}  // namespace
}  // namespace d3d11_testing
