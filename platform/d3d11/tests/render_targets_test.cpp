// Several render targets drawn at once: one draw writing a colour target
// and a float target, each with its own blend, write mask and format;
// binding and unbinding slots; the sets Direct3D does not bind.
#include "d3d11_fixture.h"
#include "d3d11_test_hooks.h"
#include "platform/layer_log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace d3d11_testing {
namespace {

std::vector<std::string> refusals;
void CaptureRefusal(const char* line) { refusals.emplace_back(line); }

// Slot 0 gets `color`, slot 1 gets `key` (its red channel for a one-channel
// target). A shader writes only the slots its draw binds: Vulkan warns of
// outputs with no target, and of targets left unwritten.
const char* const kTwoOutputsPs = R"(#version 450
layout(binding = 0) uniform Params { vec4 color; vec4 key; };
layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
void main() { out0 = color; out1 = key; }
)";
const char* const kSlot0Ps = R"(#version 450
layout(binding = 0) uniform Params { vec4 color; vec4 key; };
layout(location = 0) out vec4 out0;
void main() { out0 = color; }
)";
const char* const kSlot1Ps = R"(#version 450
layout(binding = 0) uniform Params { vec4 color; vec4 key; };
layout(location = 1) out vec4 out1;
void main() { out1 = key; }
)";

Rgba8 ToRgba8(const float c[4]) { return {UnormByte(c[0]), UnormByte(c[1]), UnormByte(c[2]), UnormByte(c[3])}; }

D3D11_RENDER_TARGET_BLEND_DESC Opaque(UINT8 mask = D3D11_COLOR_WRITE_ENABLE_ALL) {
    D3D11_RENDER_TARGET_BLEND_DESC target{};
    target.SrcBlend = target.SrcBlendAlpha = D3D11_BLEND_ONE;
    target.DestBlend = target.DestBlendAlpha = D3D11_BLEND_ZERO;
    target.BlendOp = target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask = mask;
    return target;
}

D3D11_RENDER_TARGET_BLEND_DESC Max(UINT8 mask = D3D11_COLOR_WRITE_ENABLE_ALL) {
    D3D11_RENDER_TARGET_BLEND_DESC target = Opaque(mask);
    target.BlendEnable = TRUE;
    target.DestBlend = target.DestBlendAlpha = D3D11_BLEND_ONE;
    target.BlendOp = target.BlendOpAlpha = D3D11_BLEND_OP_MAX;
    return target;
}

class RenderTargets : public D3D11Test {
protected:
    static constexpr UINT kWidth = 6;
    static constexpr UINT kHeight = 4;
    static constexpr float kColorClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    static constexpr float kKeyClear = 5.0f;

