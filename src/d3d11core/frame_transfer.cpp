/*
 * Moves frames between I420 planes and the RGBA source and target textures. EnsureSize builds the
 * per-size textures and picks each direction's path, trying the GPU objects and falling back to
 * the CPU when any of them fails. Upload and Readback check Ready and then dispatch by path,
 * sending only the region's rectangles when one is given. GPU conversions are drawn through the
 * shared fullscreen pass; CPU ones use the integer converters and a mapped staging copy.
 */
#include "d3d11core/frame_transfer.h"

#include <algorithm>
#include <cstring>

#include "d3d11core/fullscreen_pass.h"
#include "d3d11core/d3d11_helpers.h"
#include "frame/cpu_convert.h"
#include "log/log_sink.h"

namespace facemosaic {
namespace {

constexpr UINT kShaderAndTarget = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;

// Releases the mapping in one place, whichever way the copy ends.
class MappedTexture {
public:
    // Map with no flags waits until the GPU has finished with the texture. On failure pData is
    // cleared, so the object tests false and the destructor skips Unmap.
    MappedTexture(ID3D11DeviceContext* context, ID3D11Texture2D* texture) : context_(context), texture_(texture) {
        if (FAILED(context_->Map(texture_, 0, D3D11_MAP_READ, 0, &mapped_))) mapped_.pData = nullptr;
    }
    ~MappedTexture() {
        if (mapped_.pData) context_->Unmap(texture_, 0);
    }
    MappedTexture(const MappedTexture&) = delete;
    MappedTexture& operator=(const MappedTexture&) = delete;

    // Rows step by the driver's RowPitch, which can be wider than the texture's row of texels.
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

FrameRegion WholeFrame(int32_t width, int32_t height) {
    FrameRegion whole;
    whole.rects[0] = {0, 0, width, height};
    whole.count = 1;
    return whole;
}

// Rectangles start on even coordinates, so halving them keeps every chroma sample.
FrameRegion ChromaRects(const FrameRegion& rects) {
    FrameRegion chroma = rects;
    // An odd right or bottom edge rounds up: {0,0,101,51} becomes {0,0,51,26}, keeping the chroma
    // sample shared with the last pixel.
    for (RegionRect& r : chroma.rects) r = {r.left / 2, r.top / 2, (r.right + 1) / 2, (r.bottom + 1) / 2};
    return chroma;
}

// Front 0, back 1: the single depth slice of a 2D texture.
D3D11_BOX BoxOf(const RegionRect& r) {
    return {static_cast<UINT>(r.left), static_cast<UINT>(r.top), 0, static_cast<UINT>(r.right),
            static_cast<UINT>(r.bottom), 1};
}

const char16_t* PathName(TransferPath path) { return path == TransferPath::Gpu ? u"GPU" : u"CPU"; }

}  // namespace

// Release first drops the old size's objects and shaders. Device and context are held as raw
// pointers with no reference of their own.
void FrameTransfer::Attach(ID3D11Device* device, ID3D11DeviceContext* context, bool warp, ConversionShaders shaders) {
    Release();
    device_ = device;
    context_ = context;
    warp_ = warp;
    shaders_ = std::move(shaders);
}

void FrameTransfer::Release() {
    ReleaseSized();
    shaders_ = {};
    context_ = nullptr;
    device_ = nullptr;
}

void FrameTransfer::ReleaseSized() {
    // This also leaves both paths on the CPU; EnsureSize reopens the GPU ones.
    width_ = height_ = 0;
    FallBackToCpu(true, true);  // with no size it makes no staging copy
    dstStaging_.Reset();
    dstRTV_.Reset();
    dstTexture_.Reset();
    srcSRV_.Reset();
    srcTexture_.Reset();
    cpuRgba_ = {};
}

bool FrameTransfer::EnsureSize(uint32_t width, uint32_t height) {
    // At the same size nothing is rebuilt and Ready gives the answer, so a size whose source
    // exists but whose other objects failed stays unready.
    if (width == width_ && height == height_ && srcTexture_) return Ready(int32_t(width), int32_t(height));
    if (!device_) return false;
    ReleaseSized();
    // The size is stored before anything is made because FallBackToCpu reads it to size the
    // staging copy.
    width_ = width;
    height_ = height;

    const auto rgba = TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, kShaderAndTarget, 0);
    device_->CreateTexture2D(&rgba, nullptr, srcTexture_.Put());
    if (srcTexture_) device_->CreateShaderResourceView(srcTexture_.get(), nullptr, srcSRV_.Put());
    device_->CreateTexture2D(&rgba, nullptr, dstTexture_.Put());
    if (dstTexture_) device_->CreateRenderTargetView(dstTexture_.get(), nullptr, dstRTV_.Put());
    // When warp_ is set or a shader is missing, the direction stays on the CPU path that
    // ReleaseSized chose.
    if (!warp_ && shaders_.yuvToRgba) MakeGpuUpload(width, height);
    if (!warp_ && shaders_.rgbaToY && shaders_.rgbaToUV) MakeGpuReadback(width, height);
    // This also releases what a partly failed MakeGpuReadback left behind, and makes the RGBA
    // staging copy the CPU read-back needs.
    if (readbackPath_ == TransferPath::Cpu) FallBackToCpu(false, true);
    const bool ready = Ready(int32_t(width), int32_t(height));
    if (ready)
        LogMessage(u"[D3D11FilterCore] frames of %ux%u: upload on the %s, read-back on the %s\n", width, height,
                   PathName(uploadPath_), PathName(readbackPath_));
    return ready;
}

void FrameTransfer::MakeGpuUpload(uint32_t width, uint32_t height) {
    // Chroma planes are half size, rounded up: 1919 x 1079 gives 960 x 540.
    const uint32_t sizes[3][2] = {{width, height}, {(width + 1) / 2, (height + 1) / 2}, {(width + 1) / 2, (height + 1) / 2}};
    // The source was made with render-target binding, so the GPU upload draws the converted frame
    // straight into it.
    bool made = srcTexture_ && SUCCEEDED(device_->CreateRenderTargetView(srcTexture_.get(), nullptr, srcRTV_.Put()));
    for (int plane = 0; plane < 3 && made; ++plane) {
        const auto desc = TextureDesc(sizes[plane][0], sizes[plane][1], DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_SHADER_RESOURCE, 0);
        made = SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, planeTextures_[plane].Put())) &&
               SUCCEEDED(device_->CreateShaderResourceView(planeTextures_[plane].get(), nullptr, planeSRVs_[plane].Put()));
    }
    // Any failure releases the partial objects and keeps the upload on the CPU.
    if (made) uploadPath_ = TransferPath::Gpu;
    else FallBackToCpu(true, false);
}

