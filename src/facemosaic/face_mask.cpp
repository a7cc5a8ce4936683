/*
 * Draws each face as a scaled quad into the frame-size mask and, for effects that read per-face
 * means, into the face index in the same draw. EnsurePipeline, EnsureTarget and EnsureIndex make
 * the shaders, blend state and textures on demand. UpdateFaceList writes the face list and picks
 * this frame's stamp, which FillVertices folds into every vertex's key. Render then clears, fills
 * and draws. Both targets blend by maximum, so overlapping quads keep the larger value, and a
 * newer stamp's keys beat older ones left in the index.
 */
#include "facemosaic/face_mask.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "d3d11core/fullscreen_pass.h"
#include "d3d11core/d3d11_helpers.h"
#include "facemosaic/face_region.h"
#include "facemosaic/mask_shaders.h"

namespace facemosaic {
namespace {

// One corner of a face's quad: its clip-space position, its place on the quad from -1 to 1 on each
// axis, and the face's key. The input layouts read these at offsets 0, 8 and 16.
struct FaceMaskVertex {
    float pos[2];
    float box[2];
    float face;  // the face index's stamp times 65536 plus the face's place in the list
};
// The layouts use this size as the stride, so any padding would shift every vertex after the
// first.
static_assert(sizeof(FaceMaskVertex) == 20);

// Two triangles per quad, drawn with no index buffer.
constexpr UINT kVerticesPerFace = 6;

// Six vertices of the face's quad, scaled by k about its centre, in clip space.
void WriteQuad(const FaceRect& face, float index, float k, float width, float height, FaceMaskVertex* out) {
    const float hw = face.width * 0.5f, hh = face.height * 0.5f;
    const float cx = face.x + hw, cy = face.y + hh;
    const float ex = hw * k, ey = hh * k;
    // Pixels map to clip space as x / width * 2 - 1, with y flipped. On a 100-pixel-wide frame, a
    // 50-wide face at x 25 with k 1 spans -0.5 to 0.5.
    const float x0 = (cx - ex) / width * 2.0f - 1.0f, x1 = (cx + ex) / width * 2.0f - 1.0f;
    const float y0 = 1.0f - (cy - ey) / height * 2.0f, y1 = 1.0f - (cy + ey) / height * 2.0f;
    // The box's -1 marks the quad's left and top edges, which the shaders see interpolated across
    // it.
    const FaceMaskVertex quad[kVerticesPerFace] = {
        {{x0, y0}, {-1, -1}, index}, {{x1, y0}, {1, -1}, index}, {{x0, y1}, {-1, 1}, index},
        {{x0, y1}, {-1, 1}, index},  {{x1, y0}, {1, -1}, index}, {{x1, y1}, {1, 1}, index},
    };
    std::memcpy(out, quad, sizeof quad);
}

// Keeps only the compiled code; callers take an empty result as a failed compile and make nothing
// from it.
ComRef<ID3DBlob> Compile(pD3DCompile compile, const char* source, const char* entry, const char* target) {
    return CompileShader(compile, source, entry, target, nullptr).code;
}

// A vertex shader of the quads and its input layout: position and box, and
// the face's place in the list when withFace.
void MakeQuadVertexShader(ID3D11Device* device, pD3DCompile compile, const char* source, const char* entry,
                          bool withFace, ComRef<ID3D11VertexShader>& vs, ComRef<ID3D11InputLayout>& layout) {
    const ComRef<ID3DBlob> code = Compile(compile, source, entry, "vs_5_0");
    if (!code) return;
    device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, vs.Put());
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The layout is checked against this shader's own input signature. The mask's shader takes
    // position and box only; the index's shader also takes the face key.
    device->CreateInputLayout(elements, withFace ? 3 : 2, code->GetBufferPointer(), code->GetBufferSize(),
                              layout.Put());
}

void MakePixelShader(ID3D11Device* device, pD3DCompile compile, const char* source, const char* entry,
                     ComRef<ID3D11PixelShader>& ps) {
    if (const ComRef<ID3DBlob> code = Compile(compile, source, entry, "ps_5_0"))
        device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, ps.Put());
}

}  // namespace

