// The direct-blend family: the effect's one pixel shader renders the output
// frame from the uploaded frame and the face mask in a single fullscreen
// pass. Its shader stays in the core's cache, where the backend found it;
// the part holds the pass it draws with and what the draw binds.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "d3d11core/frame_region.h"

namespace facemosaic {

class FullscreenPass;

class DirectBlend {
public:
    // What one frame's pass reads and writes, borrowed for the call.
    struct Frame {
        ID3D11ShaderResourceView* source = nullptr;
        ID3D11ShaderResourceView* mask = nullptr;
        ID3D11RenderTargetView* target = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        // Null for the whole frame; otherwise only its rectangles are drawn.
        const FrameRegion* region = nullptr;
        // For an effect that reads per-face means: which face each pixel
        // belongs to (slot 4) and the means (slot 5); null for the others.
        ID3D11ShaderResourceView* faceIndex = nullptr;
        ID3D11ShaderResourceView* faceMeans = nullptr;
    };

    explicit DirectBlend(const FullscreenPass& pass) : pass_(pass) {}
    DirectBlend(const DirectBlend&) = delete;
    DirectBlend& operator=(const DirectBlend&) = delete;

    // Effect shaders read the frame in slots 0 and 2 (the second for taps
    // away from the pixel) and the mask in slot 1, through sampler 0; those
    // that read per-face means also the face index and the means.
    void Draw(ID3D11DeviceContext* context, ID3D11SamplerState* sampler, ID3D11PixelShader* shader,
              const Frame& frame) const;

private:
    const FullscreenPass& pass_;
};

}  // namespace facemosaic
