// Object creation, arguments and reference counting.
#include "d3d11_fixture.h"
#include "platform/layer_log.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace d3d11_testing {
namespace {

class Objects : public D3D11Test {};

TEST_F(Objects, ReferenceCountsFollowCom) {
    auto texture = MakeTexture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    // The Com wrapper already holds one reference, so AddRef returns 2.
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    // A view keeps its texture alive after the creator lets go.
    auto srv = MakeSrv(texture.Get());
    ID3D11Texture2D* raw = texture.Get();
    raw->AddRef();
    // The view took a reference: the wrapper's 1 plus the view's 1 plus this AddRef makes 3, and
    // Release brings it back to 2.
    EXPECT_EQ(raw->Release(), 2u);
    texture.Reset();
    Com<ID3D11Resource> resource;
    srv->GetResource(resource.Put());
    // Both sides are converted to ID3D11Resource* and then to void*, so the identity comparison is
    // made on the same interface pointer.
    EXPECT_EQ(static_cast<void*>(resource.Get()), static_cast<void*>(static_cast<ID3D11Resource*>(raw)));
}

TEST_F(Objects, ShadersMustBeSpirvOfTheirStage) {
    const auto vertexWords = CompileGlsl(kFullscreenVs, Stage::Vertex);
    const uint32_t notSpirv[8] = {0x43425844, 1, 2, 3, 4, 5, 6, 7};
    Com<ID3D11PixelShader> ps;
    // Vertex-stage SPIR-V given as pixel-shader bytecode is refused, and the output pointer stays
    // null. Size is the word count times 4.
    EXPECT_EQ(device->CreatePixelShader(vertexWords.data(), vertexWords.size() * 4, nullptr, ps.Put()), E_INVALIDARG);
    EXPECT_EQ(ps.Get(), nullptr);
    Com<ID3D11VertexShader> vs;
    EXPECT_EQ(device->CreateVertexShader(notSpirv, sizeof(notSpirv), nullptr, vs.Put()), E_INVALIDARG);
    // Seven bytes is not a whole number of 32-bit words.
    EXPECT_EQ(device->CreateVertexShader(vertexWords.data(), 7, nullptr, vs.Put()), E_INVALIDARG);
    EXPECT_EQ(device->CreateVertexShader(nullptr, 0, nullptr, vs.Put()), E_INVALIDARG);
    EXPECT_EQ(vs.Get(), nullptr);
    // The same words at their full byte size are accepted, so the refusals above come from the
    // bytecode and size, not from the device.
    EXPECT_EQ(device->CreateVertexShader(vertexWords.data(), vertexWords.size() * 4, nullptr, vs.Put()), S_OK);
}

TEST_F(Objects, ViewsNeedTheMatchingBindFlag) {
    auto shaderOnly = MakeTexture(4, 4, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    auto targetOnly = MakeTexture(4, 4, DXGI_FORMAT_R8_UNORM, D3D11_BIND_RENDER_TARGET);
    Com<ID3D11RenderTargetView> rtv;
    EXPECT_EQ(device->CreateRenderTargetView(shaderOnly.Get(), nullptr, rtv.Put()), E_INVALIDARG);
    EXPECT_EQ(rtv.Get(), nullptr);
    Com<ID3D11ShaderResourceView> srv;
    EXPECT_EQ(device->CreateShaderResourceView(targetOnly.Get(), nullptr, srv.Put()), E_INVALIDARG);
    EXPECT_EQ(srv.Get(), nullptr);
    // A null resource is refused as well.
    EXPECT_EQ(device->CreateShaderResourceView(nullptr, nullptr, srv.Put()), E_INVALIDARG);
}

TEST_F(Objects, BufferDescriptionsAreChecked) {
    struct Case {
        const char* name;
        D3D11_BUFFER_DESC desc;
        HRESULT expected;
    };
    // Every case passes null initial data. Only the 32-byte constant buffer and the dynamic buffer
    // with CPU write succeed. A size of zero, a constant buffer of 20 bytes (not a multiple of
    // 16), dynamic usage without CPU write and immutable usage without data are each refused.
    const Case cases[] = {
        {"constant buffer", {32, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0}, S_OK},
        {"dynamic vertex buffer",
         {96, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
         S_OK},
        {"empty", {0, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0}, E_INVALIDARG},
        {"constant buffer not a multiple of 16",
         {20, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0},
         E_INVALIDARG},
        {"dynamic without CPU write", {96, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, E_INVALIDARG},
        {"immutable without data", {96, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        Com<ID3D11Buffer> buffer;
        EXPECT_EQ(device->CreateBuffer(&c.desc, nullptr, buffer.Put()), c.expected) << c.name;
        // A buffer comes back exactly when the call returns S_OK.
        EXPECT_EQ(buffer.Get() != nullptr, c.expected == S_OK) << c.name;
    }
}

TEST_F(Objects, MapRefusesWhatCannotBeMapped) {
    auto texture = MakeTexture(4, 4, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(texture.Get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    // A refused Map leaves pData null.
    EXPECT_EQ(mapped.pData, nullptr);
    auto buffer = MakeConstantBuffer(nullptr, 16);
    EXPECT_EQ(context->Map(buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
    auto staging = MakeStaging(4, 4, DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(context->Map(staging.Get(), 1, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(context->Map(nullptr, 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
}

// Collects every line the layer logs while CaptureLayerLine is the sink.
std::vector<std::string> layerLines;
void CaptureLayerLine(const char* line) { layerLines.emplace_back(line); }

// Each refusal says which call and why, once: a host that repeats the same
// bad call every frame gets one line, another reason gets its own.
TEST_F(Objects, RefusalsSayWhyOncePerCause) {
    auto shaderOnly = MakeTexture(4, 4, DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    auto constants = MakeConstantBuffer(nullptr, 16);
    const auto vertexWords = CompileGlsl(kFullscreenVs, Stage::Vertex);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    D3D11_RASTERIZER_DESC badFill{};
    badFill.FillMode = static_cast<D3D11_FILL_MODE>(1);  // below WIREFRAME, within the type's range
    badFill.CullMode = D3D11_CULL_NONE;
    const struct {
        const char* says;
        std::function<HRESULT()> call;
    } cases[] = {
        {"CreateTexture2D refused: no description", [&] { return device->CreateTexture2D(nullptr, nullptr, nullptr); }},
        {"CreateRenderTargetView refused: not a texture bound as a render target",
         [&] {
             Com<ID3D11RenderTargetView> rtv;
             return device->CreateRenderTargetView(shaderOnly.Get(), nullptr, rtv.Put());
         }},
        {"CreatePixelShader refused: bytecode that is not a pixel shader",
         [&] {
             Com<ID3D11PixelShader> ps;
             return device->CreatePixelShader(vertexWords.data(), vertexWords.size() * 4, nullptr, ps.Put());
         }},
        {"CreateRasterizerState refused: an unknown fill mode",
         [&] {
             Com<ID3D11RasterizerState> state;
             return device->CreateRasterizerState(&badFill, state.Put());
         }},
        {"Map refused: a texture that is not staging",
         [&] { return context->Map(shaderOnly.Get(), 0, D3D11_MAP_READ, 0, &mapped); }},
        {"Map refused: a buffer that is neither staging nor dynamic",
         [&] { return context->Map(constants.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped); }},
    };
    layerLines.clear();
    platform::SetLayerLogSink(&CaptureLayerLine);
    // Three rounds of six failing calls make eighteen refusals in all.
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases) EXPECT_EQ(c.call(), E_INVALIDARG) << c.says;
    // The sink is cleared before checking, so nothing logged later reaches layerLines.
    platform::SetLayerLogSink(nullptr);
    for (const auto& c : cases) {
        const auto lines = std::count_if(layerLines.begin(), layerLines.end(), [&](const std::string& line) {
            return line.find(c.says) != std::string::npos && line.find("(E_INVALIDARG 0x80070057)") != std::string::npos;
        });
        // Each message appears exactly once, together with the HRESULT text, despite three repeats
        // of the call.
        EXPECT_EQ(lines, 1) << c.says;
    }
    // Six lines in all, so no other line was logged during the rounds.
    EXPECT_EQ(layerLines.size(), std::size(cases));
}

}  // namespace
}  // namespace d3d11_testing