    void SetUp() override {
        D3D11Test::SetUp();
        if (IsSkipped()) return;
        const UINT bind = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        color = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, bind);
        colorRtv = MakeRtv(color.Get());
        key = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R32_FLOAT, bind);
        keyRtv = MakeRtv(key.Get());
        fullscreen = MakeVs(kFullscreenVs);
        twoOutputs = MakePs(kTwoOutputsPs);
        slot0 = MakePs(kSlot0Ps);
        slot1 = MakePs(kSlot1Ps);
        params = MakeConstantBuffer(nullptr, 32);
    }
    void TearDown() override {
        params.Reset();
        slot1.Reset();
        slot0.Reset();
        twoOutputs.Reset();
        fullscreen.Reset();
        keyRtv.Reset();
        key.Reset();
        colorRtv.Reset();
        color.Reset();
        D3D11Test::TearDown();
    }

    void ClearBoth() {
        context->ClearRenderTargetView(colorRtv.Get(), kColorClear);
        const float keyClear[4] = {kKeyClear, 0.0f, 0.0f, 0.0f};
        context->ClearRenderTargetView(keyRtv.Get(), keyClear);
    }
    // Binds the views from slot 0 on, with a viewport over kWidth x kHeight,
    // and the shader that writes the slots bound.
    void Bind(const std::vector<ID3D11RenderTargetView*>& views) {
        const bool first = !views.empty() && views[0];
        const bool second = views.size() > 1 && views[1];
        ID3D11PixelShader* ps = first && second ? twoOutputs.Get() : second ? slot1.Get() : slot0.Get();
        BindForDraw(colorRtv.Get(), kWidth, kHeight, fullscreen.Get(), ps);
        context->OMSetRenderTargets(UINT(views.size()), views.data(), nullptr);
        ID3D11Buffer* buffers[] = {params.Get()};
        context->PSSetConstantBuffers(0, 1, buffers);
    }
    // A fullscreen draw writing `rgba` to slot 0 and `value` to slot 1.
    void DrawValues(const float rgba[4], float value) {
        float data[8] = {};
        std::copy(rgba, rgba + 4, data);
        data[4] = value;
        context->UpdateSubresource(params.Get(), 0, nullptr, data, 0, 0);
        context->Draw(3, 0);
    }
    Com<ID3D11BlendState> MakeBlend(BOOL independent, D3D11_RENDER_TARGET_BLEND_DESC first,
                                    D3D11_RENDER_TARGET_BLEND_DESC second) {
        D3D11_BLEND_DESC desc{};
        desc.IndependentBlendEnable = independent;
        desc.RenderTarget[0] = first;
        desc.RenderTarget[1] = second;
        Com<ID3D11BlendState> state;
        EXPECT_EQ(device->CreateBlendState(&desc, state.Put()), S_OK);
        return state;
    }
    std::vector<Rgba8> Colors() { return ReadBackRgba8(color.Get()); }
    std::vector<float> Keys() {
        const auto bytes = ReadBack(key.Get(), 4);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }
    static std::vector<Rgba8> AllColors(Rgba8 value) { return std::vector<Rgba8>(kWidth * kHeight, value); }
    static std::vector<float> AllKeys(float value) { return std::vector<float>(kWidth * kHeight, value); }

    Com<ID3D11Texture2D> color;
    Com<ID3D11RenderTargetView> colorRtv;
    Com<ID3D11Texture2D> key;
    Com<ID3D11RenderTargetView> keyRtv;
    Com<ID3D11VertexShader> fullscreen;
    Com<ID3D11PixelShader> twoOutputs;
    Com<ID3D11PixelShader> slot0;
    Com<ID3D11PixelShader> slot1;
    Com<ID3D11Buffer> params;
};

// Two draws into both targets: the second's colour and key meet the first's
// by each target's own blend, or by target 0's where blends are not
// independent, write masks included.
TEST_F(RenderTargets, EachTargetBlendsByItsOwnState) {
    const float first[4] = {0.2f, 0.8f, 0.4f, 0.6f};
    const float second[4] = {0.6f, 0.4f, 0.0f, 1.0f};
    const float overwritten[4] = {0.6f, 0.4f, 0.0f, 1.0f};
    const float largest[4] = {0.6f, 0.8f, 0.4f, 1.0f};
    const float redAndAlpha[4] = {0.6f, 0.8f, 0.4f, 1.0f};   // green and blue kept from the first
    const float secondRedAlpha[4] = {0.6f, 0.0f, 0.0f, 1.0f};  // over the clear
    constexpr UINT8 kRedAlpha = D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_ALPHA;
    struct Case {
        const char* name;
        BOOL independent;
        D3D11_RENDER_TARGET_BLEND_DESC blend0, blend1;
        float firstKey, secondKey;
        const float* wantColor;
        float wantKey;
    };
    const Case cases[] = {
        {"colour replaced, key by maximum", TRUE, Opaque(), Max(), 100.0f, 70.0f, overwritten, 100.0f},
        {"key by maximum, larger second", TRUE, Opaque(), Max(), 70.0f, 16777215.0f, overwritten, 16777215.0f},
        {"colour by maximum, key replaced", TRUE, Max(), Opaque(), 100.0f, 70.0f, largest, 70.0f},
        {"not independent: target 0's maximum for both", FALSE, Max(), Opaque(0), 100.0f, 70.0f, largest, 100.0f},
        {"not independent: target 0's mask for both", FALSE, Opaque(kRedAlpha), Max(), 100.0f, 70.0f, redAndAlpha,
         70.0f},
        {"key not written", TRUE, Opaque(), Opaque(0), 100.0f, 70.0f, overwritten, 100.0f},
    };
    for (const Case& c : cases) {
        const auto blend = MakeBlend(c.independent, c.blend0, c.blend1);
        ClearBoth();
        Bind({colorRtv.Get(), keyRtv.Get()});
        context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
        DrawValues(first, c.firstKey);
        context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFF);
        DrawValues(second, c.secondKey);
        context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
        EXPECT_EQ(Colors(), AllColors(ToRgba8(c.wantColor))) << c.name;
        EXPECT_EQ(Keys(), AllKeys(c.wantKey)) << c.name;
    }
    // A mask on the first draw alone: what it does not write keeps the clear.
    const auto masked = MakeBlend(TRUE, Opaque(kRedAlpha), Opaque(0));
    ClearBoth();
    Bind({colorRtv.Get(), keyRtv.Get()});
    context->OMSetBlendState(masked.Get(), nullptr, 0xFFFFFFFF);
    DrawValues(second, 9.0f);
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    EXPECT_EQ(Colors(), AllColors(ToRgba8(secondRedAlpha)));
    EXPECT_EQ(Keys(), AllKeys(kKeyClear));
}

