/*
 * Fixture helpers: shaderc compiles GLSL to SPIR-V, and textures, views, samplers, shaders and
 * constant buffers are built on the fixture's device. Textures are read back through a staging
 * copy. SetUp makes a WARP device and context and skips the test when that fails; TearDown drops
 * both and then checks the validation count, so the helpers are only usable between the two.
 */
#include "d3d11_fixture.h"

#include "d3d11_test_hooks.h"

#include <shaderc/shaderc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace d3d11_testing {

namespace {

// Under the validation layer, also check synchronisation: a missing barrier
// shows there before it shows in pixels.
const bool kSynchronisationChecked = [] {
    // Synchronisation checking is switched on only when the validation layer is named in
    // VK_INSTANCE_LAYERS; setenv's last argument 0 keeps any VK_LAYER_ENABLES value already in the
    // environment.
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    if (!layers || std::string_view(layers).find("VK_LAYER_KHRONOS_validation") == std::string_view::npos) return false;
    setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 0);
    return true;
}();

}  // namespace

// Binding 32 is t0 by the module's rules; texelFetch at the integer part of gl_FragCoord copies
// texel (x, y) to pixel (x, y) with no filtering.
const char* const kLoadPs = R"(#version 450
#extension GL_EXT_samplerless_texture_functions : require
layout(binding = 32) uniform texture2D t0;
layout(location = 0) out vec4 color;
void main() { color = texelFetch(t0, ivec2(gl_FragCoord.xy), 0); }
)";

// Needs no vertex buffer: vertices 0, 1, 2 give p = (0,0), (2,0), (0,2), that is clip positions
// (-1,1), (3,1), (-1,-3), one triangle covering the viewport, with uv running 0 to 1 over the
// visible part at location 4, TEXCOORD0.
const char* const kFullscreenVs = R"(#version 450
layout(location = 4) out vec2 uv;
void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    uv = p;
    gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
)";

std::vector<uint32_t> CompileGlsl(const std::string& source, Stage stage) {
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
    const shaderc_shader_kind kind = stage == Stage::Vertex ? shaderc_vertex_shader : shaderc_fragment_shader;
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, source.data(), source.size(), kind, "test.glsl", "main", options);
    std::vector<uint32_t> words;
    if (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success) {
        // The result length is in bytes and SPIR-V is made of 32-bit words, hence the division by
        // 4.
        words.resize(shaderc_result_get_length(result) / 4);
        std::memcpy(words.data(), shaderc_result_get_bytes(result), words.size() * 4);
    } else {
        // A compile error records a non-fatal failure and an empty vector is returned, so callers
        // go on with zero bytes of bytecode.
        ADD_FAILURE() << shaderc_result_get_error_message(result);
    }
    shaderc_result_release(result);
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
    return words;
}

// Clamps to [0, 1], then rounds to nearest with halves away from zero: 0.5 gives 127.5 and so 128,
// and -0.2 gives 0.
uint8_t UnormByte(float value) {
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<uint8_t>(std::lround(clamped * 255.0f));
}

void D3D11Test::SetUp() {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 1, D3D11_SDK_VERSION,
                                         device.Put(), nullptr, context.Put());
    // WARP is backed by the CPU Vulkan driver, so a machine without one skips the test instead of
    // failing it; skipping in SetUp also skips the body.
    if (FAILED(hr)) GTEST_SKIP() << "no CPU Vulkan device";
}

void D3D11Test::TearDown() {
    // Both references go before the check so messages raised while they are released are counted
    // too; the count covers all messages seen so far, not only this test's.
    context.Reset();
    device.Reset();
    EXPECT_EQ(d3d11_test::ValidationMessageCount(), 0u) << "the validation layer reported problems";
}

D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, UINT bind) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    return desc;
}

Com<ID3D11Texture2D> D3D11Test::MakeTexture(UINT width, UINT height, DXGI_FORMAT format, UINT bind, const void* initial,
                                            UINT pitch) {
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, format, bind);
    // pitch is the source row pitch in bytes; the data is passed only when initial is set.
    const D3D11_SUBRESOURCE_DATA data{initial, pitch, 0};
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, initial ? &data : nullptr, texture.Put()), S_OK);
    return texture;
}

