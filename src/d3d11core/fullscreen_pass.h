// The one fullscreen pass of the system: the triangle's vertex shader, the
// two rasterizer states (every pass draws with the first; a pass limited to
// a region with the second) and the draw. The core makes it with its device;
// the frame transfer, the face mask and the effect passes draw through it.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdint>

#include "d3d11core/com_ref.h"
#include "d3d11core/frame_region.h"

namespace facemosaic {

class FullscreenPass {
public:
    FullscreenPass() = default;
    FullscreenPass(const FullscreenPass&) = delete;
    FullscreenPass& operator=(const FullscreenPass&) = delete;

    // False when the vertex shader does not compile or cannot be made.
    bool CreateShader(ID3D11Device* device, pD3DCompile compile);
    // Makes both rasterizer states and sets the first on the context, once:
    // only a region's passes change it, and they put it back. Every draw
    // binds filterParams to constant slot 0. Both pointers are borrowed
    // until Release.
    void CreateStates(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* filterParams);
    // Everything it made or borrowed; safe to run any number of times.
    void Release();

    // Clears the target, draws the triangle and unbinds. With a region the
    // target is not cleared and only the region's rectangles are drawn: what
    // lies outside them is never read.
    void Draw(ID3D11RenderTargetView* target, int32_t width, int32_t height, ID3D11PixelShader* shader,
              ID3D11ShaderResourceView* const* views, int32_t viewCount, const float clearColor[4],
              const FrameRegion* region = nullptr) const;

private:
    ID3D11DeviceContext* context_ = nullptr;
    ID3D11Buffer* filterParams_ = nullptr;
    ComRef<ID3D11VertexShader> vs_;
    ComRef<ID3D11RasterizerState> solid_;
    ComRef<ID3D11RasterizerState> scissored_;
};

}  // namespace facemosaic