// Slots bound by one call stay until the next: fewer views unbind the rest,
// an empty slot 0 leaves slot 1 drawn alone, none at all draws nothing.
TEST_F(RenderTargets, BindingFewerViewsUnbindsTheRest) {
    const float drawn[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const float later[4] = {1.0f, 0.0f, 0.2f, 0.4f};
    struct Case {
        const char* name;
        std::vector<ID3D11RenderTargetView*> second;  // bound for the second draw
        const float* wantColor;
        float wantKey;
    };
    ID3D11RenderTargetView* const none = nullptr;
    const Case cases[] = {
        {"colour alone", {colorRtv.Get()}, later, 3.0f},
        {"colour alone, slot 1 named empty", {colorRtv.Get(), none}, later, 3.0f},
        {"key alone at slot 1", {none, keyRtv.Get()}, drawn, 4.0f},
        {"nothing", {}, drawn, 3.0f},
        {"both again", {colorRtv.Get(), keyRtv.Get()}, later, 4.0f},
    };
    for (const Case& c : cases) {
        ClearBoth();
        Bind({colorRtv.Get(), keyRtv.Get()});
        DrawValues(drawn, 3.0f);
        Bind(c.second);
        DrawValues(later, 4.0f);
        EXPECT_EQ(Colors(), AllColors(ToRgba8(c.wantColor))) << c.name;
        EXPECT_EQ(Keys(), AllKeys(c.wantKey)) << c.name;
    }
}

// A target bound for drawing is not read in the same draw: its view in a
// texture slot reads as unbound, whichever slot it is drawn through.
TEST_F(RenderTargets, ATargetInAnySlotIsNotReadWhileDrawn) {
    const char* const loadKeyPs = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(binding = 32) uniform texture2D t0;
layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
void main() { vec4 v = texelFetch(t0, ivec2(gl_FragCoord.xy), 0); out0 = vec4(0.2, 0.4, 0.6, 0.8); out1 = v + 1.0; }
)";
    auto ps = MakePs(loadKeyPs);
    auto srv = MakeSrv(key.Get());
    ClearBoth();
    Bind({colorRtv.Get(), keyRtv.Get()});
    context->PSSetShader(ps.Get(), nullptr, 0);
    ID3D11ShaderResourceView* views[] = {srv.Get()};
    context->PSSetShaderResources(0, 1, views);
    context->Draw(3, 0);
    EXPECT_EQ(Keys(), AllKeys(1.0f));  // read as zero, not as the clear
}

