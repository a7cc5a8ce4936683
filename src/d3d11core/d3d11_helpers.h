// Small pieces that the core and the backend both need: one compile call,
// one texture description, render targets, one full-target viewport.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "d3d11core/com_ref.h"

namespace facemosaic {

struct CompileResult {
    ComRef<ID3DBlob> code;  // null unless the compile succeeded
    ComRef<ID3DBlob> errors;
};

// No source name, no macros, both flag words 0: the compiler's defaults.
inline CompileResult CompileShader(pD3DCompile compile, std::string_view source, const char* entry,
                                   const char* target, ID3DInclude* include) {
    CompileResult result;
    const HRESULT hr = compile(source.data(), source.size(), nullptr, nullptr, include, entry, target, 0, 0,
                               result.code.Put(), result.errors.Put());
    if (FAILED(hr)) result.code.Reset();
    return result;
}

// The compiler's message text, read by the blob's size: nothing promises a
// terminating NUL. Trailing line ends and NULs are dropped; empty without a blob.
inline std::string BlobText(ID3DBlob* blob) {
    if (!blob || !blob->GetBufferPointer()) return {};
    std::string text(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0')) text.pop_back();
    return text;
}

// One mip level, one slice, one sample, no misc flags.
inline D3D11_TEXTURE2D_DESC TextureDesc(uint32_t width, uint32_t height, DXGI_FORMAT format, D3D11_USAGE usage,
                                        UINT bindFlags, UINT cpuAccess) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = usage;
    desc.BindFlags = bindFlags;
    desc.CPUAccessFlags = cpuAccess;
    return desc;
}

// True when the texture exists at this size.
inline bool HasSize(ID3D11Texture2D* texture, int32_t width, int32_t height) {
    if (!texture) return false;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    return desc.Width == static_cast<UINT>(width) && desc.Height == static_cast<UINT>(height);
}

// A render target that shaders also read (RGBA unless told), with both
// views; any of the three stays null when its creation fails.
inline void CreateRenderTexture(ID3D11Device* device, int32_t width, int32_t height, ComRef<ID3D11Texture2D>& texture,
                                ComRef<ID3D11RenderTargetView>& rtv, ComRef<ID3D11ShaderResourceView>& srv,
                                DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
    const D3D11_TEXTURE2D_DESC desc =
        TextureDesc(static_cast<uint32_t>(width), static_cast<uint32_t>(height), format, D3D11_USAGE_DEFAULT,
                    D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0);
    device->CreateTexture2D(&desc, nullptr, texture.Put());
    if (!texture) return;
    device->CreateRenderTargetView(texture.get(), nullptr, rtv.Put());
    device->CreateShaderResourceView(texture.get(), nullptr, srv.Put());
}

// The whole target, depth 0 to 1.
inline void SetFullViewport(ID3D11DeviceContext* context, int32_t width, int32_t height) {
    D3D11_VIEWPORT viewport{};
    viewport.Width = static_cast<FLOAT>(width);
    viewport.Height = static_cast<FLOAT>(height);
    viewport.MaxDepth = 1.0f;
    context->RSSetViewports(1, &viewport);
}

}  // namespace facemosaic
