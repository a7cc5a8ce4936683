#include "facemosaic/face_means.h"

#include <algorithm>

#include "d3d11core/d3d11_helpers.h"

namespace facemosaic {

static_assert(kFrameCellsRow == 64 && kFaceListRow == 65, "the rows Common.hlsli reads");

bool FaceMeans::Update(ID3D11Device* device, ID3D11DeviceContext* context, const I420View& frame,
                       std::span<const FaceRect> usableFaces, float quadScale, const Wanted& wanted) {
    constexpr size_t kRowFloats = 4 * size_t(kMaxFaceMeanTexels);
    constexpr size_t kRows = size_t(kFaceListRow) + 1;  // the faces', the frame's, the face list
    if (!texture_) {
        const D3D11_TEXTURE2D_DESC desc = TextureDesc(uint32_t(kMaxFaceMeanTexels), uint32_t(kRows),
                                                      DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                                                      D3D11_BIND_SHADER_RESOURCE, 0);
        // Zeros to begin with: a texel no frame wrote is still a number, and
        // a pass may read one that it then weighs by 0.
        texels_.assign(kRowFloats * kRows, 0.0f);
        const D3D11_SUBRESOURCE_DATA zeros{texels_.data(), UINT(kRowFloats * sizeof(float)), 0};
        device->CreateTexture2D(&desc, &zeros, texture_.Put());
        if (texture_) device->CreateShaderResourceView(texture_.get(), nullptr, srv_.Put());
        if (!srv_) {
            texture_.Reset();
            return false;
        }
    }
    listed_ = std::min(usableFaces.size(), size_t(kMaxShaderFaces));
    int32_t used = 1;
    for (size_t i = 0; i < listed_; ++i) {
        const FaceRect& face = usableFaces[i];
        float* row = texels_.data() + i * kRowFloats;
        if (wanted.faceMean) ComputeFaceMean(frame, face, quadScale, row);
        grids_[i] = FaceCellGridFor(face, quadScale, wanted.cellsAcross);
        if (grids_[i].Count() > 0) ComputeFaceCellMeans(frame, face, quadScale, grids_[i], row + 4);
        used = std::max(used, 1 + grids_[i].Count());
    }
    float* list = texels_.data() + size_t(kFaceListRow) * kRowFloats;
    for (size_t i = 0; i < listed_; ++i) {
        const FaceRect& face = usableFaces[i];
        const FaceCellGrid& grid = grids_[i];
        const std::array<float, 8> entry{face.x, face.y, face.width, face.height, float(grid.firstColumn),
                                         float(grid.firstRow), float(grid.columns), float(grid.rows)};
        std::copy(entry.begin(), entry.end(), list + 8 * i);
    }
    // Only the texels this frame wrote travel.
    const UINT pitch = UINT(kRowFloats * sizeof(float));
    if (listed_ > 0) {
        const D3D11_BOX box{0, 0, 0, UINT(used), UINT(listed_), 1};
        context->UpdateSubresource(texture_.get(), 0, &box, texels_.data(), pitch, 0);
        const D3D11_BOX listBox{0, UINT(kFaceListRow), 0, UINT(2 * listed_), UINT(kFaceListRow) + 1, 1};
        context->UpdateSubresource(texture_.get(), 0, &listBox, list, pitch, 0);
    }
    frameGrid_ = wanted.frameCells ? FrameCellGridFor(frame.width, frame.height) : FaceCellGrid{};
    if (frameGrid_.Count() > 0) {
        // The frame as a face of its own size, its quad the frame itself.
        float* row = texels_.data() + size_t(kFrameCellsRow) * kRowFloats;
        const FaceRect whole{0.0f, 0.0f, float(frame.width), float(frame.height)};
        ComputeFaceCellMeans(frame, whole, 1.0f, frameGrid_, row);
        const D3D11_BOX box{0, UINT(kFrameCellsRow), 0, UINT(frameGrid_.Count()), UINT(kFrameCellsRow) + 1, 1};
        context->UpdateSubresource(texture_.get(), 0, &box, row, pitch, 0);
    }
    return true;
}

void FaceMeans::Release() {
    srv_.Reset();
    texture_.Reset();
    listed_ = 0;
    frameGrid_ = {};
}

}  // namespace facemosaic
