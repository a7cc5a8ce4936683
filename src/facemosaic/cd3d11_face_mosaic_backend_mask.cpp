// The face mask: one feathered quad per face, combined by maximum, drawn
// into a frame-size texture that the effect passes read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "d3d11core/d3d11_helpers.h"
#include "facemosaic/cd3d11_face_mosaic_backend.h"
#include "facemosaic/mask_shaders.h"

namespace facemosaic {
namespace {

// One vertex of a face's mask quad: its clip-space position, and a box coordinate that runs from
// -1 to 1 across the quad whatever the scale. The input layout reads pos as POSITION at offset 0
// and box as TEXCOORD at offset 8.
struct FaceMaskVertex {
    float pos[2];
    float box[2];
};
// The vertex stride passed to IASetVertexBuffers and the buffer sizes below both count on these 16
// bytes.
static_assert(sizeof(FaceMaskVertex) == 16);

// Two triangles per face, with no index buffer.
constexpr UINT kVerticesPerFace = 6;

// Six vertices of the face's quad, scaled by k about its centre, in clip space.
void WriteQuad(const FaceRect& face, float k, float width, float height, FaceMaskVertex* out) {
    // Example: a 40x60 face at (100,50), k=1.5, frame 640x480 gives centre (120,80) and
    // half-extents (30,45). That makes x0=-0.71875, x1=-0.53125, y0=0.854 and y1=0.479. y is
    // flipped because clip-space y rises while rows descend.
    const float hw = face.width * 0.5f, hh = face.height * 0.5f;
    const float cx = face.x + hw, cy = face.y + hh;
    const float ex = hw * k, ey = hh * k;
    const float x0 = (cx - ex) / width * 2.0f - 1.0f, x1 = (cx + ex) / width * 2.0f - 1.0f;
    const float y0 = 1.0f - (cy - ey) / height * 2.0f, y1 = 1.0f - (cy + ey) / height * 2.0f;
    // Triangles (x0,y0)(x1,y0)(x0,y1) and (x0,y1)(x1,y0)(x1,y1), each corner carrying its matching
    // box corner.
    const FaceMaskVertex quad[kVerticesPerFace] = {
        {{x0, y0}, {-1, -1}}, {{x1, y0}, {1, -1}}, {{x0, y1}, {-1, 1}},
        {{x0, y1}, {-1, 1}},  {{x1, y0}, {1, -1}}, {{x1, y1}, {1, 1}},
    };
    // out must have room for six vertices.
    std::memcpy(out, quad, sizeof quad);
}

}  // namespace

// Builds only the objects still missing and succeeds only when all five exist, so a failed
// creation is retried on a later frame.
bool CD3D11FaceMosaicBackend::EnsureMaskPipeline() {
    if (maskVS && maskInputLayout && maskPS && maskClearPS && maskBlendState) return true;
    if (!pfnD3DCompile) return false;
    // The vertex shader and the input layout are made together because the layout is checked
    // against the shader's bytecode.
    if (!maskVS || !maskInputLayout) {
        const ComRef<ID3DBlob> code =
            CompileShader(pfnD3DCompile, builtin::kMaskVS, "MaskVS", "vs_5_0", nullptr).code;
        if (!code) return false;
        device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, maskVS.Put());
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        device->CreateInputLayout(elements, 2, code->GetBufferPointer(), code->GetBufferSize(),
                                  maskInputLayout.Put());
    }
    if (!maskPS) {
        const ComRef<ID3DBlob> code =
            CompileShader(pfnD3DCompile, builtin::kMaskPS, "MaskPS", "ps_5_0", nullptr).code;
        if (!code) return false;
        device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, maskPS.Put());
    }
    if (!maskClearPS) maskClearPS = CompileBuiltinPS(builtin::kMaskClearPS);
    // Source and destination are both weighted by one and combined by maximum. Where quads
    // overlap, the mask keeps the larger coverage (0.6 and 0.8 give 0.8) rather than their sum.
    if (!maskBlendState) {
        D3D11_BLEND_DESC blend{};
        D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
        target.BlendEnable = TRUE;
        target.SrcBlend = D3D11_BLEND_ONE;
        target.DestBlend = D3D11_BLEND_ONE;
        target.BlendOp = D3D11_BLEND_OP_MAX;
        target.SrcBlendAlpha = D3D11_BLEND_ONE;
        target.DestBlendAlpha = D3D11_BLEND_ONE;
        target.BlendOpAlpha = D3D11_BLEND_OP_MAX;
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
        device->CreateBlendState(&blend, maskBlendState.Put());
    }
    return maskVS && maskInputLayout && maskPS && maskClearPS && maskBlendState;
}

// Lists up to kMaxShaderFaces usable faces, taken from the first kMaxMaskFaces, in constant slot 1
// for the pixel shaders. info[0] holds the count and info[1] the quad scale.
bool CD3D11FaceMosaicBackend::UpdateFaceParams(const FaceRect* faces, int32_t faceCount) {
    struct FaceParams {
        float info[4];
        float faces[kMaxShaderFaces][4];
    };
    // One float4 row for info and one per face, which keeps ByteWidth the multiple of 16 that a
    // constant buffer requires.
    static_assert(sizeof(FaceParams) == 16 * (1 + kMaxShaderFaces));
    if (!faceParamsBuffer) {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = sizeof(FaceParams);
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        device->CreateBuffer(&desc, nullptr, faceParamsBuffer.Put());
        if (!faceParamsBuffer) return false;
    }
    // Zeroed, so rows past the listed faces read as zero.
    FaceParams params{};
    int32_t listed = 0;
    const int32_t considered = std::min(faceCount, kMaxMaskFaces);
    // A null faces pointer lists none and info[0] stays 0.
    for (int32_t i = 0; faces && i < considered && listed < kMaxShaderFaces; ++i) {
        if (!IsUsableFace(faces[i])) continue;
        const FaceRect& face = faces[i];
        std::copy_n(std::array{face.x, face.y, face.width, face.height}.data(), 4, params.faces[listed++]);
    }
    params.info[0] = static_cast<float>(listed);
    // The same "Feather" lookup and default that RenderFaceMask uses, so the listed scale matches
    // the drawn quads.
    params.info[1] = MaskQuadScale(LookupParam("Feather", 50));
    context->UpdateSubresource(faceParamsBuffer.get(), 0, nullptr, &params, 0, 0);
    context->PSSetConstantBuffers(1, 1, faceParamsBuffer.AddressOf());
    return true;
}

