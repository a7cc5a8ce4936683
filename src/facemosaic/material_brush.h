// The brush family's own objects: the particle canvas and the frame-size
// feather target, the point sampler, the centre table (texture and the same
// positions as constants) with what rebuilding it reuses, the grid of the
// dabs each canvas pixel can show, and the brush image's texture. Made when
// a brush frame first needs them, released in one place.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "d3d11core/com_ref.h"
#include "facemosaic/center_table.h"
#include "facemosaic/dab_grid.h"
#include "facemosaic/facemosaic.h"

namespace facemosaic {

class MaterialBrush {
public:
    MaterialBrush() = default;
    MaterialBrush(const MaterialBrush&) = delete;
    MaterialBrush& operator=(const MaterialBrush&) = delete;

    // The canvas follows the frame's shape (384 x 216, or turned), the
    // feather target its size; both are made anew when either changes.
    void EnsureTargets(ID3D11Device* device, int32_t width, int32_t height);
    // Draws the table again only when its layout key changes, and sorts the
    // dabs into the grid again when the table, the dabs' shape or the frame's
    // shape changes: a still scene costs nothing, a moving face one table, one
    // grid and three uploads.
    void UpdateCenterTable(ID3D11Device* device, ID3D11DeviceContext* context, int32_t width, int32_t height,
                           const FaceRect* faces, int32_t faceCount, int32_t reverse, int32_t variant,
                           const DabShape& shape);
    // Decodes the image once per path; an empty path keeps what is loaded.
    void LoadBrush(ID3D11Device* device, const std::u16string& path);
    void Release();

    bool HasTargets() const { return particleRTV_ && featherRTV_ && featherSRV_ && particleSRV_; }
    int32_t CanvasWidth() const { return particleWidth_; }
    int32_t CanvasHeight() const { return particleHeight_; }
    ID3D11RenderTargetView* CanvasTarget() const { return particleRTV_.get(); }
    ID3D11ShaderResourceView* Canvas() const { return particleSRV_.get(); }
    ID3D11RenderTargetView* FeatherTarget() const { return featherRTV_.get(); }
    ID3D11ShaderResourceView* Feather() const { return featherSRV_.get(); }
    ID3D11SamplerState* PointSampler() const { return pointSampler_.get(); }
    ID3D11ShaderResourceView* Centres() const { return centerTableSRV_.get(); }
    ID3D11Buffer* CenterParams() const { return centerParamsBuffer_.get(); }
    ID3D11ShaderResourceView* DabGridView() const { return gridSRV_.get(); }
    ID3D11ShaderResourceView* Brush() const { return brushSRV_.get(); }

    // What tests look at.
    ID3D11Texture2D* CanvasTexture() const { return particleTexture_.get(); }
    ID3D11Texture2D* FeatherTexture() const { return featherTexture_.get(); }
    ID3D11Texture2D* CenterTableTexture() const { return centerTableTexture_.get(); }
    ID3D11Texture2D* BrushTexture() const { return brushTexture_.get(); }
    ID3D11Texture2D* DabGridTexture() const { return gridTexture_.get(); }
    const DabGrid& Grid() const { return grid_; }
    uint32_t LayoutKey() const { return layoutKey_; }
    Rand15& CenterRandom() { return centerRandom_; }

private:
    void ReleaseTargets();
    void UploadCenterTable(ID3D11Device* device, ID3D11DeviceContext* context);
    void UploadGrid(ID3D11Device* device, ID3D11DeviceContext* context);

    ComRef<ID3D11Texture2D> particleTexture_;
    ComRef<ID3D11RenderTargetView> particleRTV_;
    ComRef<ID3D11ShaderResourceView> particleSRV_;
    int32_t particleWidth_ = 0;
    int32_t particleHeight_ = 0;
    ComRef<ID3D11Texture2D> featherTexture_;
    ComRef<ID3D11RenderTargetView> featherRTV_;
    ComRef<ID3D11ShaderResourceView> featherSRV_;
    ComRef<ID3D11SamplerState> pointSampler_;
    ComRef<ID3D11Texture2D> centerTableTexture_;
    ComRef<ID3D11ShaderResourceView> centerTableSRV_;
    ComRef<ID3D11Buffer> centerParamsBuffer_;  // the table's positions as constants, slot 2
    bool layoutValid_ = false;
    uint32_t layoutKey_ = 0;
    // The grid and its texture, as large as any grid of the canvas needs.
    ComRef<ID3D11Texture2D> gridTexture_;
    ComRef<ID3D11ShaderResourceView> gridSRV_;
    DabGrid grid_;
    ComRef<ID3D11Texture2D> brushTexture_;
    ComRef<ID3D11ShaderResourceView> brushSRV_;
    std::u16string loadedBrushPath_;
    // Kept between rebuilds so that a moving face costs no allocation.
    Rand15 centerRandom_;
    std::vector<CenterPoint> centerCandidates_;
    CenterTable centerTable_{};
};

}  // namespace facemosaic