Com<ID3D11Texture2D> D3D11Test::MakeStaging(UINT width, UINT height, DXGI_FORMAT format) {
    D3D11_TEXTURE2D_DESC desc = TextureDesc(width, height, format, 0);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.Put()), S_OK);
    return texture;
}

Com<ID3D11RenderTargetView> D3D11Test::MakeRtv(ID3D11Texture2D* texture) {
    Com<ID3D11RenderTargetView> view;
    EXPECT_EQ(device->CreateRenderTargetView(texture, nullptr, view.Put()), S_OK);
    return view;
}

Com<ID3D11ShaderResourceView> D3D11Test::MakeSrv(ID3D11Texture2D* texture) {
    Com<ID3D11ShaderResourceView> view;
    EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, view.Put()), S_OK);
    return view;
}

Com<ID3D11SamplerState> D3D11Test::MakePointSampler() {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    Com<ID3D11SamplerState> sampler;
    EXPECT_EQ(device->CreateSamplerState(&desc, sampler.Put()), S_OK);
    return sampler;
}

Com<ID3D11VertexShader> D3D11Test::MakeVs(const std::string& glsl) {
    const auto words = CompileGlsl(glsl, Stage::Vertex);
    Com<ID3D11VertexShader> shader;
    EXPECT_EQ(device->CreateVertexShader(words.data(), words.size() * 4, nullptr, shader.Put()), S_OK);
    return shader;
}

Com<ID3D11PixelShader> D3D11Test::MakePs(const std::string& glsl) {
    const auto words = CompileGlsl(glsl, Stage::Pixel);
    Com<ID3D11PixelShader> shader;
    EXPECT_EQ(device->CreatePixelShader(words.data(), words.size() * 4, nullptr, shader.Put()), S_OK);
    return shader;
}

Com<ID3D11Buffer> D3D11Test::MakeConstantBuffer(const void* data, UINT bytes) {
    D3D11_BUFFER_DESC desc{};
    // Direct3D 11 wants constant buffer sizes in multiples of 16 bytes, so callers must pass such
    // a size.
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    Com<ID3D11Buffer> buffer;
    EXPECT_EQ(device->CreateBuffer(&desc, data ? &initial : nullptr, buffer.Put()), S_OK);
    return buffer;
}

std::vector<uint8_t> D3D11Test::ReadBack(ID3D11Texture2D* texture, UINT bytesPerTexel) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    Com<ID3D11Texture2D> staging = MakeStaging(desc.Width, desc.Height, desc.Format);
    // Map on the staging copy blocks until this copy has finished.
    context->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Packed row size: a 4-wide RGBA8 texture gives 16 bytes, while RowPitch may be larger, so
    // each row is read from offset y * RowPitch.
    const size_t rowBytes = size_t{desc.Width} * bytesPerTexel;
    std::vector<uint8_t> bytes(rowBytes * desc.Height);
    // A failed Map leaves pData null; the zero-filled buffer is returned then, with no Unmap.
    if (!mapped.pData) return bytes;
    EXPECT_GE(mapped.RowPitch, rowBytes);
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(bytes.data() + y * rowBytes, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                    rowBytes);
    context->Unmap(staging.Get(), 0);
    return bytes;
}

std::vector<Rgba8> D3D11Test::ReadBackRgba8(ID3D11Texture2D* texture) {
    const std::vector<uint8_t> bytes = ReadBack(texture, 4);
    // Rgba8 is four bytes, so the packed bytes map one-to-one onto pixels.
    std::vector<Rgba8> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), bytes.size());
    return pixels;
}

void D3D11Test::BindForDraw(ID3D11RenderTargetView* rtv, UINT width, UINT height, ID3D11VertexShader* vs,
                            ID3D11PixelShader* ps) {
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    context->OMSetRenderTargets(1, &rtv, nullptr);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // No input layout: a shader such as kFullscreenVs reads only the vertex index, so the caller
    // draws with a vertex count alone.
    context->IASetInputLayout(nullptr);
}

}  // namespace d3d11_testing
