/*
 * Sets up and tears down the Direct3D 11 side of the core. InitCore runs in a fixed order: load a
 * shader compiler, make the device, build the fullscreen pass with the shared sampler and
 * parameter buffer, then hand the conversion shaders to the frame transfer. RecreateDevice repeats
 * the last three steps with the compiler kept, and ReleaseDeviceObjects drops everything that
 * belongs to the device. The frame calls go straight on to the transfer and the fullscreen pass.
 */
#include "d3d11core/cd3d11_filter_core.h"

#include <cfloat>

#include "d3d11core/d3d11_helpers.h"
#include "d3d11core/filter_params.h"
#include "log/log_sink.h"
#include "platform/layer_log.h"

namespace facemosaic {
namespace {

// Tried in this order; the first module that both loads and exports D3DCompile is kept.
constexpr const char16_t* kCompilerModules[] = {u"d3dcompiler_47.dll", u"d3dcompiler_46.dll", u"d3dcompiler_43.dll"};
// Highest first: D3D11CreateDevice takes the first level of this list that the driver supports and
// reports it in obtained.
constexpr D3D_FEATURE_LEVEL kFeatureLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};

// What the Direct3D 11 layer of other systems says about its failures.
void ForwardLayerLine(const char* line) { LogMessage(u"[D3D11FilterCore] %S\n", line); }

}  // namespace

CD3D11FilterCore::CD3D11FilterCore() = default;

CD3D11FilterCore::~CD3D11FilterCore() { ShutdownCore(); }

// The order is needed: CreateSharedPipeline uses both the device and pfnD3DCompile, and
// AttachFrameTransfer uses the pass that pipeline builds. CreateDevice logs its own reason on
// failure, so no second line is written here.
bool CD3D11FilterCore::InitCore() {
    LogMessage(u"[D3D11FilterCore] InitCore begin\n");
    if (!LoadCompiler()) {
        LogMessage(u"[D3D11FilterCore] InitCore FAILED: no d3dcompiler DLL found\n");
        return false;
    }
    if (!CreateDevice()) return false;
    if (!CreateSharedPipeline()) {
        LogMessage(u"[D3D11FilterCore] InitCore %s\n", u"FAILED");
        return false;
    }
    AttachFrameTransfer();
    LogMessage(u"[D3D11FilterCore] InitCore %s\n", u"succeeded");
    return true;
}

bool CD3D11FilterCore::LoadCompiler() {
    // A module that loads but lacks the export is dropped before the next name is tried, so
    // compilerModule ends empty when every name fails.
    for (const char16_t* name : kCompilerModules) {
        compilerModule = platform::Module::Load(name);
        if (!compilerModule) continue;
        pfnD3DCompile = reinterpret_cast<pD3DCompile>(compilerModule->Symbol("D3DCompile"));
        if (pfnD3DCompile) {
            LogMessage(u"[D3D11FilterCore] loaded shader compiler: %s\n", name);
            return true;
        }
        compilerModule.reset();
    }
    return false;
}

bool CD3D11FilterCore::CreateDevice() {
    // Installed before creation so that lines the Direct3D 11 layer writes while the device is
    // being made already reach the log.
    platform::SetLayerLogSink(&ForwardLayerLine);
    // Cleared first so that a recreation that lands on hardware does not keep the flag of an
    // earlier WARP device.
    isWarp = false;
    D3D_FEATURE_LEVEL obtained = static_cast<D3D_FEATURE_LEVEL>(0);
    // Both attempts share one call: default adapter, no flags, the three levels of kFeatureLevels,
    // and the device and context written straight into the members.
    const auto create = [&](D3D_DRIVER_TYPE driver) {
        return D3D11CreateDevice(nullptr, driver, nullptr, 0, kFeatureLevels, 3, D3D11_SDK_VERSION, device.Put(),
                                 &obtained, context.Put());
    };
    // A hardware failure is not final: WARP renders on the CPU, and with isWarp set the transfer
    // skips its GPU conversion paths.
    if (FAILED(create(D3D_DRIVER_TYPE_HARDWARE))) {
        LogNotice(u"D3D11FilterCore: hardware D3D11 device failed, falling back to WARP (CPU).\n");
        const HRESULT hr = create(D3D_DRIVER_TYPE_WARP);
        if (FAILED(hr)) {
            LogMessage(u"[D3D11FilterCore] InitCore FAILED: WARP device creation failed (hr=0x%08X)\n",
                       static_cast<unsigned>(hr));
            return false;
        }
        isWarp = true;
    }
    LogMessage(u"[D3D11FilterCore] device created: %s, feature level 0x%04X\n", isWarp ? u"WARP/CPU" : u"hardware",
               static_cast<unsigned>(obtained));
    return true;
}

