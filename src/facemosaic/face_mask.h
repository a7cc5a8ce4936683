// The faces on the GPU: the feathered face mask that every effect pass reads
// (one quad per face, combined by maximum, in a frame-size texture), the
// list of faces that effect shaders read in constant slot 1 and, for effects
// that read per-face means, the face index: which listed face each pixel
// belongs to, drawn from the same quads.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdint>
#include <span>

#include "d3d11core/com_ref.h"
#include "d3d11core/frame_region.h"
#include "facemosaic/face_cells.h"
#include "facemosaic/iface_mosaic_backend.h"

namespace facemosaic {

class FullscreenPass;

class FaceMask {
public:
    // Clears a bounded frame's region with the fullscreen pass.
    explicit FaceMask(const FullscreenPass& pass) : pass_(pass) {}
    FaceMask(const FaceMask&) = delete;
    FaceMask& operator=(const FaceMask&) = delete;

    // True when the shaders, input layout and blend state all exist.
    bool EnsurePipeline(ID3D11Device* device, pD3DCompile compile);
    // Makes the texture anew when the frame size changes.
    void EnsureTarget(ID3D11Device* device, int32_t width, int32_t height);
    // Needs the pipeline and the target made. Draws the quads of usable
    // faces (as the frame plan lists them), scaled by quadScale about their
    // centres, with the feather that filterParams holds. False when nothing could be
    // drawn (no pipeline, target or vertex buffer, or the vertices could not
    // be written): the texture then holds an earlier frame's mask or nothing
    // defined, and no pass may read it. With a region only its rectangles
    // are cleared first; what lies outside them must not be read. With
    // withKey (after UpdateFaceList, and EnsureIndex made the face index)
    // the same draw also writes the key of each listed face into the face
    // index, over earlier frames' keys, which the stamp marks stale.
    bool Render(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* filterParams,
                std::span<const FaceRect> usableFaces, float quadScale, int32_t width, int32_t height,
                const FrameRegion* region, bool withKey);
    // For an effect that reads per-face means: the cells across a face and
    // the columns of the cells anchored to the frame (0 when none were made).
    struct CellLayout {
        int32_t across = 0;
        int32_t frameColumns = 0;
    };
    // Lists the first usable faces and the quad scale to the effect shaders
    // in constant slot 1, with each listed face's cell grid (grids holds one
    // per listed face, or nothing) and the cell layout; false when the
    // buffer could not be made.
    bool UpdateFaceList(ID3D11Device* device, ID3D11DeviceContext* context, std::span<const FaceRect> usableFaces,
                        float quadScale, std::span<const FaceCellGrid> grids, CellLayout cells);
    // The shaders that draw the mask and the face index together, and the
    // index's frame-size target, made on first use and when the size
    // changes; true when all exist.
    bool EnsureIndex(ID3D11Device* device, pD3DCompile compile, int32_t width, int32_t height);
    // Everything it made; safe to run any number of times.
    void Release();

    ID3D11ShaderResourceView* View() const { return srv_.get(); }
    ID3D11RenderTargetView* Target() const { return rtv_.get(); }
    ID3D11Texture2D* Texture() const { return texture_.get(); }
    ID3D11ShaderResourceView* IndexView() const { return indexSrv_.get(); }
    // How many vertices the vertex buffer holds; it grows and never shrinks.
    int32_t VertexCapacity() const { return vertexCapacity_; }

private:
    bool FillVertices(ID3D11Device* device, ID3D11DeviceContext* context, std::span<const FaceRect> usableFaces,
                      float quadScale, int32_t width, int32_t height, UINT& vertexCount);
    // Clears the mask (a region's rectangles only, with one).
    void ClearMask(ID3D11DeviceContext* context, int32_t width, int32_t height, const FrameRegion* region) const;
    // Clears the face index when this frame's stamp has started again, or
    // the target is new.
    void ClearStaleIndex(ID3D11DeviceContext* context);
    // What one draw of the quads runs.
    struct Quads {
        ID3D11VertexShader* vs;
        ID3D11InputLayout* layout;
        ID3D11PixelShader* ps;
    };
    // Draws vertexCount vertices of the quads from firstVertex into the
    // targets (from slot 0 on), each combined by maximum.
    void DrawQuads(ID3D11DeviceContext* context, std::span<ID3D11RenderTargetView* const> targets,
                   const Quads& quads, ID3D11Buffer* filterParams, UINT firstVertex, UINT vertexCount, int32_t width,
                   int32_t height) const;

    // The face index's stamps run from 1 to this and start again.
    static constexpr uint32_t kIndexStamps = 255;

    const FullscreenPass& pass_;
    ComRef<ID3D11Texture2D> texture_;
    ComRef<ID3D11ShaderResourceView> srv_;
    ComRef<ID3D11RenderTargetView> rtv_;
    ComRef<ID3D11VertexShader> vs_;
    ComRef<ID3D11InputLayout> inputLayout_;
    ComRef<ID3D11PixelShader> ps_;
    ComRef<ID3D11PixelShader> clearPS_;
    ComRef<ID3D11BlendState> blendState_;
    ComRef<ID3D11Buffer> vertexBuffer_;
    int32_t vertexCapacity_ = 0;
    ComRef<ID3D11Buffer> faceList_;
    ComRef<ID3D11Texture2D> indexTexture_;
    ComRef<ID3D11ShaderResourceView> indexSrv_;
    ComRef<ID3D11RenderTargetView> indexRtv_;
    ComRef<ID3D11VertexShader> indexVs_;
    ComRef<ID3D11InputLayout> indexLayout_;
    ComRef<ID3D11PixelShader> maskKeyPs_;
    // The stamp of this frame's face index (set with the face list), that of
    // the last index drawn, and whether the target was cleared since made.
    uint32_t indexStamp_ = 1;
    uint32_t lastIndexStamp_ = 0;
    bool indexCleared_ = false;
};

}  // namespace facemosaic
