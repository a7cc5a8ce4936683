// Fullscreen passes and their state: texture loads and samples, clears,
// constant buffers, unbound slots, blend MAX and face culling, with the
// expected pixels computed here from the inputs.
#include "d3d11_fixture.h"
#include "d3d11_test_hooks.h"

#include <algorithm>
#include <cstring>

namespace d3d11_testing {
namespace {

// Samples t0 through s0 at the interpolated uv; tests bind the source view to pixel shader
// resource slot 0 and a point sampler to sampler slot 0 to feed it.
const char* const kSamplePs = R"(#version 450
layout(binding = 32) uniform texture2D t0;
layout(binding = 16) uniform sampler s0;
layout(location = 4) in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = texture(sampler2D(t0, s0), uv); }
)";

// b0 of the pixel stage.
const char* const kConstantPs = R"(#version 450
layout(binding = 0) uniform Params { vec4 value; };
layout(location = 0) out vec4 color;
void main() { color = value; }
)";

// Every expected pixel goes through this, so a float input and its expected byte are always
// converted the same way, channel by channel through UnormByte.
Rgba8 ToRgba8(const float c[4]) { return {UnormByte(c[0]), UnormByte(c[1]), UnormByte(c[2]), UnormByte(c[3])}; }

// Red depends only on the column and green only on the row, so a mirrored, flipped or shifted
// image cannot match. For example, pixel (2, 1) is r = 2*17+3 = 37, g = 1*29+5 = 34, b = (2^1)*7 =
// 21, a = 255-2 = 253. For the 7 x 5 size no channel wraps: red peaks at 105 and green at 121.
std::vector<Rgba8> Pattern(UINT width, UINT height) {
    // The element count is computed in size_t, so the width times height product is not formed in
    // UINT.
    std::vector<Rgba8> pixels(size_t{width} * height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            pixels[y * width + x] = {uint8_t(x * 17 + 3), uint8_t(y * 29 + 5), uint8_t((x ^ y) * 7), uint8_t(255 - x)};
    return pixels;
}

// Fixture for every test here: a shared 7 x 5 RGBA8 texture that can be both render target and
// shader resource, its render target view, and the fullscreen vertex shader. The constant-colour
// pixel shader and its buffer start empty and are made by PrepareConstantDraw on first use.
class Draw : public D3D11Test {
protected:
    static constexpr UINT kWidth = 7;
    static constexpr UINT kHeight = 5;

    void SetUp() override {
        D3D11Test::SetUp();
        // A skipped test gets no resources, so the test body must not run on a skipped fixture.
        if (IsSkipped()) return;
        target = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM,
                             D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        rtv = MakeRtv(target.Get());
        fullscreen = MakeVs(kFullscreenVs);
    }
    // Releases every object the fixture holds, including the lazily made constant shader and
    // buffer, before the base teardown runs.
    void TearDown() override {
        constantBuffer.Reset();
        constantPs.Reset();
        rtv.Reset();
        target.Reset();
        fullscreen.Reset();
        D3D11Test::TearDown();
    }
    void Clear(const float color[4]) { context->ClearRenderTargetView(rtv.Get(), color); }
    // 35 copies of value, in row-major order, to match what ReadBackRgba8 returns for the shared
    // target.
    std::vector<Rgba8> Filled(Rgba8 value) const { return std::vector<Rgba8>(kWidth * kHeight, value); }

    // The target cleared to kClearColor and bound for a draw of kDrawnColor
    // through the constant-colour pixel shader.
    static constexpr float kDrawnColor[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    static constexpr float kClearColor[4] = {0, 0, 0, 1};
    // The shader and buffer are made once and then reused by later loop iterations, so the buffer
    // always holds kDrawnColor's 16 bytes. Each call clears the shared target first, so every case
    // starts from opaque black whatever the previous case drew. It binds with the caller's vertex
    // shader and puts the buffer in pixel slot 0.
    void PrepareConstantDraw(ID3D11VertexShader* vs) {
        if (!constantPs.Get()) {
            constantPs = MakePs(kConstantPs);
            constantBuffer = MakeConstantBuffer(kDrawnColor, 16);
        }
        Clear(kClearColor);
        BindForDraw(rtv.Get(), kWidth, kHeight, vs, constantPs.Get());
        ID3D11Buffer* buffers[] = {constantBuffer.Get()};
        context->PSSetConstantBuffers(0, 1, buffers);
    }

    Com<ID3D11Texture2D> target;
    Com<ID3D11RenderTargetView> rtv;
    Com<ID3D11VertexShader> fullscreen;
    Com<ID3D11PixelShader> constantPs;
    Com<ID3D11Buffer> constantBuffer;
};

// The colours include the 0 and 1 endpoints and a fractional alpha. Each clear overwrites the
// whole target, so each iteration checks only its own colour.
TEST_F(Draw, ClearWritesTheColourToEveryPixel) {
    const float colors[][4] = {{0.2f, 0.4f, 0.6f, 0.8f}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1.0f, 0.0f, 0.5f, 0.25f}};
    for (const auto& color : colors) {
        Clear(color);
        EXPECT_EQ(ReadBackRgba8(target.Get()), Filled(ToRgba8(color)));
    }
}

// The values lie outside [0, 1] (-1.5, 1e6), so any clamping or conversion to unorm would show.
// They are compared exactly over all 3 x 2 = 6 pixels.
TEST_F(Draw, ClearOfAFloatTargetKeepsTheFloats) {
    auto texture = MakeTexture(3, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_RENDER_TARGET);
    auto view = MakeRtv(texture.Get());
    const float color[4] = {-1.5f, 0.125f, 1e6f, 3.0f};
    context->ClearRenderTargetView(view.Get(), color);
    const auto bytes = ReadBack(texture.Get(), 16);
    for (size_t pixel = 0; pixel < 6; ++pixel) {
        float read[4];
        // Each pixel is 16 bytes, four floats. memcpy reads them out of the byte vector without
        // relying on its alignment.
        std::memcpy(read, bytes.data() + pixel * 16, 16);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(read[c], color[c]);
    }
}

// Three vertices and no vertex buffer: the fullscreen shader builds one triangle covering the
// target. The loaded texels must come back unchanged, byte for byte.
TEST_F(Draw, LoadCopiesTheTextureExactly) {
    const auto source = Pattern(kWidth, kHeight);
    auto texture =
        MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, source.data(), kWidth * 4);
    auto srv = MakeSrv(texture.Get());
    auto ps = MakePs(kLoadPs);
    BindForDraw(rtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
    ID3D11ShaderResourceView* views[] = {srv.Get()};
    context->PSSetShaderResources(0, 1, views);
    context->Draw(3, 0);
    EXPECT_EQ(ReadBackRgba8(target.Get()), source);
}

// The same RGBA source is drawn into one-channel and two-channel targets. Only red, or red then
// green, may survive, packed per pixel in that order.
TEST_F(Draw, NarrowTargetsKeepTheirChannels) {
    struct Case {
        DXGI_FORMAT format;
        UINT channels;
    };
    const auto source = Pattern(kWidth, kHeight);
    auto texture =
        MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, source.data(), kWidth * 4);
    auto srv = MakeSrv(texture.Get());
    auto ps = MakePs(kLoadPs);
    // Each case makes its own target and view, while the source view and shader are shared across
    // cases.
    for (const Case c : {Case{DXGI_FORMAT_R8_UNORM, 1}, Case{DXGI_FORMAT_R8G8_UNORM, 2}}) {
        auto narrow = MakeTexture(kWidth, kHeight, c.format, D3D11_BIND_RENDER_TARGET);
        auto narrowRtv = MakeRtv(narrow.Get());
        BindForDraw(narrowRtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
        ID3D11ShaderResourceView* views[] = {srv.Get()};
        context->PSSetShaderResources(0, 1, views);
        context->Draw(3, 0);
        std::vector<uint8_t> expected;
        for (const Rgba8& p : source) {
            expected.push_back(p.r);
            if (c.channels == 2) expected.push_back(p.g);
        }
        // The second argument is the number of bytes per pixel: 1 for R8 and 2 for R8G8.
        EXPECT_EQ(ReadBack(narrow.Get(), c.channels), expected) << c.format;
    }
}

TEST_F(Draw, AlphaOnlyTexturesReadAsAlpha) {
    std::vector<uint8_t> alpha(kWidth * kHeight);
    // The cast wraps the larger values: texel 34 is 34*11+1 = 375, stored as 119.
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i * 11 + 1);
    auto texture = MakeTexture(kWidth, kHeight, DXGI_FORMAT_A8_UNORM, D3D11_BIND_SHADER_RESOURCE, alpha.data(), kWidth);
    auto srv = MakeSrv(texture.Get());
    auto ps = MakePs(kLoadPs);
    BindForDraw(rtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
    ID3D11ShaderResourceView* views[] = {srv.Get()};
    context->PSSetShaderResources(0, 1, views);
    context->Draw(3, 0);
    std::vector<Rgba8> expected;
    // A load from an alpha-only format yields zero colour channels and the texel in alpha.
    for (uint8_t a : alpha) expected.push_back({0, 0, 0, a});
    EXPECT_EQ(ReadBackRgba8(target.Get()), expected);
}

// A point sampler at texel centres maps each pixel to exactly one texel, so the sampled image must
// equal the source with no blending between neighbours.
TEST_F(Draw, SamplingAtTexelCentresKeepsOrientation) {
    const auto source = Pattern(kWidth, kHeight);
    auto texture =
        MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, source.data(), kWidth * 4);
    auto srv = MakeSrv(texture.Get());
    const auto sampler = MakePointSampler();
    auto ps = MakePs(kSamplePs);
    BindForDraw(rtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
    ID3D11ShaderResourceView* views[] = {srv.Get()};
    context->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {sampler.Get()};
    context->PSSetSamplers(0, 1, samplers);
    context->Draw(3, 0);
    // uv (0, 0) is the top-left texel: a wrong flip would mirror the rows.
    EXPECT_EQ(ReadBackRgba8(target.Get()), source);
}

TEST_F(Draw, VertexShaderColourReachesThePixels) {
    // Vertex indices 0, 1, 2 give p = (0,0), (2,0), (0,2), which map to the positions (-1,1),
    // (3,1), (-1,-3): one triangle covering the whole clip square. The colour is exact multiples
    // of 1/255, so the expected bytes are 51, 102, 153, 204.
    const char* vs = R"(#version 450
layout(location = 12) out vec4 color;
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    color = vec4(51.0, 102.0, 153.0, 204.0) / 255.0;
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
)";
    const char* ps = R"(#version 450
layout(location = 12) in vec4 color;
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)";
    // The colour output at location 12 of the vertex shader must meet input location 12 of the
    // pixel shader.
    auto vertex = MakeVs(vs);
    auto pixel = MakePs(ps);
    BindForDraw(rtv.Get(), kWidth, kHeight, vertex.Get(), pixel.Get());
    context->Draw(3, 0);
    EXPECT_EQ(ReadBackRgba8(target.Get()), Filled({51, 102, 153, 204}));
}

