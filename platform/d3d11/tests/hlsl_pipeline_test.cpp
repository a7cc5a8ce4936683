// HLSL compiled by the project's compiler module, drawn by the layer: the
// shapes of shader the library uses (fullscreen pass, one-channel and
// two-channel outputs, the mask pass with vertex input, a vertex-stage
// constant buffer and blend MAX).
#include "d3d11_fixture.h"
#include "d3dcompiler.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace d3d11_testing {
namespace {

// Vertex ids 0, 1 and 2 give clip positions (-1,1), (-1,-3) and (3,1), a triangle that covers the
// whole [-1,1] square. The uv values come out as (0,0), (0,2) and (2,0). So uv runs 0..1 across
// the visible square with v = 0 at the top row, which makes a sample at a pixel centre land on
// that same texel.
const char* const kFullscreenVs = R"(
struct VSOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD0; };
VSOut VSMain(uint id : SV_VertexID) {
    VSOut o;
    float x = (id == 2) ? 3.0 : -1.0;
    float y = (id == 1) ? -3.0 : 1.0;
    o.pos = float4(x, y, 0.0, 1.0);
    o.uv = float2((x + 1.0) * 0.5, 1.0 - (y + 1.0) * 0.5);
    return o;
}
)";

// Runs D3DCompile with no macros, no include handler and no flags. On success it copies the blob
// into a byte vector. On failure it records a non-fatal test failure with the compiler's message
// (or "no message") and returns an empty vector, so the Create call that follows gets empty
// bytecode. Both blobs are released on every path.
std::vector<uint8_t> Compile(const char* source, const char* entry, const char* target) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr =
        D3DCompile(source, std::strlen(source), "test.hlsl", nullptr, nullptr, entry, target, 0, 0, &code, &errors);
    std::vector<uint8_t> bytes;
    if (SUCCEEDED(hr) && code) {
        const auto* data = static_cast<const uint8_t*>(code->GetBufferPointer());
        bytes.assign(data, data + code->GetBufferSize());
    } else {
        ADD_FAILURE() << "compile failed: "
                      << (errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                               errors->GetBufferSize())
                                 : std::string("no message"));
    }
    if (code) code->Release();
    if (errors) errors->Release();
    return bytes;
}

class HlslPipeline : public D3D11Test {
protected:
    // Nine columns split into three thirds of three, which the mask test's column ranges rely on.
    static constexpr UINT kWidth = 9;
    static constexpr UINT kHeight = 6;

    // The fullscreen triangle above winds counter-clockwise on the target;
    // like the library, draw with culling off.
    void SetUp() override {
        D3D11Test::SetUp();
        // Stops here when the base fixture has skipped, since no device exists to make a state
        // with.
        if (IsSkipped()) return;
        // In field order: solid fill, no culling, clockwise front faces, zero depth bias, clamp
        // and slope, depth clip on, and scissor, multisample and line antialiasing off.
        D3D11_RASTERIZER_DESC desc{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
        Com<ID3D11RasterizerState> state;
        ASSERT_EQ(device->CreateRasterizerState(&desc, state.Put()), S_OK);
        context->RSSetState(state.Get());
    }

    // Compiles entry VSMain for vs_5_0. The optional out-parameter returns the bytecode, which
    // CreateInputLayout needs to match the shader's input signature. EXPECT rather than ASSERT
    // lets the test go on with a null shader.
    Com<ID3D11VertexShader> Vs(const char* source, std::vector<uint8_t>* bytecode = nullptr) {
        auto bytes = Compile(source, "VSMain", "vs_5_0");
        Com<ID3D11VertexShader> shader;
        EXPECT_EQ(device->CreateVertexShader(bytes.data(), bytes.size(), nullptr, shader.Put()), S_OK);
        if (bytecode) *bytecode = bytes;
        return shader;
    }
    Com<ID3D11PixelShader> Ps(const char* source) {
        auto bytes = Compile(source, "PSMain", "ps_5_0");
        Com<ID3D11PixelShader> shader;
        EXPECT_EQ(device->CreatePixelShader(bytes.data(), bytes.size(), nullptr, shader.Put()), S_OK);
        return shader;
    }
    // Pixel (x,y) is (25x+1, 40y+2, xy+3, 200). At most x = 8 and y = 5, which gives 201, 202 and
    // 43, so no channel wraps. For example, (2,3) gives (51, 122, 9, 200). Alpha is 200, not 255,
    // so a pass that wrote opaque alpha would not match.
    std::vector<Rgba8> Source() const {
        std::vector<Rgba8> pixels(kWidth * kHeight);
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x)
                pixels[y * kWidth + x] = {uint8_t(x * 25 + 1), uint8_t(y * 40 + 2), uint8_t(x * y + 3), 200};
        return pixels;
    }
};

