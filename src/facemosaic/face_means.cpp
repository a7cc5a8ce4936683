#include "facemosaic/face_means.h"

#include <algorithm>

#include "d3d11core/d3d11_helpers.h"

namespace facemosaic {

static_assert(kFrameCellsRow == 64 && kFaceListRow == 65, "the rows Common.hlsli reads");

namespace {

// The face list's texel where face i's rectangle and first row of cells lie is this plus i.
constexpr size_t kCellsTexel = 2 * size_t(kMaxShaderFaces);
static_assert(kCellsTexel == 128, "the texel Common.hlsli reads");

// A face's cells (its grid's, row by row, four floats each) as every face's
// lie: each place takes the grid's cell nearest it, offset (with
// offsetLevels) as the cell at that place.
void LayOut(const FaceCellGrid& grid, int32_t offsetLevels, const float* cells, float* out) {
    for (int32_t y = 0; y < kCellRows; ++y) {
        const int32_t row = std::min(y, grid.rows - 1);
        for (int32_t x = 0; x < kCellColumns; ++x) {
            const int64_t column =
                std::clamp<int64_t>(int64_t(kCellFirstColumn) + x - grid.firstColumn, 0, grid.columns - 1);
            float* place = out + 4 * (size_t(y) * size_t(kCellColumns) + size_t(x));
            std::copy_n(cells + 4 * (size_t(row) * size_t(grid.columns) + size_t(column)), 4, place);
            if (offsetLevels > 0) OffsetCell(kCellFirstColumn + x, grid.firstRow + y, offsetLevels, place);
        }
    }
}

}  // namespace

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
        cells_.resize(4 * size_t(kMaxFaceMeanTexels));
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
        if (grids_[i].Count() == 0) continue;
        ComputeFaceCellMeans(frame, face, quadScale, grids_[i], cells_.data());
        LayOut(grids_[i], wanted.offsetLevels, cells_.data(), row + 4);
        used = 1 + kCellColumns * kCellRows;
    }
    float* list = texels_.data() + size_t(kFaceListRow) * kRowFloats;
    for (size_t i = 0; i < listed_; ++i) {
        const FaceRect& face = usableFaces[i];
        const FaceCellGrid& grid = grids_[i];
        const std::array<float, 8> entry{face.x, face.y, face.width, face.height, float(grid.firstColumn),
                                         float(grid.firstRow), float(grid.columns), float(grid.rows)};
        std::copy(entry.begin(), entry.end(), list + 8 * i);
        const std::array<float, 4> cells{face.x, face.y, face.width, float(grid.firstRow)};
        std::copy(cells.begin(), cells.end(), list + 4 * (kCellsTexel + i));
    }
    // Only the texels this frame wrote travel.
    const UINT pitch = UINT(kRowFloats * sizeof(float));
    if (listed_ > 0) {
        const D3D11_BOX box{0, 0, 0, UINT(used), UINT(listed_), 1};
        context->UpdateSubresource(texture_.get(), 0, &box, texels_.data(), pitch, 0);
        const D3D11_BOX listBox{0, UINT(kFaceListRow), 0, UINT(kCellsTexel + listed_), UINT(kFaceListRow) + 1, 1};
        context->UpdateSubresource(texture_.get(), 0, &listBox, list, pitch, 0);
    }
    frameGrid_ = wanted.frameCells ? FrameCellGridFor(frame.width, frame.height) : FaceCellGrid{};
    if (frameGrid_.Count() > 0) {
        // The frame as a face of its own size, its quad the frame itself.
        float* row = texels_.data() + size_t(kFrameCellsRow) * kRowFloats;
        const FaceRect whole{0.0f, 0.0f, float(frame.width), float(frame.height)};
        ComputeFaceCellMeans(frame, whole, 1.0f, frameGrid_, row);
        if (wanted.offsetLevels > 0)
            for (int32_t i = 0; i < frameGrid_.Count(); ++i)
                OffsetCell(i % frameGrid_.columns, i / frameGrid_.columns, wanted.offsetLevels, row + 4 * i);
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