// Slot 0 is bound separately for the vertex and pixel stages and must not be shared. Per channel
// the result is base*scale + offset, in 255ths: r = 100*1+10 = 110, g = 60*2+20 = 140, b = 20*3+30
// = 90, a = 200*0.5+40 = 140.
TEST_F(Draw, ConstantBuffersReachEachStage) {
    const char* vs = R"(#version 450
layout(binding = 0) uniform VsParams { vec4 offset; };
layout(location = 12) out vec4 color;
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    color = offset;
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
)";
    const char* ps = R"(#version 450
layout(binding = 0) uniform PsParams { vec4 base; };
layout(binding = 1) uniform PsScale { vec4 scale; };
layout(location = 12) in vec4 color;
layout(location = 0) out vec4 outColor;
void main() { outColor = base * scale + color; }
)";
    const float vsOffset[4] = {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f};
    const float psBase[4] = {100 / 255.0f, 60 / 255.0f, 20 / 255.0f, 200 / 255.0f};
    const float psScale[4] = {1.0f, 2.0f, 3.0f, 0.5f};
    auto vsBuffer = MakeConstantBuffer(vsOffset, 16);
    // This buffer is created empty and filled by UpdateSubresource, while the other two get their
    // data at creation, so both ways of initialising are covered.
    auto baseBuffer = MakeConstantBuffer(nullptr, 16);
    auto scaleBuffer = MakeConstantBuffer(psScale, 16);
    context->UpdateSubresource(baseBuffer.Get(), 0, nullptr, psBase, 0, 0);
    auto vertex = MakeVs(vs);
    auto pixel = MakePs(ps);
    BindForDraw(rtv.Get(), kWidth, kHeight, vertex.Get(), pixel.Get());
    ID3D11Buffer* vsBuffers[] = {vsBuffer.Get()};
    ID3D11Buffer* psBuffers[] = {baseBuffer.Get(), scaleBuffer.Get()};
    context->VSSetConstantBuffers(0, 1, vsBuffers);
    context->PSSetConstantBuffers(0, 2, psBuffers);
    context->Draw(3, 0);
    float expected[4];
    for (int c = 0; c < 4; ++c) expected[c] = psBase[c] * psScale[c] + vsOffset[c];
    EXPECT_EQ(ReadBackRgba8(target.Get()), Filled(ToRgba8(expected)));
}