// A point sample at each pixel centre returns that texel unchanged, so the target must equal the
// source byte for byte.
TEST_F(HlslPipeline, SampledFullscreenPassCopiesTheFrame) {
    const char* ps = R"(
Texture2D gSource : register(t0);
SamplerState gPoint : register(s0);
float4 PSMain(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET { return gSource.Sample(gPoint, uv); }
)";
    const auto source = Source();
    auto input =
        MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, source.data(), kWidth * 4);
    auto srv = MakeSrv(input.Get());
    auto output = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto rtv = MakeRtv(output.Get());
    const auto sampler = MakePointSampler();
    auto vs = Vs(kFullscreenVs);
    auto pixel = Ps(ps);
    BindForDraw(rtv.Get(), kWidth, kHeight, vs.Get(), pixel.Get());
    ID3D11ShaderResourceView* views[] = {srv.Get()};
    context->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {sampler.Get()};
    context->PSSetSamplers(0, 1, samplers);
    // No vertex buffer or input layout is bound, because the vertex shader builds positions from
    // SV_VertexID alone.
    context->Draw(3, 0);
    EXPECT_EQ(ReadBackRgba8(output.Get()), source);
}

// Both shaders Load the texel at int2(pos.xy). Pixel centres sit at x+0.5, which truncates to x,
// so each pixel reads its own texel. Luma writes green to R8, and pair writes blue then red to
// R8G8. At (2,3) that is 122, and then 9 followed by 51.
TEST_F(HlslPipeline, OneAndTwoChannelOutputsFillNarrowTargets) {
    const char* luma = R"(
Texture2D<float4> tex : register(t0);
float PSMain(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    return tex.Load(int3(int2(pos.xy), 0)).g;
}
)";
    const char* pair = R"(
Texture2D<float4> tex : register(t0);
float2 PSMain(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    return tex.Load(int3(int2(pos.xy), 0)).br;
}
)";
    const auto source = Source();
    auto input =
        MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, source.data(), kWidth * 4);
    auto srv = MakeSrv(input.Get());
    auto vs = Vs(kFullscreenVs);
    struct Case {
        const char* shader;
        DXGI_FORMAT format;
        UINT channels;
    };
    // Each case makes its own output target, while the input view and vertex shader are shared.
    for (const Case c : {Case{luma, DXGI_FORMAT_R8_UNORM, 1}, Case{pair, DXGI_FORMAT_R8G8_UNORM, 2}}) {
        auto output = MakeTexture(kWidth, kHeight, c.format, D3D11_BIND_RENDER_TARGET);
        auto rtv = MakeRtv(output.Get());
        auto pixel = Ps(c.shader);
        BindForDraw(rtv.Get(), kWidth, kHeight, vs.Get(), pixel.Get());
        ID3D11ShaderResourceView* views[] = {srv.Get()};
        context->PSSetShaderResources(0, 1, views);
        context->Draw(3, 0);
        std::vector<uint8_t> expected;
        for (const Rgba8& p : source) {
            if (c.channels == 1) {
                expected.push_back(p.g);
            } else {
                expected.push_back(p.b);
                expected.push_back(p.r);
            }
        }
        // ReadBack takes the byte count per pixel. The format is streamed only to label a failure.
        EXPECT_EQ(ReadBack(output.Get(), c.channels), expected) << c.format;
    }
}

TEST_F(HlslPipeline, MaskPassWithVertexInputAndBlendMax) {
    const char* vs = R"(
cbuffer FilterParams : register(b0) { float4 uParams0; float4 uParams1; };
struct VSIn { float2 pos : POSITION; float2 box : TEXCOORD0; };
struct VSOut { float4 position : SV_POSITION; float2 box : TEXCOORD0; };
VSOut VSMain(VSIn i) {
    VSOut o;
    o.position = float4(i.pos.x + uParams1.x, i.pos.y, 0.0, 1.0);
    o.box = i.box;
    return o;
}
)";
    const char* ps = R"(
