// The Direct3D 11 layer under the face mosaic backend: device and compiler
// set-up, the compiled-shader cache with include resolution, and the
// transfer of frames between the host's I420 planes and RGBA textures.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "d3d11core/com_ref.h"
#include "d3d11core/frame_region.h"
#include "platform/files.h"
#include "platform/module.h"

namespace facemosaic {

class CD3D11FilterCore {
public:
    CD3D11FilterCore();
    virtual ~CD3D11FilterCore();
    CD3D11FilterCore(const CD3D11FilterCore&) = delete;
    CD3D11FilterCore& operator=(const CD3D11FilterCore&) = delete;

    // True when the device exists and the fullscreen vertex shader was made.
    bool InitCore();
    // Releases everything but the include texts; safe to run any number of times.
    void ShutdownCore();
    // After the device was removed: releases everything that belonged to it
    // and makes a new device with the built-in shaders, keeping the compiler
    // module. False, with nothing of the device left, when that fails.
    bool RecreateDevice();

    // Borrowed pointers, valid until ShutdownCore; null when nothing compiled.
    ID3D11PixelShader* CompilePS(const std::string& key, const std::string& source,
                                 const platform::SystemPath& primaryDir, const platform::SystemPath& secondaryDir);
    ID3D11PixelShader* CompilePSFromFile(const platform::SystemPath& dir, const platform::SystemPath& secondaryDir,
                                         const platform::SystemPath& fileName, const std::string& key);

    // Makes the per-size textures. False when the frame cannot travel: the
    // source, destination or staging texture could not be made (for example
    // for an empty frame); then neither transfer may run.
    bool EnsureFrameTextures(uint32_t width, uint32_t height);
    // Both return false, having written nothing, when a texture they need is missing.
    bool UploadFrame(const uint8_t* srcY, int32_t srcYStride, const uint8_t* srcU, int32_t srcUStride,
                     const uint8_t* srcV, int32_t srcVStride, int32_t width, int32_t height);
    // With a region, only its rectangles are converted and written; the
    // caller fills the rest of the planes.
    bool ReadbackFrame(int32_t width, int32_t height, uint8_t* dstY, int32_t dstYStride, uint8_t* dstU,
                       int32_t dstUStride, uint8_t* dstV, int32_t dstVStride, const FrameRegion* region = nullptr);
    // The one fullscreen pass: clear, draw the fullscreen triangle, unbind.
    // With a region the target is not cleared and only the region's
    // rectangles are drawn: what lies outside them is never read.
    void DrawFullscreen(ID3D11RenderTargetView* target, int32_t width, int32_t height, ID3D11PixelShader* shader,
                        ID3D11ShaderResourceView* const* views, int32_t viewCount, const float clearColor[4],
                        const FrameRegion* region = nullptr);

protected:
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    ComRef<ID3D11VertexShader> fullscreenVS;
    ComRef<ID3D11SamplerState> linearClampSampler;
    ComRef<ID3D11Buffer> filterParamsBuffer;
    // Every pass draws with the first; passes limited to a region with the second.
    ComRef<ID3D11RasterizerState> rasterizerState;
    ComRef<ID3D11RasterizerState> scissorRasterizerState;
    ComRef<ID3D11Texture2D> srcTexture;
    ComRef<ID3D11ShaderResourceView> srcSRV;
    ComRef<ID3D11Texture2D> dstTexture;
    ComRef<ID3D11RenderTargetView> dstRTV;
    ComRef<ID3D11Texture2D> dstStaging;
    uint32_t texWidth = 0;
    uint32_t texHeight = 0;
    ComRef<ID3D11RenderTargetView> srcRTV;
    ComRef<ID3D11Texture2D> yTexture;
    ComRef<ID3D11ShaderResourceView> ySRV;
    ComRef<ID3D11Texture2D> uTexture;
    ComRef<ID3D11ShaderResourceView> uSRV;
    ComRef<ID3D11Texture2D> vTexture;
    ComRef<ID3D11ShaderResourceView> vSRV;
    ComRef<ID3D11PixelShader> yuvToRgbaPS;
    ComRef<ID3D11ShaderResourceView> dstSRV;
    ComRef<ID3D11Texture2D> outYTexture;
    ComRef<ID3D11RenderTargetView> outYRTV;
    ComRef<ID3D11Texture2D> outYStaging;
    ComRef<ID3D11Texture2D> outUVTexture;
    ComRef<ID3D11RenderTargetView> outUVRTV;
    ComRef<ID3D11Texture2D> outUVStaging;
    ComRef<ID3D11PixelShader> rgbaToYPS;
    ComRef<ID3D11PixelShader> rgbaToUVPS;
    pD3DCompile pfnD3DCompile = nullptr;
    std::unique_ptr<platform::Module> compilerModule;
    bool isWarp = false;
    std::unordered_map<std::string, ComRef<ID3D11PixelShader>> psCache;
    std::vector<uint8_t> cpuRgbaBuffer;
    std::unordered_map<std::string, std::string> includeSources;

private:
    bool LoadCompiler();
    bool CreateDevice();
    void ReleaseDeviceObjects();
    bool CompileFullscreenVS();
    bool CompileYuvToRgbaPS();
    bool CompileRgbaToYuvPS();
    void CreateSharedPipelineObjects();
    ComRef<ID3D11PixelShader> CompileBuiltinPS(const char* source);
    void ReleaseFrameTextures();
    bool GpuUploadReady() const;
    bool GpuReadbackReady() const;
};

}  // namespace facemosaic