// Direct3D binds no set whose targets differ in size, that names one
// texture twice or that has more views than slots: the call says why, once
// a cause, and what was bound stays bound.
TEST_F(RenderTargets, SetsDirect3DCannotBindLeaveTheBindingAsItWas) {
    auto small = MakeTexture(kWidth - 1, kHeight, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_RENDER_TARGET);
    auto smallRtv = MakeRtv(small.Get());
    auto secondColorRtv = MakeRtv(color.Get());
    constexpr UINT kTooMany = D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT + 1;
    ID3D11RenderTargetView* const tooMany[kTooMany] = {colorRtv.Get()};
    struct Case {
        const char* says;
        std::vector<ID3D11RenderTargetView*> views;
    };
    const Case cases[] = {
        {"render targets of different sizes", {colorRtv.Get(), smallRtv.Get()}},
        {"render targets of different sizes", {nullptr, keyRtv.Get(), smallRtv.Get()}},
        {"one texture in two slots", {colorRtv.Get(), secondColorRtv.Get()}},
        {"more views than render-target slots", {tooMany, tooMany + kTooMany}},
    };
    const float drawn[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    refusals.clear();
    platform::SetLayerLogSink(&CaptureRefusal);
    for (const Case& c : cases) {
        ClearBoth();
        Bind({keyRtv.Get()});
        context->OMSetRenderTargets(UINT(c.views.size()), c.views.data(), nullptr);
        DrawValues(drawn, 7.0f);
        // Drawn through slot 0 as bound before: the key, not the colour.
        EXPECT_EQ(Keys(), AllKeys(0.2f)) << c.says;
        EXPECT_EQ(Colors(), AllColors(ToRgba8(kColorClear))) << c.says;
    }
    platform::SetLayerLogSink(nullptr);
    for (const char* says : {"render targets of different sizes", "one texture in two slots",
                             "more views than render-target slots"}) {
        const auto lines = std::count_if(refusals.begin(), refusals.end(), [&](const std::string& line) {
            return line.find(std::string("OMSetRenderTargets refused: ") + says) != std::string::npos;
        });
        EXPECT_EQ(lines, 1) << says;
    }
}

// Frames that switch between both targets and one make their framebuffers
// and pipelines once.
TEST_F(RenderTargets, SteadyFramesMakeNoVulkanObjectsOrPipelines) {
    const auto blend = MakeBlend(TRUE, Opaque(), Max());
    auto otherKey = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_RENDER_TARGET);
    auto otherKeyRtv = MakeRtv(otherKey.Get());
    const float drawn[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const auto frame = [&] {
        ClearBoth();
        Bind({colorRtv.Get()});
        DrawValues(drawn, 1.0f);
        Bind({colorRtv.Get(), keyRtv.Get()});
        context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFF);
        DrawValues(drawn, 6.0f);
        Bind({colorRtv.Get(), otherKeyRtv.Get()});
        DrawValues(drawn, 3.0f);
        context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
        context->Flush();
    };
    frame();
    const uint64_t objects = d3d11_test::VulkanObjectsCreated();
    const size_t pipelines = d3d11_test::PipelinesBuilt(device.Get());
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(d3d11_test::VulkanObjectsCreated(), objects);
    EXPECT_EQ(d3d11_test::PipelinesBuilt(device.Get()), pipelines);
    EXPECT_EQ(Keys(), AllKeys(6.0f));
}

// The framebuffer of a set goes with any of its views, once the work that
// drew through it is done: views made and dropped each round leave nothing.
TEST_F(RenderTargets, ASetGoesWithItsViews) {
    const float drawn[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const auto round = [&](bool dropColourView) {
        auto other = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_RENDER_TARGET);
        auto otherRtv = MakeRtv(other.Get());
        auto colourView = MakeRtv(color.Get());
        ID3D11RenderTargetView* first = dropColourView ? colourView.Get() : colorRtv.Get();
        Bind({first, otherRtv.Get()});
        DrawValues(drawn, 2.0f);
        // Released while still bound and drawn through: the context keeps them until the work is done.
        otherRtv.Reset();
        other.Reset();
        colourView.Reset();
        context->OMSetRenderTargets(0, nullptr, nullptr);
        context->Flush();
    };
    for (const bool dropColourView : {false, true}) {
        round(dropColourView);
        const uint64_t live = d3d11_test::LiveVulkanObjects();
        for (int i = 0; i < 4; ++i) round(dropColourView);
        EXPECT_EQ(d3d11_test::LiveVulkanObjects(), live) << (dropColourView ? "slot 0's view dropped" : "slot 1's");
    }
}

}  // namespace
}  // namespace d3d11_testing