cbuffer FilterParams : register(b0) { float4 uParams0; float4 uParams1; };
struct VSOut { float4 position : SV_POSITION; float2 box : TEXCOORD0; };
float4 PSMain(VSOut i) : SV_TARGET { return float4(i.box.x, i.box.y, uParams0.z, i.box.x); }
)";
    // Two quads over the left and right halves overlap in the middle third
    // once the vertex stage shifts them by uParams1.x.
    struct Vertex {
        // Sixteen bytes: POSITION at offset 0 and TEXCOORD at offset 8, matching the input
        // elements and the buffer stride.
        float x, y, u, v;
    };
    const float shift = 2.0f / 3.0f;
    // Writes two triangles, (a,b,c) and (b,d,c), spanning x0..x1 at full height. All six vertices
    // carry the same u,v, so every covered pixel gets exactly those values.
    const auto quad = [](float x0, float x1, float u, float v, Vertex* out) {
        const Vertex a{x0, 1, u, v}, b{x1, 1, u, v}, c{x0, -1, u, v}, d{x1, -1, u, v};
        const Vertex six[6] = {a, b, c, b, d, c};
        std::copy(six, six + 6, out);
    };
    Vertex vertices[12];
    const float left[2] = {60 / 255.0f, 200 / 255.0f}, right[2] = {180 / 255.0f, 20 / 255.0f};
    // After the +2/3 shift the left quad spans clip x -1..1/3, which is columns 0 to 5 since
    // (1/3+1)/2*9 = 6. The right quad spans -1/3..1, which is columns 3 to 8 since (2/3)/2*9 = 3.
    quad(-1 - shift, 1.0f / 3 - shift, left[0], left[1], vertices);
    quad(-1.0f / 3 - shift, 1 - shift, right[0], right[1], vertices + 6);

    std::vector<uint8_t> vsBytes;
    auto vertex = Vs(vs, &vsBytes);
    auto pixel = Ps(ps);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    Com<ID3D11InputLayout> layout;
    ASSERT_EQ(device->CreateInputLayout(elements, 2, vsBytes.data(), vsBytes.size(), layout.Put()), S_OK);
    // Created empty as dynamic with CPU write, then filled through Map with WRITE_DISCARD.
    D3D11_BUFFER_DESC bufferDesc{
        sizeof(vertices), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    Com<ID3D11Buffer> buffer;
    ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, buffer.Put()), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, vertices, sizeof(vertices));
    context->Unmap(buffer.Get(), 0);
    // uParams0 = (0,0,40/255,0) and uParams1 = (2/3,0,0,0). The vertex stage reads the shift from
    // uParams1.x, and the pixel stage reads blue from uParams0.z. Both stages bind this buffer at
    // b0.
    const float params[8] = {0, 0, 40 / 255.0f, 0, shift, 0, 0, 0};
    auto constants = MakeConstantBuffer(params, sizeof(params));
    D3D11_BLEND_DESC blendDesc{};
    auto& rt = blendDesc.RenderTarget[0];
    rt.BlendEnable = TRUE;
    // With MAX as the operation, each channel becomes the larger of the shader output and the
    // target.
    rt.SrcBlend = rt.DestBlend = rt.SrcBlendAlpha = rt.DestBlendAlpha = D3D11_BLEND_ONE;
    rt.BlendOp = rt.BlendOpAlpha = D3D11_BLEND_OP_MAX;
    rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    Com<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(&blendDesc, blend.Put()), S_OK);

    auto output = MakeTexture(kWidth, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto rtv = MakeRtv(output.Get());
    const float zero[4] = {0, 0, 0, 0};
    // The target is cleared to zero so the first quad's values win over the clear. Because max
    // does not depend on order, it does not matter which quad is drawn first.
    context->ClearRenderTargetView(rtv.Get(), zero);
    BindForDraw(rtv.Get(), kWidth, kHeight, vertex.Get(), pixel.Get());
    context->OMSetBlendState(blend.Get(), zero, 0xFFFFFFFF);
    context->IASetInputLayout(layout.Get());
    const UINT stride = sizeof(Vertex), offset = 0;
    ID3D11Buffer* buffers[] = {buffer.Get()};
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    ID3D11Buffer* cbs[] = {constants.Get()};
    context->VSSetConstantBuffers(0, 1, cbs);
    context->PSSetConstantBuffers(0, 1, cbs);
    // Twelve vertices: two quads of six.
    context->Draw(12, 0);

    // Columns 0-2 see the left quad, 3-5 both, 6-8 the right one.
    std::vector<Rgba8> expected(kWidth * kHeight);
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            const bool inLeft = x < 6, inRight = x >= 3;
            float r = 0, g = 0;
            // In the middle columns red is max(60,180) = 180 and green is max(200,20) = 200, so
            // those pixels expect (180,200,40,180). Left-only columns expect (60,200,40,60), and
            // right-only columns expect (180,20,40,180).
            if (inLeft) r = std::max(r, left[0]), g = std::max(g, left[1]);
            if (inRight) r = std::max(r, right[0]), g = std::max(g, right[1]);
            // Blue is 40 everywhere because every column is covered by at least one quad. Alpha
            // copies red because the shader writes box.x to both.
            expected[y * kWidth + x] = {UnormByte(r), UnormByte(g), 40, UnormByte(r)};
        }
    }
    EXPECT_EQ(ReadBackRgba8(output.Get()), expected);
}

}  // namespace
}  // namespace d3d11_testing