void FrameTransfer::MakeGpuReadback(uint32_t width, uint32_t height) {
    const uint32_t halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
    const auto y = TextureDesc(width, height, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
    const auto yStaging = TextureDesc(width, height, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    const auto uv =
        TextureDesc(halfWidth, halfHeight, DXGI_FORMAT_R8G8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
    const auto uvStaging =
        TextureDesc(halfWidth, halfHeight, DXGI_FORMAT_R8G8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    // The chain stops at the first failure and keeps what it made; EnsureSize then sends read-back
    // to the CPU, which releases those objects.
    const bool made = dstTexture_ &&
                      SUCCEEDED(device_->CreateShaderResourceView(dstTexture_.get(), nullptr, dstSRV_.Put())) &&
                      SUCCEEDED(device_->CreateTexture2D(&y, nullptr, outYTexture_.Put())) &&
                      SUCCEEDED(device_->CreateRenderTargetView(outYTexture_.get(), nullptr, outYRTV_.Put())) &&
                      SUCCEEDED(device_->CreateTexture2D(&yStaging, nullptr, outYStaging_.Put())) &&
                      SUCCEEDED(device_->CreateTexture2D(&uv, nullptr, outUVTexture_.Put())) &&
                      SUCCEEDED(device_->CreateRenderTargetView(outUVTexture_.get(), nullptr, outUVRTV_.Put())) &&
                      SUCCEEDED(device_->CreateTexture2D(&uvStaging, nullptr, outUVStaging_.Put()));
    if (made) readbackPath_ = TransferPath::Gpu;
}

void FrameTransfer::FallBackToCpu(bool upload, bool readback) {
    if (upload) {
        srcRTV_.Reset();
        for (int plane = 0; plane < 3; ++plane) {
            planeSRVs_[plane].Reset();
            planeTextures_[plane].Reset();
        }
        uploadPath_ = TransferPath::Cpu;
    }
    if (readback) {
        dstSRV_.Reset();
        outYRTV_.Reset();
        outYTexture_.Reset();
        outYStaging_.Reset();
        outUVRTV_.Reset();
        outUVTexture_.Reset();
        outUVStaging_.Reset();
        readbackPath_ = TransferPath::Cpu;
        if (!dstStaging_ && device_ && width_ > 0 && height_ > 0) {
            const auto staging =
                TextureDesc(width_, height_, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
            device_->CreateTexture2D(&staging, nullptr, dstStaging_.Put());
        }
    }
}

// Only the CPU read-back needs the staging copy; the CPU upload needs nothing beyond the source.
// The view's size must equal the stored one.
bool FrameTransfer::Ready(int32_t width, int32_t height) const {
    return srcTexture_ && srcSRV_ && dstTexture_ && dstRTV_ && (readbackPath_ == TransferPath::Gpu || dstStaging_) &&
           width == int32_t(width_) && height == int32_t(height_);
}

bool FrameTransfer::Upload(I420View frame, const FrameRegion* region) {
    if (!Ready(frame.width, frame.height)) return false;
    // A null region still yields one whole-frame rectangle here. The pointer itself is passed on,
    // so the GPU draw knows whether a region was given.
    const FrameRegion rects = region ? *region : WholeFrame(frame.width, frame.height);
    // A texture's row pitch cannot be negative: bottom-up frames take the CPU path.
    if (uploadPath_ == TransferPath::Gpu && frame.PositiveStrides()) UploadOnGpu(frame, rects, region);
    else UploadOnCpu(frame, rects);
    return true;
}

void FrameTransfer::UploadOnGpu(const I420View& f, const FrameRegion& rects, const FrameRegion* region) {
    for (const RegionRect& r : rects) {
        const D3D11_BOX luma = BoxOf(r);
        // Each plane gets only the rectangle's texels, read from the frame at the rectangle's
        // first byte with the frame's stride.
        context_->UpdateSubresource(planeTextures_[0].get(), 0, &luma, f.YRow(r.top) + r.left, UINT(f.yStride), 0);
        // The chroma box halves the luma rectangle, with an odd right or bottom rounding up, as in
        // ChromaRects.
        const RegionRect c{r.left / 2, r.top / 2, (r.right + 1) / 2, (r.bottom + 1) / 2};
        const D3D11_BOX chroma = BoxOf(c);
        context_->UpdateSubresource(planeTextures_[1].get(), 0, &chroma, f.URow(c.top) + c.left, UINT(f.uStride), 0);
        context_->UpdateSubresource(planeTextures_[2].get(), 0, &chroma, f.VRow(c.top) + c.left, UINT(f.vStride), 0);
    }
    ID3D11ShaderResourceView* const planes[] = {planeSRVs_[0].get(), planeSRVs_[1].get(), planeSRVs_[2].get()};
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The three planes are converted into the source texture, over the region or the whole frame.
    pass_.Draw(srcRTV_.get(), f.width, f.height, shaders_.yuvToRgba.get(), planes, 3, opaqueBlack, region);
}

void FrameTransfer::UploadOnCpu(const I420View& f, const FrameRegion& rects) {
    // The buffer is packed at width times four and only grows. Pixels sit at their frame offsets,
    // so each box upload reads them in place.
    const size_t pitch = size_t(f.width) * 4;
    if (cpuRgba_.size() < pitch * size_t(f.height)) cpuRgba_.resize(pitch * size_t(f.height));
    for (RegionRect r : rects) {
        // Whole blocks of the converter, so that every pixel gets the bytes
        // a whole-frame upload gives it.
        r.left &= ~(kI420ToRgbaBlock - 1);
        // The masks need kI420ToRgbaBlock to be a power of two. Only columns are widened, and the
        // widened right edge is clipped to the frame.
        r.right = std::min(f.width, (r.right + kI420ToRgbaBlock - 1) & ~(kI420ToRgbaBlock - 1));
        uint8_t* at = cpuRgba_.data() + size_t(r.top) * pitch + size_t(r.left) * 4;
        ConvertI420ToRgba(f.YRow(r.top) + r.left, f.yStride, f.URow(r.top / 2) + r.left / 2, f.uStride,
                          f.VRow(r.top / 2) + r.left / 2, f.vStride, r.right - r.left, r.bottom - r.top, at,
                          int32_t(pitch));
        const D3D11_BOX box = BoxOf(r);
        context_->UpdateSubresource(srcTexture_.get(), 0, &box, at, UINT(pitch), 0);
    }
}

void FrameTransfer::CopyRects(ID3D11Texture2D* dst, ID3D11Texture2D* src, const FrameRegion& rects,
                              const FrameRegion* region) {
    // Without a region the whole texture is copied in one call, even though rects then holds the
    // whole-frame rectangle.
    if (!region) return context_->CopyResource(dst, src);
    for (const RegionRect& r : rects) {
        const D3D11_BOX box = BoxOf(r);
        context_->CopySubresourceRegion(dst, 0, UINT(r.left), UINT(r.top), 0, src, 0, &box);
    }
}

bool FrameTransfer::Readback(I420MutableView frame, const FrameRegion* region) {
    if (!Ready(frame.width, frame.height)) return false;
    const FrameRegion rects = region ? *region : WholeFrame(frame.width, frame.height);
    return readbackPath_ == TransferPath::Gpu ? ReadbackOnGpu(frame, rects, region)
                                              : ReadbackOnCpu(frame, rects, region);
}

bool FrameTransfer::ReadbackOnGpu(const I420MutableView& f, const FrameRegion& rects, const FrameRegion* region) {
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const FrameRegion chromaRects = ChromaRects(rects);
    const int32_t halfWidth = (f.width + 1) / 2, halfHeight = (f.height + 1) / 2;
    // Luma is drawn at full size and chroma at half size over the halved rectangles, both reading
    // the RGBA target through one view.
    pass_.Draw(outYRTV_.get(), f.width, f.height, shaders_.rgbaToY.get(), dstSRV_.AddressOf(), 1,
                         transparent, region);
    pass_.Draw(outUVRTV_.get(), halfWidth, halfHeight, shaders_.rgbaToUV.get(), dstSRV_.AddressOf(), 1,
                         transparent, region ? &chromaRects : nullptr);
    // Both copies into staging are queued before either map, and each map then waits for its own
    // copy.
    CopyRects(outYStaging_.get(), outYTexture_.get(), rects, region);
    CopyRects(outUVStaging_.get(), outUVTexture_.get(), chromaRects, region);
    // A failed Y map still lets the chroma through; the caller hears of it.
    bool lumaRead = false;
    // Scoped to the if, so the luma staging copy is unmapped before the chroma one is mapped.
    if (const MappedTexture luma(context_, outYStaging_.get()); luma) {
        for (const RegionRect& r : rects)
            for (int32_t row = r.top; row < r.bottom; ++row)
                std::memcpy(f.YRow(row) + r.left, luma.Row(row) + r.left, size_t(r.right - r.left));
        lumaRead = true;
    }
    const MappedTexture chroma(context_, outUVStaging_.get());
    // A failed chroma map returns false even when luma was already written.
    if (!chroma) return false;
    for (const RegionRect& r : chromaRects) {
        for (int32_t row = r.top; row < r.bottom; ++row) {
            // Chroma texels are two bytes, U then V, so column c reads bytes 2c and 2c + 1.
            const uint8_t* uv = chroma.Row(row);
            uint8_t* u = f.URow(row);
            uint8_t* v = f.VRow(row);
            for (int32_t c = r.left; c < r.right; ++c) {
                u[c] = uv[2 * c];
                v[c] = uv[2 * c + 1];
            }
        }
    }
    return lumaRead;
}

bool FrameTransfer::ReadbackOnCpu(const I420MutableView& f, const FrameRegion& rects, const FrameRegion* region) {
    // Only the region's rectangles are refreshed in staging, and only those rectangles are read
    // back.
    CopyRects(dstStaging_.get(), dstTexture_.get(), rects, region);
    const MappedTexture rgba(context_, dstStaging_.get());
    if (!rgba) return false;
    for (const RegionRect& r : rects)
        ConvertRgbaToI420(rgba.Row(r.top) + ptrdiff_t{r.left} * 4, rgba.Pitch(), r.right - r.left, r.bottom - r.top,
                          f.YRow(r.top) + r.left, f.yStride, f.URow(r.top / 2) + r.left / 2, f.uStride,
                          f.VRow(r.top / 2) + r.left / 2, f.vStride);
    return true;
}

}  // namespace facemosaic
