// Draws one effect pass the way the library does: the fullscreen triangle,
// the effect's pixel shader, the frame at t0 and t2, the mask at t1, the
// linear clamp sampler at s0 and the parameter block at b0.
#pragma once

#include "d3d11.h"
#include "d3d11core/com_ref.h"
#include "test_scene.h"

#include <array>
#include <cstdint>
#include <vector>

namespace effects_testing {

// The eight floats of the parameter block, in lane order.
struct EffectParams {
    float width, height, strength, opacity, reverse, variant, feather, unused;
};

class EffectRenderer {
public:
    // Creates the device on the CPU driver; Ready() tells whether it worked.
    EffectRenderer();
    bool Ready() const { return static_cast<bool>(context_); }

    // Uploads the frame and the mask; Render then draws over them.
    bool SetScene(const Scene& scene);
    // The output frame, RGBA rows packed; empty on failure.
    std::vector<uint8_t> Render(const std::vector<uint8_t>& pixelShader, const EffectParams& params);

private:
    using Texture = facemosaic::ComRef<ID3D11Texture2D>;
    Texture MakeTexture(uint32_t width, uint32_t height, UINT bind, D3D11_USAGE usage, const void* initial);
    std::vector<uint8_t> ReadBack();

    facemosaic::ComRef<ID3D11Device> device_;
    facemosaic::ComRef<ID3D11DeviceContext> context_;
    facemosaic::ComRef<ID3D11VertexShader> vertexShader_;
    facemosaic::ComRef<ID3D11SamplerState> sampler_;
    facemosaic::ComRef<ID3D11RasterizerState> rasterizer_;
    facemosaic::ComRef<ID3D11Buffer> params_;
    Texture source_, mask_, target_, staging_;
    facemosaic::ComRef<ID3D11ShaderResourceView> sourceView_, maskView_;
    facemosaic::ComRef<ID3D11RenderTargetView> targetView_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

}  // namespace effects_testing