// Returns false only when the fullscreen vertex shader cannot be made; the sampler, the parameter
// buffer and the pass's states follow it.
bool CD3D11FilterCore::CreateSharedPipeline() {
    if (!fullscreen.CreateShader(device.get(), pfnD3DCompile)) return false;
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = FLT_MAX;
    device->CreateSamplerState(&sampler, linearClampSampler.Put());

    // Sized to FilterParams; default usage means the CPU cannot map it, so its contents are
    // changed through the context.
    D3D11_BUFFER_DESC params{};
    params.ByteWidth = sizeof(FilterParams);
    params.Usage = D3D11_USAGE_DEFAULT;
    params.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    device->CreateBuffer(&params, nullptr, filterParamsBuffer.Put());
    // The pass's states are made last, once the parameter buffer they are given exists.
    fullscreen.CreateStates(device.get(), context.get(), filterParamsBuffer.get());
    return true;
}

// Device objects go first, then the function pointer is cleared before the module that holds its
// code is unloaded, so no pointer into an unloaded module remains. A second run finds everything
// already empty.
void CD3D11FilterCore::ShutdownCore() {
    ReleaseDeviceObjects();
    pfnD3DCompile = nullptr;
    compilerModule.reset();
}

// The compiler is checked, not reloaded: without one from InitCore the pipeline cannot be built.
// Any failure releases again, so a half-made device never stays behind.
bool CD3D11FilterCore::RecreateDevice() {
    ReleaseDeviceObjects();
    if (!pfnD3DCompile || !CreateDevice() || !CreateSharedPipeline()) {
        ReleaseDeviceObjects();
        return false;
    }
    AttachFrameTransfer();
    return true;
}

// The transfer and the borrowed views go first, since srcSRV and dstRTV point into it; psCache
// goes because its shaders belong to this device; the context and device go last, after every
// object made from them. includeSources is kept.
void CD3D11FilterCore::ReleaseDeviceObjects() {
    transfer.Release();
    srcSRV = nullptr;
    dstRTV = nullptr;
    texWidth = texHeight = 0;
    psCache.clear();
    fullscreen.Release();
    filterParamsBuffer.Reset();
    linearClampSampler.Reset();
    context.Reset();
    device.Reset();
}

// Copies the transfer's views and size into the protected members whatever the result, so the
// backend always sees the transfer's current state.
bool CD3D11FilterCore::EnsureFrameTextures(uint32_t width, uint32_t height) {
    const bool ready = transfer.EnsureSize(width, height);
    srcSRV = transfer.Source();
    dstRTV = transfer.Target();
    texWidth = transfer.Width();
    texHeight = transfer.Height();
    return ready;
}

// The transfer picks the GPU or CPU path itself.
bool CD3D11FilterCore::UploadFrame(I420View frame, const FrameRegion* region) {
    return transfer.Upload(frame, region);
}

bool CD3D11FilterCore::ReadbackFrame(I420MutableView frame, const FrameRegion* region) {
    return transfer.Readback(frame, region);
}

void CD3D11FilterCore::DrawFullscreen(ID3D11RenderTargetView* target, int32_t width, int32_t height,
                                      ID3D11PixelShader* shader, ID3D11ShaderResourceView* const* views,
                                      int32_t viewCount, const float clearColor[4], const FrameRegion* region) {
    fullscreen.Draw(target, width, height, shader, views, viewCount, clearColor, region);
}

}  // namespace facemosaic
