#include "facemosaic/face_means.h"

#include <algorithm>

#include "d3d11core/d3d11_helpers.h"

namespace facemosaic {

bool FaceMeans::Update(ID3D11Device* device, ID3D11DeviceContext* context, const I420View& frame,
                       std::span<const FaceRect> usableFaces, float quadScale, bool faceMean, int32_t cellsAcross) {
    constexpr size_t kRowFloats = 4 * size_t(kMaxFaceMeanTexels);
    if (!texture_) {
        const D3D11_TEXTURE2D_DESC desc = TextureDesc(uint32_t(kMaxFaceMeanTexels), uint32_t(kMaxShaderFaces),
                                                      DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                                                      D3D11_BIND_SHADER_RESOURCE, 0);
        device->CreateTexture2D(&desc, nullptr, texture_.Put());
        if (texture_) device->CreateShaderResourceView(texture_.get(), nullptr, srv_.Put());
        if (!srv_) {
            texture_.Reset();
            return false;
        }
        texels_.assign(kRowFloats * size_t(kMaxShaderFaces), 0.0f);
    }
    listed_ = std::min(usableFaces.size(), size_t(kMaxShaderFaces));
    int32_t used = 1;
    for (size_t i = 0; i < listed_; ++i) {
        const FaceRect& face = usableFaces[i];
        float* row = texels_.data() + i * kRowFloats;
        if (faceMean) ComputeFaceMean(frame, face, quadScale, row);
        grids_[i] = FaceCellGridFor(face, quadScale, cellsAcross);
        if (grids_[i].Count() > 0) ComputeFaceCellMeans(frame, face, quadScale, grids_[i], row + 4);
        used = std::max(used, 1 + grids_[i].Count());
    }
    if (listed_ == 0) return true;
    // Only the texels this frame wrote travel.
    const D3D11_BOX box{0, 0, 0, UINT(used), UINT(listed_), 1};
    context->UpdateSubresource(texture_.get(), 0, &box, texels_.data(), UINT(kRowFloats * sizeof(float)), 0);
    return true;
}

void FaceMeans::Release() {
    srv_.Reset();
    texture_.Reset();
    listed_ = 0;
}

}  // namespace facemosaic
