/*
 * Holds the GPU resources of the brush-painted effect: a small particle canvas and a frame-sized
 * feather target, a table of dab centres kept as a constant buffer and a one-row texture, a binned
 * dab grid texture, and the brush image. UpdateCenterTable draws new centres only when the layout
 * key changes, and rebuilds and uploads the grid whenever the centres change or the grid is not
 * sorted for the dab shape and aspect. EnsureTargets rebuilds the size-dependent targets, and
 * Release drops everything so the next frame starts over.
 */
#include "facemosaic/material_brush.h"

#include <array>

#include "d3d11core/d3d11_helpers.h"
#include "facemosaic/brush_image.h"
#include "log/log_sink.h"

namespace facemosaic {
namespace {

constexpr int32_t kParticleLong = 384;
constexpr int32_t kParticleShort = 216;
// The texture is one row of kCenterCount texels, so the whole table's byte size is its row pitch.
constexpr UINT kCenterTablePitch = sizeof(CenterTable);

// The canvas of a frame: as wide as it is tall when the frame is, else turned.
int32_t CanvasWidthFor(int32_t width, int32_t height) { return width > height ? kParticleLong : kParticleShort; }
// A square 1080 by 1080 frame is not wider than tall, so it gets the 216 by 384 canvas; 1920 by
// 1080 gets 384 by 216.
int32_t CanvasHeightFor(int32_t width, int32_t height) { return width > height ? kParticleShort : kParticleLong; }

}  // namespace

void MaterialBrush::EnsureTargets(ID3D11Device* device, int32_t width, int32_t height) {
    const int32_t pw = CanvasWidthFor(width, height);
    const int32_t ph = CanvasHeightFor(width, height);
    // Both targets are rebuilt together whenever either size differs; the sampler outlives them
    // and is made once.
    if (particleTexture_ && particleWidth_ == pw && particleHeight_ == ph &&
        HasSize(featherTexture_.get(), width, height))
        return;
    ReleaseTargets();
    CreateRenderTexture(device, pw, ph, particleTexture_, particleRTV_, particleSRV_);
    particleWidth_ = pw;
    particleHeight_ = ph;
    CreateRenderTexture(device, width, height, featherTexture_, featherRTV_, featherSRV_);
    if (!pointSampler_) {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        desc.MaxLOD = D3D11_FLOAT32_MAX;
        device->CreateSamplerState(&desc, pointSampler_.Put());
    }
}

void MaterialBrush::UpdateCenterTable(ID3D11Device* device, ID3D11DeviceContext* context, int32_t width,
                                      int32_t height, const FaceRect* faces, int32_t faceCount, int32_t reverse,
                                      int32_t variant, const DabShape& shape) {
    // A null face pointer counts as no faces, so the key and the candidates agree.
    if (!faces) faceCount = 0;
    const uint32_t base = CenterSeedBase(width, height, variant);
    // Equal keys mean the same centres, so the table is only redrawn when the seed base or the
    // faces change.
    const uint32_t key = CenterLayoutKey(base, faces, faceCount);
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    if (!layoutValid_ || layoutKey_ != key) {
        centerCandidates_.clear();
        // Without Reverse the candidates come from the faces, and the reserve (1920 by 1080 gives
        // 259200) is kept across frames; with Reverse they are drawn uniformly from the seed base.
        if (reverse == 0) {
            if (width > 0 && height > 0)
                centerCandidates_.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) / 8);
            AppendFaceCandidates(width, height, faces, faceCount, centerCandidates_);
        } else {
            AppendUniformCandidates(base, centerRandom_, centerCandidates_);
        }
        DrawCenterTable(base, centerCandidates_, centerRandom_, centerTable_);
        layoutValid_ = true;
        layoutKey_ = key;
    } else if (grid_.SortedFor(shape, aspect)) {
        return;
    }
    // New centres, or the same ones with other dabs: their directions and the grid.
    grid_.Build(centerTable_, shape, aspect, CanvasWidthFor(width, height), CanvasHeightFor(width, height));
    UploadCenterTable(device, context);
    UploadGrid(device, context);
}

