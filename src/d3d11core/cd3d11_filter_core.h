// The Direct3D 11 layer under the face mosaic backend: device and compiler
// set-up, the compiled-shader cache with include resolution and the one
// fullscreen pass; frames travel through its frame transfer.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "d3d11core/com_ref.h"
#include "d3d11core/frame_region.h"
#include "d3d11core/frame_transfer.h"
#include "d3d11core/fullscreen_pass.h"
#include "facemosaic/i420_view.h"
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

    // Makes the per-size objects of the frame transfer. False when the frame
    // cannot travel (for example an empty frame); then neither transfer may run.
    bool EnsureFrameTextures(uint32_t width, uint32_t height);
    // Both return false, having written nothing, when the transfer is not
    // ready for the frame's size. With a region, only its rectangles travel;
    // the caller fills the rest of the planes.
    bool UploadFrame(I420View frame, const FrameRegion* region = nullptr);
    bool ReadbackFrame(I420MutableView frame, const FrameRegion* region = nullptr);
    // The one fullscreen pass: clear, draw the fullscreen triangle, unbind.
    // With a region the target is not cleared and only the region's
    // rectangles are drawn: what lies outside them is never read.
    void DrawFullscreen(ID3D11RenderTargetView* target, int32_t width, int32_t height, ID3D11PixelShader* shader,
                        ID3D11ShaderResourceView* const* views, int32_t viewCount, const float clearColor[4],
                        const FrameRegion* region = nullptr);

protected:
    // Tests and benchmarks look in through it, and the library never does.
    friend class CoreProbe;

    // What the backend uses of the core, by these names and nothing else.
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    ComRef<ID3D11SamplerState> linearClampSampler;
    ComRef<ID3D11Buffer> filterParamsBuffer;
    // The frame transfer's source view and target view and its size, as
    // EnsureFrameTextures left them; borrowed from the transfer, which owns
    // them, and cleared with it.
    ID3D11ShaderResourceView* srcSRV = nullptr;
    ID3D11RenderTargetView* dstRTV = nullptr;
    uint32_t texWidth = 0;
    uint32_t texHeight = 0;
    std::unordered_map<std::string, ComRef<ID3D11PixelShader>> psCache;
    std::unordered_map<std::string, std::string> includeSources;

    // The core's own: the compiler, the device kind and its parts.
    pD3DCompile pfnD3DCompile = nullptr;
    std::unique_ptr<platform::Module> compilerModule;
    bool isWarp = false;
    FullscreenPass fullscreen;
    FrameTransfer transfer{fullscreen};

    // For the parts a derived class owns: the loaded compiler (null while
    // none) and the pass they draw with.
    pD3DCompile Compiler() const { return pfnD3DCompile; }
    const FullscreenPass& Fullscreen() const { return fullscreen; }

    // A built-in shader with entry PSMain; null when it does not compile.
    ComRef<ID3D11PixelShader> CompileBuiltinPS(const char* source);

private:
    bool LoadCompiler();
    bool CreateDevice();
    void ReleaseDeviceObjects();
    // The fullscreen pass and the objects every pass shares.
    bool CreateSharedPipeline();
    // The conversion shaders, handed to the frame transfer; a missing one
    // sends its direction to the CPU.
    void AttachFrameTransfer();
};

}  // namespace facemosaic
