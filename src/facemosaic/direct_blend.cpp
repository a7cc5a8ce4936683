/*
 * Draws one effect frame in a single fullscreen pass: it binds sampler 0 and the frame's views in
 * the slots the effect shaders read, then hands the target, size and region to the borrowed pass.
 */
#include "facemosaic/direct_blend.h"

#include "d3d11core/fullscreen_pass.h"

namespace facemosaic {

void DirectBlend::Draw(ID3D11DeviceContext* context, ID3D11SamplerState* sampler, ID3D11PixelShader* shader,
                       const Frame& frame) const {
    context->PSSetSamplers(0, 1, &sampler);
    ID3D11ShaderResourceView* const views[] = {frame.source, frame.mask,      frame.source,
                                               nullptr,      frame.faceIndex, frame.faceMeans};
    // Slot 3 stays empty. Only a face index or means binds all six slots; otherwise slots 0 to 2
    // are bound.
    const int32_t viewCount = frame.faceIndex || frame.faceMeans ? 6 : 3;
    // Outside the region nothing is drawn; a whole frame starts opaque black.
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    pass_.Draw(frame.target, frame.width, frame.height, shader, views, viewCount, opaqueBlack, frame.region);
}

}  // namespace facemosaic