bool FaceMask::EnsurePipeline(ID3D11Device* device, pD3DCompile compile) {
    // Once all five exist, every call returns here. Otherwise only the missing ones are made, so
    // an earlier failure is retried.
    if (vs_ && inputLayout_ && ps_ && clearPS_ && blendState_) return true;
    if (!device || !compile) return false;
    if (!vs_ || !inputLayout_) {
        MakeQuadVertexShader(device, compile, builtin::kMaskVS, "MaskVS", false, vs_, inputLayout_);
        if (!vs_ || !inputLayout_) return false;
    }
    if (!ps_) {
        MakePixelShader(device, compile, builtin::kMaskPS, "MaskPS", ps_);
        if (!ps_) return false;
    }
    // A missing clear shader does not stop the blend state from being made; the final check still
    // reports it.
    if (!clearPS_) MakePixelShader(device, compile, builtin::kMaskClearPS, "PSMain", clearPS_);
    if (!blendState_) {
        D3D11_BLEND_DESC blend{};
        D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
        target.BlendEnable = TRUE;
        target.SrcBlend = D3D11_BLEND_ONE;
        target.DestBlend = D3D11_BLEND_ONE;
        // With both factors one and a maximum op, overlapping feathers keep the larger coverage
        // instead of adding up, and in the face index the larger key wins.
        target.BlendOp = D3D11_BLEND_OP_MAX;
        target.SrcBlendAlpha = D3D11_BLEND_ONE;
        target.DestBlendAlpha = D3D11_BLEND_ONE;
        target.BlendOpAlpha = D3D11_BLEND_OP_MAX;
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
        device->CreateBlendState(&blend, blendState_.Put());
    }
    return vs_ && inputLayout_ && ps_ && clearPS_ && blendState_;
}

void FaceMask::EnsureTarget(ID3D11Device* device, int32_t width, int32_t height) {
    if (rtv_ && HasSize(texture_.get(), width, height)) return;
    // All three are dropped together, so a new texture never pairs with an old view. Without a
    // device they stay empty, and Render refuses to draw.
    rtv_.Reset();
    srv_.Reset();
    texture_.Reset();
    if (device) CreateRenderTexture(device, width, height, texture_, rtv_, srv_);
}

bool FaceMask::EnsureIndex(ID3D11Device* device, pD3DCompile compile, int32_t width, int32_t height) {
    if (!device) return false;
    // Without a compiler, existing shaders are kept but missing ones are not made, so the call
    // fails until they exist.
    if (compile && (!indexVs_ || !indexLayout_))
        MakeQuadVertexShader(device, compile, builtin::kFaceIndexVS, "FaceIndexVS", true, indexVs_, indexLayout_);
    if (compile && !maskKeyPs_) MakePixelShader(device, compile, builtin::kMaskKeyPS, "MaskKeyPS", maskKeyPs_);
    if (!indexRtv_ || !HasSize(indexTexture_.get(), width, height)) {
        indexRtv_.Reset();
        indexSrv_.Reset();
        indexTexture_.Reset();
        CreateRenderTexture(device, width, height, indexTexture_, indexRtv_, indexSrv_, DXGI_FORMAT_R32_FLOAT);
        // A new texture's contents are undefined, so the next keyed render must clear it whatever
        // the stamp.
        indexCleared_ = false;
    }
    return indexVs_ && indexLayout_ && maskKeyPs_ && indexRtv_ && indexSrv_;
}