// Null stands for the whole frame. Otherwise the region grows by the effect's margin (negative
// counts as 0) plus two; a margin of 6 grows it by 8. The pointer refers to maskRegion and changes
// on the next call.
const FrameRegion* CD3D11FaceMosaicBackend::MaskRegion(const EffectEntry& entry, const FaceMosaicFrame& f,
                                                       const FrameRegion* region) {
    if (!region) return nullptr;
    // Two pixels more for bilinear reads.
    maskRegion = region->Grown(std::max(entry.boundedMargin, 0) + 2, f.src.width, f.src.height);
    return &maskRegion;
}

// Kept while the view exists at this size. Otherwise all three are released and remade; if
// creation fails, maskRTV stays null and RenderFaceMask returns false.
void CD3D11FaceMosaicBackend::EnsureMaskTarget(int32_t width, int32_t height) {
    if (maskRTV && HasSize(maskTexture.get(), width, height)) return;
    maskRTV.Reset();
    maskSRV.Reset();
    maskTexture.Reset();
    CreateRenderTexture(device.get(), width, height, maskTexture, maskRTV, maskSRV);
}

bool CD3D11FaceMosaicBackend::RenderFaceMask(int32_t width, int32_t height, const FaceRect* faces, int32_t faceCount,
                                             const FrameRegion* region) {
    EnsureMaskTarget(width, height);
    if (!EnsureMaskPipeline() || !maskRTV) return false;

    const float k = MaskQuadScale(LookupParam("Feather", 50));
    const int32_t usable = CountUsableFaces(faces, faceCount);
    const auto vertexCount = static_cast<UINT>(usable) * kVerticesPerFace;
    // The buffer only grows and holds at least six vertices, so it is never zero-sized. Three
    // usable faces need 18 vertices, or 288 bytes.
    if (!maskVertexBuffer || static_cast<UINT>(maskVertexCapacity) < vertexCount) {
        maskVertexBuffer.Reset();
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = std::max(kVerticesPerFace, vertexCount) * sizeof(FaceMaskVertex);
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        device->CreateBuffer(&desc, nullptr, maskVertexBuffer.Put());
        if (!maskVertexBuffer) return false;
        maskVertexCapacity = static_cast<int32_t>(std::max(kVerticesPerFace, vertexCount));
    }
    // Drawn from an earlier frame's vertices, the mask would cover the wrong places.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding gives fresh memory each frame; a failed map returns before the draw.
    if (FAILED(context->Map(maskVertexBuffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    auto* out = static_cast<FaceMaskVertex*>(mapped.pData);
    const int32_t considered = std::min(faceCount, kMaxMaskFaces);
    // Writes six vertices per usable face among the first kMaxMaskFaces. The draw uses vertexCount
    // from CountUsableFaces, so both selections have to pick the same faces.
    for (int32_t i = 0; i < considered; ++i) {
        if (!IsUsableFace(faces[i])) continue;
        WriteQuad(faces[i], k, static_cast<float>(width), static_cast<float>(height), out);
        out += kVerticesPerFace;
    }
    context->Unmap(maskVertexBuffer.get(), 0);

    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // With a region, only that region is cleared, by a draw of maskClearPS; without one, the whole
    // target is cleared below.
    if (region) DrawFullscreen(maskRTV.get(), width, height, maskClearPS.get(), nullptr, 0, clear, region);
    // The full-frame viewport makes the quads land where their clip-space coordinates place them.
    SetFullViewport(context.get(), width, height);
    if (!region) context->ClearRenderTargetView(maskRTV.get(), clear);
    context->OMSetRenderTargets(1, maskRTV.AddressOf(), nullptr);
    const float blendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->OMSetBlendState(maskBlendState.get(), blendFactor, 0xFFFFFFFFu);
    const UINT stride = sizeof(FaceMaskVertex), offset = 0;
    context->IASetInputLayout(maskInputLayout.get());
    context->IASetVertexBuffers(0, 1, maskVertexBuffer.AddressOf(), &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(maskVS.get(), nullptr, 0);
    context->PSSetShader(maskPS.get(), nullptr, 0);
    // Slot 0 carries the filter parameters, including the feather written by UpdateFilterParams.
    context->VSSetConstantBuffers(0, 1, filterParamsBuffer.AddressOf());
    context->PSSetConstantBuffers(0, 1, filterParamsBuffer.AddressOf());
    // With no usable face, the mask stays as cleared, all zero.
    if (vertexCount > 0) context->Draw(vertexCount, 0);

    // Unbinding the target lets later passes read the mask through maskSRV. A resource cannot be
    // bound as target and input at once.
    ID3D11RenderTargetView* const noTarget = nullptr;
    context->OMSetRenderTargets(1, &noTarget, nullptr);
    // Back to the default blend state so later passes do not blend by maximum.
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    ID3D11Buffer* const noBuffer = nullptr;
    const UINT zero = 0;
    context->IASetVertexBuffers(0, 1, &noBuffer, &zero, &zero);
    return true;
}

}  // namespace facemosaic
