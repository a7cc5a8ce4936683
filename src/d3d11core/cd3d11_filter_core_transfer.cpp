// Frames between the host's I420 planes and RGBA textures, on the GPU with
// the conversion shaders or on the CPU with the integer converters.
#include <cstring>

#include "d3d11core/cd3d11_filter_core.h"
#include "d3d11core/cpu_convert.h"
#include "d3d11core/d3d11_helpers.h"

namespace facemosaic {
namespace {

// srcTexture is drawn into by the YUV-to-RGBA pass and dstTexture is read by the readback passes,
// so each RGBA texture gets views of both kinds.
constexpr UINT kShaderAndTarget = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;

// Releases the mapping in one place, whichever way the copy ends.
class MappedTexture {
public:
    // A failed Map leaves pData null, which both makes the object test false and keeps the
    // destructor from unmapping what was never mapped.
    MappedTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture) : context_(context), texture_(texture) {
        if (FAILED(context_->Map(texture_, 0, D3D11_MAP_READ, 0, &mapped_))) mapped_.pData = nullptr;
    }
    ~MappedTexture() {
        if (mapped_.pData) context_->Unmap(texture_, 0);
    }
    MappedTexture(const MappedTexture&) = delete;
    MappedTexture& operator=(const MappedTexture&) = delete;

    // Steps by RowPitch, which the driver may make wider than the texture's row of pixels, rather
    // than by width times bytes per pixel.
    const uint8_t* Row(int32_t row) const {
        return static_cast<const uint8_t*>(mapped_.pData) + static_cast<size_t>(row) * mapped_.RowPitch;
    }
    explicit operator bool() const { return mapped_.pData != nullptr; }
    int32_t Pitch() const { return static_cast<int32_t>(mapped_.RowPitch); }

private:
    ID3D11DeviceContext* context_;
    ID3D11Texture2D* texture_;
    D3D11_MAPPED_SUBRESOURCE mapped_{};
};

// The offset is taken in ptrdiff_t, so a negative stride walks up the plane as bottom-up frames
// need.
uint8_t* RowOf(uint8_t* plane, int32_t row, int32_t stride) { return plane + static_cast<ptrdiff_t>(row) * stride; }

}  // namespace

// Each view is released before the texture it was made from.
void CD3D11FilterCore::ReleaseFrameTextures() {
    srcSRV.Reset();
    srcRTV.Reset();
    srcTexture.Reset();
    dstRTV.Reset();
    dstTexture.Reset();
    dstStaging.Reset();
    ySRV.Reset();
    yTexture.Reset();
    uSRV.Reset();
    uTexture.Reset();
    vSRV.Reset();
    vTexture.Reset();
    dstSRV.Reset();
    outYRTV.Reset();
    outYTexture.Reset();
    outYStaging.Reset();
    outUVRTV.Reset();
    outUVTexture.Reset();
    outUVStaging.Reset();
}