bool FaceMask::UpdateFaceList(ID3D11Device* device, ID3D11DeviceContext* context,
                              std::span<const FaceRect> usableFaces, float quadScale,
                              std::span<const FaceCellGrid> grids, CellLayout cells) {
    // Slot 1's layout: the count, quad scale and cell layout, then one rectangle and one grid per
    // listed face, then the stamp.
    struct FaceParams {
        float info[4];
        float faces[kMaxShaderFaces][4];
        float grids[kMaxShaderFaces][4];
        float index[4];
    };
    // Every member is a whole number of 16-byte registers, as a constant buffer's size must be.
    static_assert(sizeof(FaceParams) == 16 * (2 + 2 * kMaxShaderFaces));
    if (!faceList_) {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = sizeof(FaceParams);
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        device->CreateBuffer(&desc, nullptr, faceList_.Put());
        if (!faceList_) return false;
    }
    // Zero-filled, so unused face slots and grids that were not given read as zeros.
    FaceParams params{};
    // Faces past kMaxShaderFaces still go into the mask but are not listed.
    const auto listed = static_cast<int32_t>(std::min(usableFaces.size(), size_t(kMaxShaderFaces)));
    for (int32_t i = 0; i < listed; ++i) {
        const FaceRect& face = usableFaces[size_t(i)];
        std::copy_n(std::array{face.x, face.y, face.width, face.height}.data(), 4, params.faces[i]);
    }
    for (size_t i = 0; i < std::min(grids.size(), size_t(listed)); ++i) {
        const FaceCellGrid& g = grids[i];
        std::copy_n(std::array{float(g.firstColumn), float(g.firstRow), float(g.columns), float(g.rows)}.data(), 4,
                    params.grids[i]);
    }
    params.info[0] = static_cast<float>(listed);
    params.info[1] = quadScale;
    params.info[2] = static_cast<float>(cells.across);
    params.info[3] = static_cast<float>(cells.frameColumns);
    // The face index this frame draws, if it draws one, carries the next stamp.
    indexStamp_ = lastIndexStamp_ % kIndexStamps + 1;
    params.index[0] = static_cast<float>(indexStamp_);
    // The buffer has default usage, so it is replaced whole rather than mapped.
    context->UpdateSubresource(faceList_.get(), 0, nullptr, &params, 0, 0);
    context->PSSetConstantBuffers(1, 1, faceList_.AddressOf());
    return true;
}

