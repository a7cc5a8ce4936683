// A rasterizer state; pipelines read the description when they are built.
#pragma once

#include "device_child.h"

namespace d3d11vk {

class D3D11RasterizerState final : public DeviceChild<ID3D11RasterizerState> {
public:
    D3D11RasterizerState(D3D11Device* device, const D3D11_RASTERIZER_DESC& desc) : DeviceChild(device), desc_(desc) {}

    void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* desc) override {
        if (desc) *desc = desc_;
    }
    const D3D11_RASTERIZER_DESC& Desc() const { return desc_; }

private:
    D3D11_RASTERIZER_DESC desc_;
};

// Solid, back faces culled, clockwise front, depth clip on: what applies
// while no state is set.
inline D3D11_RASTERIZER_DESC DefaultRasterizerDesc() {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_BACK;
    desc.FrontCounterClockwise = FALSE;
    desc.DepthClipEnable = TRUE;
    return desc;
}

}  // namespace d3d11vk