// When the size is unchanged and a source texture exists, returns whether the set made last time
// is complete; any other call rebuilds every per-size object.
bool CD3D11FilterCore::EnsureFrameTextures(uint32_t width, uint32_t height) {
    const auto complete = [this] { return srcTexture && srcSRV && dstTexture && dstRTV && dstStaging; };
    if (width == texWidth && height == texHeight && srcTexture) return complete();
    if (!device) return false;
    // Everything goes before anything is made, so no object of an old size survives a partial
    // failure.
    ReleaseFrameTextures();
    texWidth = width;
    texHeight = height;

    // Chroma sizes round up: a 5x3 frame has 3x2 chroma planes.
    const uint32_t halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
    const auto rgba = TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, kShaderAndTarget, 0);
    device->CreateTexture2D(&rgba, nullptr, srcTexture.Put());
    if (srcTexture) device->CreateShaderResourceView(srcTexture.get(), nullptr, srcSRV.Put());
    if (srcTexture) device->CreateRenderTargetView(srcTexture.get(), nullptr, srcRTV.Put());
    device->CreateTexture2D(&rgba, nullptr, dstTexture.Put());
    if (dstTexture) device->CreateRenderTargetView(dstTexture.get(), nullptr, dstRTV.Put());
    if (dstTexture) device->CreateShaderResourceView(dstTexture.get(), nullptr, dstSRV.Put());
    // The CPU readback copies dstTexture here and maps it for reading.
    const auto staging =
        TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    device->CreateTexture2D(&staging, nullptr, dstStaging.Put());

    // The plane textures exist only when the GPU upload can run; otherwise UploadFrame converts on
    // the CPU and writes srcTexture directly.
    if (yuvToRgbaPS && !isWarp) {
        const auto luma = TextureDesc(width, height, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_SHADER_RESOURCE, 0);
        const auto chroma = TextureDesc(halfWidth, halfHeight, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_SHADER_RESOURCE, 0);
        device->CreateTexture2D(&luma, nullptr, yTexture.Put());
        if (yTexture) device->CreateShaderResourceView(yTexture.get(), nullptr, ySRV.Put());
        device->CreateTexture2D(&chroma, nullptr, uTexture.Put());
        if (uTexture) device->CreateShaderResourceView(uTexture.get(), nullptr, uSRV.Put());
        device->CreateTexture2D(&chroma, nullptr, vTexture.Put());
        if (vTexture) device->CreateShaderResourceView(vTexture.get(), nullptr, vSRV.Put());
    }
    // One pass writes Y and the other writes U and V together into one two-channel texture, so
    // both shaders are required.
    if (rgbaToYPS && rgbaToUVPS && !isWarp) {
        const auto y = TextureDesc(width, height, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
        const auto yStaging =
            TextureDesc(width, height, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        const auto uv = TextureDesc(halfWidth, halfHeight, DXGI_FORMAT_R8G8_UNORM, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_RENDER_TARGET, 0);
        const auto uvStaging =
            TextureDesc(halfWidth, halfHeight, DXGI_FORMAT_R8G8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        device->CreateTexture2D(&y, nullptr, outYTexture.Put());
        if (outYTexture) device->CreateRenderTargetView(outYTexture.get(), nullptr, outYRTV.Put());
        device->CreateTexture2D(&yStaging, nullptr, outYStaging.Put());
        device->CreateTexture2D(&uv, nullptr, outUVTexture.Put());
        if (outUVTexture) device->CreateRenderTargetView(outUVTexture.get(), nullptr, outUVRTV.Put());
        device->CreateTexture2D(&uvStaging, nullptr, outUVStaging.Put());
    }
    // Only the RGBA pair and the staging copy decide the result: missing GPU plane objects just
    // send a direction to the CPU path.
    return complete();
}

void CD3D11FilterCore::DrawFullscreen(ID3D11RenderTargetView* target, int32_t width, int32_t height,
                                      ID3D11PixelShader* shader, ID3D11ShaderResourceView* const* views,
                                      int32_t viewCount, const float clearColor[4], const FrameRegion* region) {
    // Every pass sets its own viewport, since the readback draws the chroma target at half size.
    SetFullViewport(context.get(), width, height);
    // With a region the target keeps its earlier contents outside the rectangles.
    if (!region) context->ClearRenderTargetView(target, clearColor);
    context->OMSetRenderTargets(1, &target, nullptr);
    context->VSSetShader(fullscreenVS.get(), nullptr, 0);
    context->PSSetShader(shader, nullptr, 0);
    // A zero or negative count binds and unbinds nothing.
    const UINT count = viewCount > 0 ? static_cast<UINT>(viewCount) : 0;
    if (count > 0) context->PSSetShaderResources(0, count, views);
    // The parameters sit in slot 0 for every shader, including built-in ones that declare no
    // constant buffer.
    context->PSSetConstantBuffers(0, 1, filterParamsBuffer.AddressOf());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // No input layout or vertex buffer: the vertex shader builds the triangle from SV_VertexID
    // alone.
    context->IASetInputLayout(nullptr);
    if (!region) {
        context->Draw(3, 0);
    } else {
        // The same triangle once per rectangle, clipped to it: every pixel
        // inside sees the coordinates a whole-frame pass gives it.
        context->RSSetState(scissorRasterizerState.get());
        for (const RegionRect& r : *region) {
            const D3D11_RECT scissor{r.left, r.top, r.right, r.bottom};
            context->RSSetScissorRects(1, &scissor);
            context->Draw(3, 0);
        }
        // Restores the plain rasterizer state so later draws are not clipped to the last
        // rectangle.
        context->RSSetState(rasterizerState.get());
    }

    // Neither texture may stay bound into the next pass.
    ID3D11ShaderResourceView* const nullViews[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    // nullViews has the full slot count, so any count used above can be cleared from it.
    if (count > 0) context->PSSetShaderResources(0, count, nullViews);
    ID3D11RenderTargetView* const nullTarget = nullptr;
    context->OMSetRenderTargets(1, &nullTarget, nullptr);
}

// GPU upload needs a hardware device, the conversion shader, all three plane views and a render
// target on the source texture.
bool CD3D11FilterCore::GpuUploadReady() const { return !isWarp && yuvToRgbaPS && ySRV && uSRV && vSRV && srcRTV; }

bool CD3D11FilterCore::GpuReadbackReady() const {
    return !isWarp && rgbaToYPS && rgbaToUVPS && dstSRV && outYRTV && outUVRTV && outYStaging && outUVStaging;
}

// The GPU path writes whole planes and converts them into srcTexture; any other case converts on
// the CPU into cpuRgbaBuffer and copies that in with a packed pitch of width * 4.
bool CD3D11FilterCore::UploadFrame(const uint8_t* srcY, int32_t srcYStride, const uint8_t* srcU, int32_t srcUStride,
                                   const uint8_t* srcV, int32_t srcVStride, int32_t width, int32_t height) {
    if (!srcTexture) return false;
    // A texture's row pitch cannot be negative: bottom-up frames take the CPU path.
    const bool positiveStrides = srcYStride > 0 && srcUStride > 0 && srcVStride > 0;
    if (GpuUploadReady() && positiveStrides) {
        context->UpdateSubresource(yTexture.get(), 0, nullptr, srcY, static_cast<UINT>(srcYStride), 0);
        context->UpdateSubresource(uTexture.get(), 0, nullptr, srcU, static_cast<UINT>(srcUStride), 0);
        context->UpdateSubresource(vTexture.get(), 0, nullptr, srcV, static_cast<UINT>(srcVStride), 0);
        ID3D11ShaderResourceView* const planes[] = {ySRV.get(), uSRV.get(), vSRV.get()};
        const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        DrawFullscreen(srcRTV.get(), width, height, yuvToRgbaPS.get(), planes, 3, opaqueBlack);
        return true;
    }
    // Four bytes a pixel: 1280x720 needs 3,686,400 bytes. The buffer only grows, so a smaller
    // frame reuses it.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (cpuRgbaBuffer.size() < bytes) cpuRgbaBuffer.resize(bytes);
    ConvertI420ToRgba(srcY, srcYStride, srcU, srcUStride, srcV, srcVStride, width, height, cpuRgbaBuffer.data(),
                      width * 4);
    context->UpdateSubresource(srcTexture.get(), 0, nullptr, cpuRgbaBuffer.data(), static_cast<UINT>(width) * 4, 0);
    return true;
}

bool CD3D11FilterCore::ReadbackFrame(int32_t width, int32_t height, uint8_t* dstY, int32_t dstYStride, uint8_t* dstU,
                                     int32_t dstUStride, uint8_t* dstV, int32_t dstVStride, const FrameRegion* region) {
    // Without a region, one rectangle over the whole frame is used instead, so both paths loop
    // over rectangles alike.
    FrameRegion whole;
    whole.rects[0] = {0, 0, width, height};
    whole.count = 1;
    const FrameRegion& rects = region ? *region : whole;
    if (GpuReadbackReady()) {
        const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const int32_t halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
        // Rectangles start on even coordinates, so halving them keeps every chroma sample.
        FrameRegion chromaRects = rects;
        // Left and top halve and right and bottom round up: {2, 4, 7, 9} becomes {1, 2, 4, 5}.
        for (RegionRect& r : chromaRects.rects) r = {r.left / 2, r.top / 2, (r.right + 1) / 2, (r.bottom + 1) / 2};
        // Y is drawn at full size from dstSRV and UV at half size, with the halved rectangles only
        // when a region was given.
        DrawFullscreen(outYRTV.get(), width, height, rgbaToYPS.get(), dstSRV.AddressOf(), 1, transparent, region);
        DrawFullscreen(outUVRTV.get(), halfWidth, halfHeight, rgbaToUVPS.get(), dstSRV.AddressOf(), 1, transparent,
                       region ? &chromaRects : nullptr);
        // Copied to staging because only staging textures can be mapped for reading; mapping then
        // waits for the draws above to finish.
        context->CopyResource(outYStaging.get(), outYTexture.get());
        context->CopyResource(outUVStaging.get(), outUVTexture.get());
        // A failed Y map still lets the chroma through; the caller hears of it.
        bool lumaRead = false;
        // Each rectangle's luma rows are copied from the same x in the mapped row, right - left
        // bytes a row.
        if (const MappedTexture luma(context.get(), outYStaging.get()); luma) {
            for (const RegionRect& r : rects)
                for (int32_t row = r.top; row < r.bottom; ++row)
                    std::memcpy(RowOf(dstY, row, dstYStride) + r.left, luma.Row(row) + r.left,
                                static_cast<size_t>(r.right - r.left));
            lumaRead = true;
        }
        const MappedTexture chroma(context.get(), outUVStaging.get());
        if (!chroma) return false;
        for (const RegionRect& r : chromaRects) {
            for (int32_t row = r.top; row < r.bottom; ++row) {
                const uint8_t* uv = chroma.Row(row);
                uint8_t* u = RowOf(dstU, row, dstUStride);
                uint8_t* v = RowOf(dstV, row, dstVStride);
                // The UV texture interleaves samples, U in even bytes and V in odd, so column c
                // reads bytes 2c and 2c + 1.
                for (int32_t c = r.left; c < r.right; ++c) {
                    u[c] = uv[2 * c];
                    v[c] = uv[2 * c + 1];
                }
            }
        }
        // True only when both maps succeeded; a false result may still have written the chroma.
        return lumaRead;
    }
    // The CPU path copies the whole destination to staging, maps it once and converts each
    // rectangle from its own corner.
    if (!dstStaging || !dstTexture) return false;
    context->CopyResource(dstStaging.get(), dstTexture.get());
    const MappedTexture rgba(context.get(), dstStaging.get());
    if (!rgba) return false;
    // The chroma pointers start at row top / 2 and column left / 2, the rectangle's first chroma
    // sample when its corner is even.
    for (const RegionRect& r : rects)
        ConvertRgbaToI420(rgba.Row(r.top) + static_cast<ptrdiff_t>(r.left) * 4, rgba.Pitch(), r.right - r.left,
                          r.bottom - r.top, RowOf(dstY, r.top, dstYStride) + r.left, dstYStride,
                          RowOf(dstU, r.top / 2, dstUStride) + r.left / 2, dstUStride,
                          RowOf(dstV, r.top / 2, dstVStride) + r.left / 2, dstVStride);
    return true;
}

}  // namespace facemosaic