bool FaceMask::FillVertices(ID3D11Device* device, ID3D11DeviceContext* context,
                            std::span<const FaceRect> usableFaces, float quadScale, int32_t width, int32_t height,
                            UINT& vertexCount) {
    vertexCount = static_cast<UINT>(usableFaces.size()) * kVerticesPerFace;
    if (!vertexBuffer_ || static_cast<UINT>(vertexCapacity_) < vertexCount) {
        vertexBuffer_.Reset();
        D3D11_BUFFER_DESC desc{};
        // At least one quad's room, so a frame with no faces still gets a buffer of nonzero size.
        desc.ByteWidth = std::max(kVerticesPerFace, vertexCount) * sizeof(FaceMaskVertex);
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        device->CreateBuffer(&desc, nullptr, vertexBuffer_.Put());
        if (!vertexBuffer_) return false;
        vertexCapacity_ = static_cast<int32_t>(std::max(kVerticesPerFace, vertexCount));
    }
    // Drawn from an earlier frame's vertices, the mask would cover the wrong places.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discard hands back fresh memory, so every vertex to be drawn must be written below.
    if (FAILED(context->Map(vertexBuffer_.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    auto* out = static_cast<FaceMaskVertex*>(mapped.pData);
    // Every value below 2^24: a float holds it exactly.
    float index = static_cast<float>(indexStamp_) * 65536.0f;
    // Each face, listed or not, takes the next key. With stamp 3, the first face's key is 196608
    // and the third's is 196610.
    for (const FaceRect& face : usableFaces) {
        WriteQuad(face, index++, quadScale, static_cast<float>(width), static_cast<float>(height), out);
        out += kVerticesPerFace;
    }
    context->Unmap(vertexBuffer_.get(), 0);
    return true;
}

bool FaceMask::Render(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* filterParams,
                      std::span<const FaceRect> usableFaces, float quadScale, int32_t width, int32_t height,
                      const FrameRegion* region, bool withKey) {
    // Stops before the vertex buffer is touched when the mask pipeline or target is missing.
    if (!(vs_ && inputLayout_ && ps_ && clearPS_ && blendState_ && rtv_)) return false;
    if (withKey && !(indexVs_ && indexLayout_ && maskKeyPs_ && indexRtv_)) return false;
    UINT vertexCount = 0;
    if (!FillVertices(device, context, usableFaces, quadScale, width, height, vertexCount)) return false;
    // The draw blends by maximum, so without this clear the last frame's mask would survive under
    // this frame's quads.
    ClearMask(context, width, height, region);
    const Quads mask{vs_.get(), inputLayout_.get(), ps_.get()};
    ID3D11RenderTargetView* const maskTarget[] = {rtv_.get()};
    if (!withKey) {
        // Without a key, the face index and lastIndexStamp_ stay as they were.
        DrawQuads(context, maskTarget, mask, filterParams, 0, vertexCount, width, height);
        return true;
    }
    ClearStaleIndex(context);
    // The listed faces' quads draw the mask and their keys at once; faces
    // past the list have no key, and their quads go into the mask alone.
    const UINT keyed = std::min(vertexCount, UINT(kMaxShaderFaces) * kVerticesPerFace);
    const Quads maskAndKey{indexVs_.get(), indexLayout_.get(), maskKeyPs_.get()};
    ID3D11RenderTargetView* const bothTargets[] = {rtv_.get(), indexRtv_.get()};
    DrawQuads(context, bothTargets, maskAndKey, filterParams, 0, keyed, width, height);
    if (vertexCount > keyed)
        DrawQuads(context, maskTarget, mask, filterParams, keyed, vertexCount - keyed, width, height);
    // Recorded only after the keyed draws, so the next UpdateFaceList moves on to the following
    // stamp.
    lastIndexStamp_ = indexStamp_;
    return true;
}

void FaceMask::ClearMask(ID3D11DeviceContext* context, int32_t width, int32_t height,
                         const FrameRegion* region) const {
    // The face index is not bound here: its keys are kept across frames.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // With a region, the clear shader covers only its rectangles; the rest of the mask keeps
    // whatever it held.
    if (region)
        pass_.Draw(rtv_.get(), width, height, clearPS_.get(), nullptr, 0, clear, region);
    else
        context->ClearRenderTargetView(rtv_.get(), clear);
}

void FaceMask::ClearStaleIndex(ID3D11DeviceContext* context) {
    // Keys of earlier frames lose to this frame's until the stamp starts
    // again: only then, and on a new target, is the whole of it cleared.
    if (indexCleared_ && indexStamp_ > lastIndexStamp_) return;
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->ClearRenderTargetView(indexRtv_.get(), clear);
    indexCleared_ = true;
}

void FaceMask::DrawQuads(ID3D11DeviceContext* context, std::span<ID3D11RenderTargetView* const> targets,
                         const Quads& quads, ID3D11Buffer* filterParams, UINT firstVertex, UINT vertexCount,
                         int32_t width, int32_t height) const {
    SetFullViewport(context, width, height);
    context->OMSetRenderTargets(static_cast<UINT>(targets.size()), targets.data(), nullptr);
    // Without independent blending, every target combines by maximum.
    const float blendFactor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // ONE blending ignores the blend factor; the full sample mask keeps every sample.
    context->OMSetBlendState(blendState_.get(), blendFactor, 0xFFFFFFFFu);
    const UINT stride = sizeof(FaceMaskVertex), offset = 0;
    context->IASetInputLayout(quads.layout);
    context->IASetVertexBuffers(0, 1, vertexBuffer_.AddressOf(), &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(quads.vs, nullptr, 0);
    context->PSSetShader(quads.ps, nullptr, 0);
    // Both stages read the feather parameters in slot 0; when none are given, whatever is already
    // bound there stays.
    if (filterParams) {
        context->VSSetConstantBuffers(0, 1, &filterParams);
        context->PSSetConstantBuffers(0, 1, &filterParams);
    }
    // A zero count still binds and then unbinds the state.
    if (vertexCount > 0) context->Draw(vertexCount, firstVertex);

    // Unbinding the targets lets later passes read the mask and the index as shader resources,
    // since Direct3D 11 does not keep one resource bound for writing and reading at once.
    ID3D11RenderTargetView* const noTarget = nullptr;
    context->OMSetRenderTargets(1, &noTarget, nullptr);
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    ID3D11Buffer* const noBuffer = nullptr;
    const UINT zero = 0;
    context->IASetVertexBuffers(0, 1, &noBuffer, &zero, &zero);
}

void FaceMask::Release() {
    // Everything goes back to its starting state, so the Ensure calls rebuild from nothing.
    // lastIndexStamp_ 0 makes the next stamp 1, and indexCleared_ false makes the first keyed
    // render clear the index.
    blendState_.Reset();
    vertexBuffer_.Reset();
    vertexCapacity_ = 0;
    ps_.Reset();
    clearPS_.Reset();
    faceList_.Reset();
    inputLayout_.Reset();
    vs_.Reset();
    maskKeyPs_.Reset();
    indexLayout_.Reset();
    indexVs_.Reset();
    indexRtv_.Reset();
    indexSrv_.Reset();
    indexTexture_.Reset();
    indexCleared_ = false;
    lastIndexStamp_ = 0;
    rtv_.Reset();
    srv_.Reset();
    texture_.Reset();
}

}  // namespace facemosaic