// No PSSetConstantBuffers call comes before the second draw, so the slot 0 binding from the first
// draw must still be in effect after BindForDraw.
TEST_F(Draw, ConstantBufferUpdatesBetweenDrawsApplyInOrder) {
    // Two draws in one submission, each into its own target, with the same
    // buffer rewritten in between: each must see its own values.
    auto ps = MakePs(kConstantPs);
    auto buffer = MakeConstantBuffer(nullptr, 16);
    auto second = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto secondRtv = MakeRtv(second.Get());
    const float first[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const float next[4] = {1.0f, 0.0f, 0.2f, 0.4f};
    ID3D11Buffer* buffers[] = {buffer.Get()};
    context->UpdateSubresource(buffer.Get(), 0, nullptr, first, 0, 0);
    BindForDraw(rtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
    context->PSSetConstantBuffers(0, 1, buffers);
    context->Draw(3, 0);
    context->UpdateSubresource(buffer.Get(), 0, nullptr, next, 0, 0);
    BindForDraw(secondRtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
    context->Draw(3, 0);
    EXPECT_EQ(ReadBackRgba8(target.Get()), Filled(ToRgba8(first)));
    EXPECT_EQ(ReadBackRgba8(second.Get()), Filled(ToRgba8(next)));
}

// t3 and b1 are never bound, so both must read zero and their sum writes (0,0,0,0). The clear to
// white makes a draw that wrote nothing fail as well.
TEST_F(Draw, UnboundSlotsReadZero) {
    const char* ps = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(binding = 35) uniform texture2D t3;
layout(binding = 1) uniform Unbound { vec4 value; };
layout(location = 0) out vec4 color;
void main() { color = texelFetch(t3, ivec2(gl_FragCoord.xy), 0) + value; }
)";
    const float white[4] = {1, 1, 1, 1};
    Clear(white);
    auto pixel = MakePs(ps);
    BindForDraw(rtv.Get(), kWidth, kHeight, fullscreen.Get(), pixel.Get());
    context->Draw(3, 0);
    EXPECT_EQ(ReadBackRgba8(target.Get()), Filled({0, 0, 0, 0}));
}

// A 3 x 3 texture is loaded across the 7 x 5 target. Loads past its edge must return zero, so only
// the top-left 3 x 3 block holds source texels; pixel (4, 1), for example, must be 0.
TEST_F(Draw, LoadsOutsideTheTextureReadZero) {
    const UINT small = 3;
    const auto source = Pattern(small, small);
    auto texture =
        MakeTexture(small, small, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, source.data(), small * 4);
    auto srv = MakeSrv(texture.Get());
    auto ps = MakePs(kLoadPs);
    BindForDraw(rtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
    ID3D11ShaderResourceView* views[] = {srv.Get()};
    context->PSSetShaderResources(0, 1, views);
    context->Draw(3, 0);
    std::vector<Rgba8> expected = Filled({0, 0, 0, 0});
    for (UINT y = 0; y < small; ++y)
        for (UINT x = 0; x < small; ++x) expected[y * kWidth + x] = source[y * small + x];
    EXPECT_EQ(ReadBackRgba8(target.Get()), expected);
}

// With MAX the ONE factors do not change the result, since Direct3D's MAX operation ignores blend
// factors. Each case first writes c.first with blending off, then draws c.second under MAX. For
// the first case that gives (max(0.2,0.6), max(0.8,0.4), 0, max(1,0.2)) = (0.6, 0.8, 0, 1).
TEST_F(Draw, BlendMaxKeepsTheLargerValuePerChannel) {
    D3D11_BLEND_DESC desc{};
    auto& rt = desc.RenderTarget[0];
    rt.BlendEnable = TRUE;
    rt.SrcBlend = rt.DestBlend = rt.SrcBlendAlpha = rt.DestBlendAlpha = D3D11_BLEND_ONE;
    rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_MAX;
    rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    Com<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(&desc, blend.Put()), S_OK);
    auto ps = MakePs(kConstantPs);
    auto buffer = MakeConstantBuffer(nullptr, 16);
    ID3D11Buffer* buffers[] = {buffer.Get()};
    struct Case {
        float first[4];
        float second[4];
    };
    const Case cases[] = {
        {{0.2f, 0.8f, 0.0f, 1.0f}, {0.6f, 0.4f, 0.0f, 0.2f}},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.2f, 0.4f, 0.6f}},
        {{1.0f, 1.0f, 1.0f, 1.0f}, {0.2f, 0.2f, 0.2f, 0.2f}},
    };
    for (const Case& c : cases) {
        BindForDraw(rtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
        context->PSSetConstantBuffers(0, 1, buffers);
        // With blending off, the first draw overwrites whatever the previous case left, including
        // the previous case's MAX result.
        context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
        context->UpdateSubresource(buffer.Get(), 0, nullptr, c.first, 0, 0);
        context->Draw(3, 0);
        const float zero[4] = {0, 0, 0, 0};
        context->OMSetBlendState(blend.Get(), zero, 0xFFFFFFFF);
        context->UpdateSubresource(buffer.Get(), 0, nullptr, c.second, 0, 0);
        context->Draw(3, 0);
        // Restores the default blend state so it does not carry into the next case or the
        // fixture's later use.
        context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
        float expected[4];
        for (int i = 0; i < 4; ++i) expected[i] = std::max(c.first[i], c.second[i]);
        EXPECT_EQ(ReadBackRgba8(target.Get()), Filled(ToRgba8(expected)));
    }
}

// A triangle covering the whole target, clockwise or counter-clockwise as
// seen on the target (y down), as Direct3D judges the winding.
std::string CoverVs(bool clockwise) {
    // With y down on the target, (-1,1) is the top-left, (3,1) lies to the right and (-1,-3) lies
    // below. Top-left, then right, then down is clockwise; the other list reverses it.
    const char* order = clockwise ? "vec2(-1, 1), vec2(3, 1), vec2(-1, -3)" : "vec2(-1, 1), vec2(-1, -3), vec2(3, 1)";
    return std::string("#version 450\nconst vec2 corners[3] = vec2[3](") + order +
           ");\nvoid main() { gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0); }\n";
}

// Direct3D's default rasterizer state culls back faces and treats clockwise as front. A clockwise
// triangle is therefore drawn and a counter-clockwise one culled until a state changes either
// setting.
TEST_F(Draw, DefaultRasterizerCullsBackFacesUntilAStateIsSet) {
    struct Case {
        const char* name;
        bool clockwise;
        bool setState;
        D3D11_CULL_MODE cull;
        BOOL frontCounterClockwise;
        bool drawn;
    };
    const Case cases[] = {
        {"default, clockwise", true, false, D3D11_CULL_BACK, FALSE, true},
        {"default, counter-clockwise", false, false, D3D11_CULL_BACK, FALSE, false},
        {"cull none, counter-clockwise", false, true, D3D11_CULL_NONE, FALSE, true},
        {"cull front, clockwise", true, true, D3D11_CULL_FRONT, FALSE, false},
        {"cull back, front counter-clockwise", false, true, D3D11_CULL_BACK, TRUE, true},
    };
    for (const Case& c : cases) {
        Com<ID3D11RasterizerState> state;
        // The fields in order are fill, cull, front counter-clockwise, three depth-bias values,
        // depth clip on, scissor, multisample and antialiased lines off.
        D3D11_RASTERIZER_DESC desc{
            D3D11_FILL_SOLID, c.cull, c.frontCounterClockwise, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
        if (c.setState) {
            ASSERT_EQ(device->CreateRasterizerState(&desc, state.Put()), S_OK);
        }
        auto vs = MakeVs(CoverVs(c.clockwise));
        PrepareConstantDraw(vs.Get());
        // When setState is false, state is still empty and this binds the default state.
        context->RSSetState(state.Get());
        context->Draw(3, 0);
        // Each case ends back on the default state, so the next case's default cases really test
        // the default.
        context->RSSetState(nullptr);
        EXPECT_EQ(ReadBackRgba8(target.Get()), Filled(ToRgba8(c.drawn ? kDrawnColor : kClearColor))) << c.name;
    }
}

// The scissor rectangle clips draws only while the rasterizer state enables
// it; rectangles reaching past the target are cut to it, and an enabled
// scissor with no rectangle set draws nothing.
TEST_F(Draw, ScissorClipsOnlyWhenTheStateEnablesIt) {
    // drawn gives the pixels that must hold kDrawnColor; every other pixel keeps the clear colour.
    struct Case {
        const char* name;
        BOOL enable;
        bool setRect;
        D3D11_RECT rect;
        D3D11_RECT drawn;  // what the draw must cover, half-open
    };
    constexpr LONG w = LONG(kWidth), h = LONG(kHeight);
    const Case cases[] = {
        {"inside", TRUE, true, {2, 1, 5, 3}, {2, 1, 5, 3}},
        {"disabled", FALSE, true, {2, 1, 5, 3}, {0, 0, w, h}},
        {"past the target", TRUE, true, {-4, 3, 100, 100}, {0, 3, w, h}},
        {"inverted", TRUE, true, {5, 3, 2, 1}, {0, 0, 0, 0}},
        {"none set", TRUE, false, {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Com<ID3D11RasterizerState> state;
        const D3D11_RASTERIZER_DESC desc{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, c.enable, FALSE,
                                         FALSE};
        ASSERT_EQ(device->CreateRasterizerState(&desc, state.Put()), S_OK);
        PrepareConstantDraw(fullscreen.Get());
        // Passing no rectangles replaces the rectangle the previous case set, so the "none set"
        // case really has none.
        context->RSSetScissorRects(c.setRect ? 1 : 0, c.setRect ? &c.rect : nullptr);
        context->RSSetState(state.Get());
        context->Draw(3, 0);
        context->RSSetState(nullptr);
        std::vector<Rgba8> want = Filled(ToRgba8(kClearColor));
        // For "past the target", drawn is {0, 3, 7, 5}: rows 3 and 4 across all 7 columns, 14
        // pixels.
        for (LONG y = c.drawn.top; y < c.drawn.bottom; ++y)
            for (LONG x = c.drawn.left; x < c.drawn.right; ++x) want[size_t(y) * kWidth + size_t(x)] = ToRgba8(kDrawnColor);
        EXPECT_EQ(ReadBackRgba8(target.Get()), want) << c.name;
    }
}

// A frame uploads, draws, unbinds the source view, copies the target to staging and maps it. After
// a warm-up frame, 20 more frames must create no Vulkan objects and build no pipelines.
TEST_F(Draw, SteadyFramesMakeNoVulkanObjectsOrPipelines) {
    const auto source = Pattern(kWidth, kHeight);
    auto texture = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    auto srv = MakeSrv(texture.Get());
    auto staging = MakeStaging(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM);
    auto ps = MakePs(kLoadPs);
    const auto frame = [&] {
        context->UpdateSubresource(texture.Get(), 0, nullptr, source.data(), kWidth * 4, 0);
        BindForDraw(rtv.Get(), kWidth, kHeight, fullscreen.Get(), ps.Get());
        ID3D11ShaderResourceView* views[] = {srv.Get()};
        context->PSSetShaderResources(0, 1, views);
        context->Draw(3, 0);
        ID3D11ShaderResourceView* none[] = {nullptr};
        context->PSSetShaderResources(0, 1, none);
        context->CopyResource(staging.Get(), target.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        context->Unmap(staging.Get(), 0);
    };
    // The counts are taken after one frame, so objects made on first use are not counted against
    // the steady frames.
    frame();
    const uint64_t objects = d3d11_test::VulkanObjectsCreated();
    const size_t pipelines = d3d11_test::PipelinesBuilt(device.Get());
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(d3d11_test::VulkanObjectsCreated(), objects);
    EXPECT_EQ(d3d11_test::PipelinesBuilt(device.Get()), pipelines);
}

}  // namespace
}  // namespace d3d11_testing
