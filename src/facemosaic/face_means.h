// The per-face means an effect declares, on the GPU: worked out on the CPU
// from the host's planes once a frame (see face_cells.h) and uploaded into a
// small float texture that the effect pass reads in slot 5. Row i holds the
// i-th listed face: texel 0 its mean colour, texels 1 onwards its cells row
// by row; the row after the last face's holds the cells anchored to the
// frame, row by row, on frames that have pixels of no listed face; the row
// after that lists the faces again, face i's rectangle (x, y, width, height)
// at texel 2i and its cell grid (first column, first row, columns, rows) at
// 2i + 1, for shaders whose compiler cannot index the constant buffer's
// face list with a variable, and at texel 128 + i its rectangle's x, y and
// width with its grid's first row. Every face's cells lie alike in its row
// (kCellColumns and kCellRows), so that a shader finds a cell with one read
// of the face's own. Nothing is allocated after the first frame.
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

// The rows of the means' texture, as Common.hlsli reads them.
inline constexpr int32_t kFrameCellsRow = kMaxShaderFaces;
inline constexpr int32_t kFaceListRow = kMaxShaderFaces + 1;

class FaceMeans {
public:
    FaceMeans() = default;
    FaceMeans(const FaceMeans&) = delete;
    FaceMeans& operator=(const FaceMeans&) = delete;

    // What the effect declares and the frame needs: the mean of each face
    // when faceMean, its cells when cellsAcross > 0, and with frameCells the
    // cells anchored to the frame; with offsetLevels every cell offset
    // (OffsetCell) by its column and row, in the face's grid or the frame's.
    struct Wanted {
        bool faceMean = false;
        int32_t cellsAcross = 0;
        bool frameCells = false;
        int32_t offsetLevels = 0;
    };
    // For the first kMaxShaderFaces usable faces. False when the texture
    // could not be made; then View() is null.
    bool Update(ID3D11Device* device, ID3D11DeviceContext* context, const I420View& frame,
                std::span<const FaceRect> usableFaces, float quadScale, const Wanted& wanted);
    // The listed faces' cell grids, as the last Update made them.
    std::span<const FaceCellGrid> Grids() const { return {grids_.data(), listed_}; }
    // The frame's cells as the last Update made them; empty without frameCells.
    const FaceCellGrid& FrameGrid() const { return frameGrid_; }
    ID3D11ShaderResourceView* View() const { return srv_.get(); }
    // Everything it made; safe to run any number of times.
    void Release();

private:
    std::vector<float> texels_;
    std::vector<float> cells_;  // one face's cells, row by row, before they are laid out
    std::array<FaceCellGrid, kMaxShaderFaces> grids_{};
    size_t listed_ = 0;
    FaceCellGrid frameGrid_;
    ComRef<ID3D11Texture2D> texture_;
    ComRef<ID3D11ShaderResourceView> srv_;
};

}  // namespace facemosaic
