/*
 * Renders an effect pixel shader on a WARP Direct3D 11 device into an RGBA target and reads it
 * back to the CPU. The constructor builds the fixed state once. SetScene must run before Render,
 * because it creates the source, mask, target and staging textures that Render binds and ReadBack
 * copies.
 */
#include "effect_renderer.h"

#include "d3d11core/builtin_shaders.h"
#include "d3d11core/d3d11_helpers.h"
#include "effect_compiler.h"

#include <cfloat>
#include <cstring>

namespace effects_testing {

EffectRenderer::EffectRenderer() {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    // Only feature level 11_0 is requested; on failure the context is cleared, which is what
    // Ready() reports.
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 1, D3D11_SDK_VERSION,
                                 device_.Put(), nullptr, context_.Put()))) {
        context_.Reset();
        return;
    }
    // The vertex shader is the library's fullscreen shader, compiled through the same path as the
    // effects.
    const CompiledShader vs = CompileShader(facemosaic::builtin::kFullscreenVS, "Fullscreen.hlsl", "VSMain", "vs_5_0");
    device_->CreateVertexShader(vs.code.data(), vs.code.size(), nullptr, vertexShader_.Put());

    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = FLT_MAX;
    device_->CreateSamplerState(&sampler, sampler_.Put());

    // The fullscreen triangle winds either way round; draw it whichever.
    D3D11_RASTERIZER_DESC raster{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    device_->CreateRasterizerState(&raster, rasterizer_.Put());

    // Sized to the eight floats, 32 bytes; it is refilled before each draw.
    D3D11_BUFFER_DESC params{};
    params.ByteWidth = sizeof(EffectParams);
    params.Usage = D3D11_USAGE_DEFAULT;
    params.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    device_->CreateBuffer(&params, nullptr, params_.Put());
    // A null for any of these marks the renderer not ready.
    if (!vertexShader_ || !sampler_ || !rasterizer_ || !params_) context_.Reset();
}

EffectRenderer::Texture EffectRenderer::MakeTexture(uint32_t width, uint32_t height, UINT bind, D3D11_USAGE usage,
                                                    const void* initial) {
    // Every texture is RGBA8; only staging textures get CPU read access, which ReadBack's Map
    // needs.
    const D3D11_TEXTURE2D_DESC desc = facemosaic::TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, usage, bind,
                                                              usage == D3D11_USAGE_STAGING ? D3D11_CPU_ACCESS_READ : 0);
    // The initial row pitch is width*4, so scene.rgba and scene.mask need width*height*4 bytes
    // each, e.g. 12288 for 64x48.
    const D3D11_SUBRESOURCE_DATA data{initial, width * 4, 0};
    Texture texture;
    device_->CreateTexture2D(&desc, initial ? &data : nullptr, texture.Put());
    return texture;
}

bool EffectRenderer::SetScene(const Scene& scene) {
    width_ = scene.width;
    height_ = scene.height;
    source_ = MakeTexture(width_, height_, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, scene.rgba.data());
    mask_ = MakeTexture(width_, height_, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, scene.mask.data());
    target_ = MakeTexture(width_, height_, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, nullptr);
    staging_ = MakeTexture(width_, height_, 0, D3D11_USAGE_STAGING, nullptr);
    if (!source_ || !mask_ || !target_ || !staging_) return false;
    device_->CreateShaderResourceView(source_.get(), nullptr, sourceView_.Put());
    device_->CreateShaderResourceView(mask_.get(), nullptr, maskView_.Put());
    device_->CreateRenderTargetView(target_.get(), nullptr, targetView_.Put());
    return sourceView_ && maskView_ && targetView_;
}

std::vector<uint8_t> EffectRenderer::Render(const std::vector<uint8_t>& pixelShader, const EffectParams& params) {
    facemosaic::ComRef<ID3D11PixelShader> ps;
    if (FAILED(device_->CreatePixelShader(pixelShader.data(), pixelShader.size(), nullptr, ps.Put()))) return {};
    context_->UpdateSubresource(params_.get(), 0, nullptr, &params, 0, 0);

    const D3D11_VIEWPORT viewport{0.0f, 0.0f, float(width_), float(height_), 0.0f, 1.0f};
    context_->RSSetViewports(1, &viewport);
    context_->RSSetState(rasterizer_.get());
    context_->OMSetRenderTargets(1, targetView_.AddressOf(), nullptr);
    context_->IASetInputLayout(nullptr);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vertexShader_.get(), nullptr, 0);
    context_->PSSetShader(ps.get(), nullptr, 0);
    // The source view is bound at both t0 and t2, so either slot sees the same frame; the mask is
    // at t1.
    ID3D11ShaderResourceView* views[] = {sourceView_.get(), maskView_.get(), sourceView_.get()};
    context_->PSSetShaderResources(0, 3, views);
    context_->PSSetSamplers(0, 1, sampler_.AddressOf());
    context_->PSSetConstantBuffers(0, 1, params_.AddressOf());
    // With no vertex buffer or input layout bound, the vertex shader must produce the triangle's
    // positions by itself.
    context_->Draw(3, 0);
    return ReadBack();
}

std::vector<uint8_t> EffectRenderer::ReadBack() {
    // The render target has no CPU access, so it is copied into the staging texture, which can be
    // mapped for reading.
    context_->CopyResource(staging_.get(), target_.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context_->Map(staging_.get(), 0, D3D11_MAP_READ, 0, &mapped)) || !mapped.pData) return {};
    // Rows are copied one at a time because RowPitch may be larger than width*4, which gives
    // packed output rows.
    const size_t rowBytes = size_t{width_} * 4;
    std::vector<uint8_t> rgba(rowBytes * height_);
    for (uint32_t y = 0; y < height_; ++y)
        std::memcpy(rgba.data() + y * rowBytes, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                    rowBytes);
    context_->Unmap(staging_.get(), 0);
    return rgba;
}

}  // namespace effects_testing