void MaterialBrush::UploadCenterTable(ID3D11Device* device, ID3D11DeviceContext* context) {
    // The positions alone, two entries to a constant row.
    std::array<float, 2 * kCenterCount> positions;
    // The static_assert makes positions 4800 bytes, so 600 centres fill 300 rows at two centres to
    // each 16-byte row.
    for (size_t i = 0; i < centerTable_.size(); ++i) {
        positions[2 * i] = centerTable_[i].x;
        positions[2 * i + 1] = centerTable_[i].y;
    }
    if (!centerParamsBuffer_) {
        D3D11_BUFFER_DESC desc{};
        static_assert(sizeof positions == 300 * 16, "as many rows as CentreParams declares");
        desc.ByteWidth = sizeof positions;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        // Made empty; the UpdateSubresource just below fills it, and a failed creation skips the
        // upload.
        device->CreateBuffer(&desc, nullptr, centerParamsBuffer_.Put());
    }
    if (centerParamsBuffer_)
        context->UpdateSubresource(centerParamsBuffer_.get(), 0, nullptr, positions.data(), 0, 0);
    // Once the texture exists it is overwritten whole; on the first call, the creation's initial
    // data is the upload.
    if (centerTableTexture_) {
        context->UpdateSubresource(centerTableTexture_.get(), 0, nullptr, centerTable_.data(), kCenterTablePitch, 0);
        return;
    }
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(kCenterCount, 1, DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                  D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    const D3D11_SUBRESOURCE_DATA initial{centerTable_.data(), kCenterTablePitch, 0};
    device->CreateTexture2D(&desc, &initial, centerTableTexture_.Put());
    if (centerTableTexture_) device->CreateShaderResourceView(centerTableTexture_.get(), nullptr, centerTableSRV_.Put());
}

void MaterialBrush::UploadGrid(ID3D11Device* device, ID3D11DeviceContext* context) {
    // Made for the canvas; a grid of larger bins fills its top-left part.
    const int32_t width = DabGrid::MaxTexelWidth(grid_.CanvasWidth());
    const int32_t rows = DabGrid::MaxTexelRows(grid_.CanvasHeight());
    if (!HasSize(gridTexture_.get(), width, rows)) {
        gridSRV_.Reset();
        gridTexture_.Reset();
        const D3D11_TEXTURE2D_DESC desc = TextureDesc(UINT(width), UINT(rows), DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                      D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
        // Every texel defined from the start: the grid's own texels, pitched for the whole texture.
        const D3D11_SUBRESOURCE_DATA initial{grid_.Texels(), UINT(width) * 16, 0};
        device->CreateTexture2D(&desc, &initial, gridTexture_.Put());
        if (gridTexture_) device->CreateShaderResourceView(gridTexture_.get(), nullptr, gridSRV_.Put());
    }
    if (!gridTexture_) return;
    // Only the current grid's texels are sent, at 16 bytes (one float4) per texel.
    const D3D11_BOX box{0, 0, 0, UINT(grid_.TexelWidth()), UINT(grid_.TexelRows()), 1};
    context->UpdateSubresource(gridTexture_.get(), 0, &box, grid_.Texels(), UINT(grid_.TexelWidth()) * 16, 0);
}

void MaterialBrush::LoadBrush(ID3D11Device* device, const std::u16string& path) {
    // An empty path keeps whatever brush is loaded; the same path with a live texture is not
    // decoded again.
    if (path.empty()) return;
    if (brushTexture_ && loadedBrushPath_ == path) return;
    // The old brush is dropped first, so a failed decode leaves no brush and the next call tries
    // again.
    brushSRV_.Reset();
    brushTexture_.Reset();

    platform::DecodedImage image;
    if (!DecodeBrushImage(path, image) || !image.pixels) return;
    const auto width = static_cast<int32_t>(image.width);
    const auto height = static_cast<int32_t>(image.height);
    DeriveBrushAlpha(image.pixels.get(), image.ByteSize(), width, height);
    const D3D11_TEXTURE2D_DESC desc = TextureDesc(image.width, image.height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                  D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    // RGBA8, so the row pitch is four bytes per pixel.
    const D3D11_SUBRESOURCE_DATA initial{image.pixels.get(), image.width * 4, 0};
    device->CreateTexture2D(&desc, &initial, brushTexture_.Put());
    if (brushTexture_) device->CreateShaderResourceView(brushTexture_.get(), nullptr, brushSRV_.Put());
    loadedBrushPath_ = path;
    LogMessage(u"[AIFaceMosaic] brush texture loaded: %ux%u path=%s\n", image.width, image.height, path.c_str());
}

// Sizes are left as they are; the null particle texture alone forces EnsureTargets to rebuild.
void MaterialBrush::ReleaseTargets() {
    particleSRV_.Reset();
    particleRTV_.Reset();
    particleTexture_.Reset();
    featherSRV_.Reset();
    featherRTV_.Reset();
    featherTexture_.Reset();
}

void MaterialBrush::Release() {
    ReleaseTargets();
    centerTableSRV_.Reset();
    centerTableTexture_.Reset();
    gridSRV_.Reset();
    gridTexture_.Reset();
    centerParamsBuffer_.Reset();
    brushSRV_.Reset();
    brushTexture_.Reset();
    pointSampler_.Reset();
    // Forces the next UpdateCenterTable to redraw the centres, and clearing the path forces the
    // brush to reload.
    layoutValid_ = false;
    loadedBrushPath_.clear();
}

}  // namespace facemosaic
