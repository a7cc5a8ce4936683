// The per-face means an effect declares, on the GPU: worked out on the CPU
// from the host's planes once a frame (see face_cells.h) and uploaded into a
// small float texture that the effect pass reads in slot 5. Row i holds the
// i-th listed face: texel 0 its mean colour, texels 1 onwards its cells row
// by row. Nothing is allocated after the first frame.
#pragma once

#include <d3d11.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "d3d11core/com_ref.h"
#include "facemosaic/face_cells.h"
#include "facemosaic/face_region.h"
#include "facemosaic/i420_view.h"

namespace facemosaic {

class FaceMeans {
public:
    FaceMeans() = default;
    FaceMeans(const FaceMeans&) = delete;
    FaceMeans& operator=(const FaceMeans&) = delete;

    // For the first kMaxShaderFaces usable faces: their mean when faceMean,
    // their cells when cellsAcross > 0. False when the texture could not be
    // made; then View() is null.
    bool Update(ID3D11Device* device, ID3D11DeviceContext* context, const I420View& frame,
                std::span<const FaceRect> usableFaces, float quadScale, bool faceMean, int32_t cellsAcross);
    // The listed faces' cell grids, as the last Update made them.
    std::span<const FaceCellGrid> Grids() const { return {grids_.data(), listed_}; }
    ID3D11ShaderResourceView* View() const { return srv_.get(); }
    // Everything it made; safe to run any number of times.
    void Release();

private:
    std::vector<float> texels_;
    std::array<FaceCellGrid, kMaxShaderFaces> grids_{};
    size_t listed_ = 0;
    ComRef<ID3D11Texture2D> texture_;
    ComRef<ID3D11ShaderResourceView> srv_;
};

}  // namespace facemosaic
