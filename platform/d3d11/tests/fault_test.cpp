// Vulkan calls that fail under the layer, through its fault hooks: a lost
// device, a submission refused, an object or a larger upload ring that
// cannot be made. Every Direct3D call must come back with a result, nothing
// may be dereferenced that a failure left unmade, and nothing may pile up.
#include "d3d11_fixture.h"
#include "d3d11_test_hooks.h"
#include "platform/layer_log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace d3d11_testing {
namespace {

std::vector<std::string> layerLines;
void CaptureLayerLine(const char* line) { layerLines.emplace_back(line); }

size_t LinesWith(const std::string& text) {
    return static_cast<size_t>(std::count_if(layerLines.begin(), layerLines.end(),
                                             [&](const std::string& line) { return line.find(text) != line.npos; }));
}

class Faults : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        layerLines.clear();
        platform::SetLayerLogSink(&CaptureLayerLine);
    }
    void TearDown() override {
        d3d11_test::ClearVulkanFaults();
        platform::SetLayerLogSink(nullptr);
        D3D11Test::TearDown();
    }
};

// What a frame of the library does, at its size: upload the source, draw it
// into a target, copy that to staging and read it back.
class Scene {
public:
    Scene(ID3D11Device* device, ID3D11DeviceContext* context, UINT width, UINT height)
        : context_(context), width_(width), height_(height), source_(size_t{width} * height * 4) {
        for (size_t i = 0; i < source_.size(); ++i) source_[i] = uint8_t(i * 7 + i / 1024);
        D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture_.Put()), S_OK);
        EXPECT_EQ(device->CreateShaderResourceView(texture_.Get(), nullptr, srv_.Put()), S_OK);
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, target_.Put()), S_OK);
        EXPECT_EQ(device->CreateRenderTargetView(target_.Get(), nullptr, rtv_.Put()), S_OK);
        desc.BindFlags = 0;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, staging_.Put()), S_OK);
        const auto vs = CompileGlsl(kFullscreenVs, Stage::Vertex);
        const auto ps = CompileGlsl(kLoadPs, Stage::Pixel);
        EXPECT_EQ(device->CreateVertexShader(vs.data(), vs.size() * 4, nullptr, vs_.Put()), S_OK);
        EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size() * 4, nullptr, ps_.Put()), S_OK);
    }

    // The result of the readback's Map; on success the pixels must be the source's.
    HRESULT Frame() {
        context_->UpdateSubresource(texture_.Get(), 0, nullptr, source_.data(), width_ * 4, 0);
        const D3D11_VIEWPORT viewport{0.0f, 0.0f, float(width_), float(height_), 0.0f, 1.0f};
        context_->RSSetViewports(1, &viewport);
        ID3D11RenderTargetView* const targets[] = {rtv_.Get()};
        context_->OMSetRenderTargets(1, targets, nullptr);
        context_->VSSetShader(vs_.Get(), nullptr, 0);
        context_->PSSetShader(ps_.Get(), nullptr, 0);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ID3D11ShaderResourceView* const views[] = {srv_.Get()};
        context_->PSSetShaderResources(0, 1, views);
        context_->Draw(3, 0);
        ID3D11ShaderResourceView* const none[] = {nullptr};
        context_->PSSetShaderResources(0, 1, none);
        context_->CopyResource(staging_.Get(), target_.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        const HRESULT result = context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped);
        if (result != S_OK) {
            EXPECT_EQ(mapped.pData, nullptr);
            return result;
        }
        bool same = true;
        for (UINT row = 0; row < height_; ++row)
            same = same && std::memcmp(static_cast<const uint8_t*>(mapped.pData) + size_t{row} * mapped.RowPitch,
                                       source_.data() + size_t{row} * width_ * 4, width_ * 4) == 0;
        EXPECT_TRUE(same) << "a frame that maps must hold the whole frame";
        context_->Unmap(staging_.Get(), 0);
        return result;
    }

private:
    ID3D11DeviceContext* context_;
    UINT width_, height_;
    std::vector<uint8_t> source_;
    Com<ID3D11Texture2D> texture_, target_, staging_;
    Com<ID3D11ShaderResourceView> srv_;
    Com<ID3D11RenderTargetView> rtv_;
    Com<ID3D11VertexShader> vs_;
    Com<ID3D11PixelShader> ps_;
};

TEST_F(Faults, ALostDeviceFailsEveryLaterCallAndHoldsNothingForIt) {
    // 320 x 240 frames fill the first upload ring in 14 frames: while the
    // device is lost, nothing may be staged, kept or grown for work that
    // never runs.
    Scene scene(device.Get(), context.Get(), 320, 240);
    for (int frame = 1; frame <= 3; ++frame) ASSERT_EQ(scene.Frame(), S_OK) << frame;
    d3d11_test::SetVulkanFaults({.loseDeviceAtSubmit = 1});
    ASSERT_EQ(scene.Frame(), DXGI_ERROR_DEVICE_REMOVED);
    const uint64_t live = d3d11_test::LiveVulkanObjects();
    for (int frame = 5; frame <= 60; ++frame) {
        ASSERT_EQ(scene.Frame(), DXGI_ERROR_DEVICE_REMOVED) << frame;
        EXPECT_EQ(d3d11_test::RetiredUploadRings(), 0u) << frame;
        EXPECT_EQ(d3d11_test::LiveVulkanObjects(), live) << frame;
    }
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_REMOVED);
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
    Com<ID3D11Texture2D> refused;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, refused.Put()), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(refused.Get(), nullptr);

    // Said once, by name, with the reason Direct3D code reads.
    ASSERT_EQ(LinesWith("VK_ERROR_DEVICE_LOST"), 1u);
    EXPECT_EQ(LinesWith("GetDeviceRemovedReason: DXGI_ERROR_DEVICE_REMOVED 0x887A0005"), 1u);
    EXPECT_EQ(layerLines.size(), 1u) << layerLines.back();

    // The device stays removed when the fault is gone; a new one works, on a
    // Vulkan device of its own: the lost one is never handed out again.
    d3d11_test::ClearVulkanFaults();
    EXPECT_EQ(scene.Frame(), DXGI_ERROR_DEVICE_REMOVED);
    const uint64_t vulkanDevices = d3d11_test::VulkanDevicesMade();
    Com<ID3D11Device> fresh;
    Com<ID3D11DeviceContext> freshContext;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, fresh.Put(),
                                nullptr, freshContext.Put()),
              S_OK);
    EXPECT_EQ(fresh->GetDeviceRemovedReason(), S_OK);
    EXPECT_EQ(d3d11_test::VulkanDevicesMade(), vulkanDevices + 1);
    Scene again(fresh.Get(), freshContext.Get(), 320, 240);
    EXPECT_EQ(again.Frame(), S_OK);
}

