// Frames between the host's I420 planes and the RGBA textures the passes
// work on. The part owns everything the transfer needs: the source and
// target textures and their views, the staging copies, the plane textures,
// the conversion shaders and the CPU buffer. Each direction takes the GPU
// path (the conversion shaders) or the CPU path (the integer converters),
// chosen once per frame size from what could be made.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "d3d11core/com_ref.h"
#include "d3d11core/frame_region.h"
#include "facemosaic/i420_view.h"

namespace facemosaic {

class FullscreenPass;

enum class TransferPath { Cpu, Gpu };

struct ConversionShaders {
    ComRef<ID3D11PixelShader> yuvToRgba;  // Y, U and V planes to RGBA
    ComRef<ID3D11PixelShader> rgbaToY;    // RGBA to a luma target
    ComRef<ID3D11PixelShader> rgbaToUV;   // RGBA to a half-size U/V target
};

class FrameTransfer {
public:
    // Draws its conversions with the fullscreen pass.
    explicit FrameTransfer(const FullscreenPass& pass) : pass_(pass) {}
    FrameTransfer(const FrameTransfer&) = delete;
    FrameTransfer& operator=(const FrameTransfer&) = delete;

    // Takes the device's objects; the GPU path is open only on a hardware
    // device and only in the directions whose shaders compiled.
    void Attach(ID3D11Device* device, ID3D11DeviceContext* context, bool warp, ConversionShaders shaders);
    // Releases everything it made or was given; the size goes back to 0 x 0.
    void Release();

    // Makes the per-size objects and chooses the paths. False when the frame
    // cannot travel (no device, or the source, target or a staging copy the
    // chosen paths need could not be made, as for an empty frame); then
    // neither transfer may run.
    bool EnsureSize(uint32_t width, uint32_t height);

    // Both return false, having written nothing, when the part is not ready
    // for the view's size. With a region, its rectangles travel: the texture
    // gets at least them (the CPU path converts whole blocks of pixels) and
    // keeps what it held elsewhere; the planes get only them, and the caller
    // fills the rest. Rectangles must start on even coordinates.
    bool Upload(I420View frame, const FrameRegion* region);
    bool Readback(I420MutableView frame, const FrameRegion* region);

    // Sends a direction to the CPU for the current size, as a conversion
    // texture that could not be made does.
    void FallBackToCpu(bool upload, bool readback);

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    TransferPath UploadPath() const { return uploadPath_; }
    TransferPath ReadbackPath() const { return readbackPath_; }
    // What the passes read the frame through and render the result into.
    ID3D11ShaderResourceView* Source() const { return srcSRV_.get(); }
    ID3D11RenderTargetView* Target() const { return dstRTV_.get(); }
    ID3D11Texture2D* SourceTexture() const { return srcTexture_.get(); }
    ID3D11Texture2D* TargetTexture() const { return dstTexture_.get(); }

private:
    void ReleaseSized();
    bool Ready(int32_t width, int32_t height) const;
    void MakeGpuUpload(uint32_t width, uint32_t height);
    void MakeGpuReadback(uint32_t width, uint32_t height);
    void UploadOnCpu(const I420View& frame, const FrameRegion& rects);
    void UploadOnGpu(const I420View& frame, const FrameRegion& rects, const FrameRegion* region);
    bool ReadbackOnCpu(const I420MutableView& frame, const FrameRegion& rects, const FrameRegion* region);
    bool ReadbackOnGpu(const I420MutableView& frame, const FrameRegion& rects, const FrameRegion* region);
    // The region's rectangles of src into dst, or the whole texture without one.
    void CopyRects(ID3D11Texture2D* dst, ID3D11Texture2D* src, const FrameRegion& rects, const FrameRegion* region);

    const FullscreenPass& pass_;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    bool warp_ = true;
    ConversionShaders shaders_;

    uint32_t width_ = 0, height_ = 0;
    TransferPath uploadPath_ = TransferPath::Cpu;
    TransferPath readbackPath_ = TransferPath::Cpu;
    // Both paths: the frame as the passes read it and the target they write.
    ComRef<ID3D11Texture2D> srcTexture_;
    ComRef<ID3D11ShaderResourceView> srcSRV_;
    ComRef<ID3D11Texture2D> dstTexture_;
    ComRef<ID3D11RenderTargetView> dstRTV_;
    // CPU path: the converted frame and the target's staging copy.
    std::vector<uint8_t> cpuRgba_;
    ComRef<ID3D11Texture2D> dstStaging_;
    // GPU upload: the planes as textures, converted into the source.
    ComRef<ID3D11RenderTargetView> srcRTV_;
    ComRef<ID3D11Texture2D> planeTextures_[3];
    ComRef<ID3D11ShaderResourceView> planeSRVs_[3];
    // GPU read-back: the target converted to luma and chroma, and their staging copies.
    ComRef<ID3D11ShaderResourceView> dstSRV_;
    ComRef<ID3D11Texture2D> outYTexture_, outYStaging_;
    ComRef<ID3D11RenderTargetView> outYRTV_;
    ComRef<ID3D11Texture2D> outUVTexture_, outUVStaging_;
    ComRef<ID3D11RenderTargetView> outUVRTV_;
};

}  // namespace facemosaic