TEST_F(Faults, EachKindOfFailureReachesTheNextReadback) {
    const struct Case {
        const char* name;
        d3d11_test::VulkanFaults faults;
        HRESULT failedMap;      // of the frame the fault hits
        HRESULT removedReason;  // S_OK: the next frame works again
        const char* logged;
    } cases[] = {
        // The draw's pipeline is the one object a frame of made objects creates.
        {"pipeline not made", {.failCreation = 1}, E_OUTOFMEMORY, S_OK, "Draw failed: VK_ERROR_OUT_OF_HOST_MEMORY"},
        {"submission refused", {.failSubmit = 1}, DXGI_ERROR_DEVICE_REMOVED, E_OUTOFMEMORY,
         "vkQueueSubmit returned VK_ERROR_OUT_OF_HOST_MEMORY"},
        {"device lost", {.loseDeviceAtSubmit = 1}, DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_REMOVED,
         "vkQueueSubmit returned VK_ERROR_DEVICE_LOST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Com<ID3D11Device> ownDevice;
        Com<ID3D11DeviceContext> ownContext;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    ownDevice.Put(), nullptr, ownContext.Put()),
                  S_OK);
        Scene scene(ownDevice.Get(), ownContext.Get(), 16, 8);
        layerLines.clear();
        d3d11_test::SetVulkanFaults(c.faults);
        EXPECT_EQ(scene.Frame(), c.failedMap);
        d3d11_test::ClearVulkanFaults();
        EXPECT_EQ(scene.Frame(), c.removedReason == S_OK ? S_OK : DXGI_ERROR_DEVICE_REMOVED);
        EXPECT_EQ(ownDevice->GetDeviceRemovedReason(), c.removedReason);
        EXPECT_EQ(LinesWith(c.logged), 1u) << (layerLines.empty() ? "" : layerLines.front());
    }
}

TEST_F(Faults, AnUploadRingThatCannotGrowStaysAndOnlyItsCallsFail) {
    // 1024 x 1024 texels fill the first ring exactly: the next upload needs a
    // larger ring, whose memory cannot be mapped.
    const D3D11_TEXTURE2D_DESC bigDesc =
        TextureDesc(1024, 1024, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    Com<ID3D11Texture2D> big;
    ASSERT_EQ(device->CreateTexture2D(&bigDesc, nullptr, big.Put()), S_OK);
    const std::vector<uint8_t> bigData(size_t{1024} * 1024 * 4, 200);
    Scene scene(device.Get(), context.Get(), 16, 8);
    ASSERT_EQ(scene.Frame(), S_OK);
    const uint64_t live = d3d11_test::LiveVulkanObjects();

    d3d11_test::SetVulkanFaults({.failMap = 1, .failures = UINT64_MAX});
    context->UpdateSubresource(big.Get(), 0, nullptr, bigData.data(), 1024 * 4, 0);
    for (int frame = 0; frame < 40; ++frame) {
        context->UpdateSubresource(big.Get(), 0, nullptr, bigData.data(), 1024 * 4, 0);
        // The frame's own upload finds the ring still full and fails as well.
        EXPECT_EQ(scene.Frame(), E_OUTOFMEMORY) << frame;
        EXPECT_EQ(d3d11_test::RetiredUploadRings(), 0u);
        EXPECT_EQ(d3d11_test::LiveVulkanObjects(), live) << "a ring half made is a ring leaked";
        context->UpdateSubresource(big.Get(), 0, nullptr, bigData.data(), 1024 * 4, 0);
    }
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
    EXPECT_GE(LinesWith("UpdateSubresource failed: VK_ERROR_MEMORY_MAP_FAILED (E_OUTOFMEMORY 0x8007000E)"), 40u);

    // Once memory maps again the ring grows, and its retired predecessor
    // goes with the submission that used it.
    d3d11_test::ClearVulkanFaults();
    context->UpdateSubresource(big.Get(), 0, nullptr, bigData.data(), 1024 * 4, 0);
    context->UpdateSubresource(big.Get(), 0, nullptr, bigData.data(), 1024 * 4, 0);
    EXPECT_EQ(d3d11_test::RetiredUploadRings(), 1u);
    EXPECT_EQ(scene.Frame(), S_OK);
    EXPECT_EQ(d3d11_test::RetiredUploadRings(), 0u);
}

}  // namespace
}  // namespace d3d11_testing
