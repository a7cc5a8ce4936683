// The one exported entry: makes a device over the shared Vulkan device of
// the requested kind.
#include "d3d11.h"
#include "d3d11_device.h"
#include "d3d11_test_hooks.h"
#include "upload_ring.h"
#include "vulkan_core.h"

namespace {

using d3d11vk::AdapterKind;

// No device exists yet to say it once; a host does not make devices per frame.
HRESULT Refuse(const char* reason) {
    // Only the first refusal for a reason is not deduplicated here. Every call logs its line, with
    // the E_INVALIDARG code shown in hex.
    d3d11vk::LayerLogLine("Direct3D 11 layer: D3D11CreateDevice refused: %s (E_INVALIDARG 0x%08X)", reason,
                          static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
}

// A null level list means 11_0. A non-null list is checked only for being empty, and its first
// entry is granted as it stands.
HRESULT CreateDevice(D3D_DRIVER_TYPE driverType, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                     ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel, ID3D11DeviceContext** ppContext) {
    if (driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_WARP)
        return Refuse("a driver type other than hardware or WARP");
    if (levels && levelCount == 0) return Refuse("a feature level list with no levels");
    // The device supports everything the library asks of 11_0, so the first
    // level requested is the one granted.
    const D3D_FEATURE_LEVEL level = levels ? levels[0] : D3D_FEATURE_LEVEL_11_0;
    const AdapterKind kind = driverType == D3D_DRIVER_TYPE_WARP ? AdapterKind::Cpu : AdapterKind::Hardware;
    // An empty result, meaning no usable Vulkan device of that kind, becomes
    // DXGI_ERROR_UNSUPPORTED rather than an exception.
    auto core = d3d11vk::VulkanCore::Acquire(kind);
    if (!core) return DXGI_ERROR_UNSUPPORTED;
    // The device starts with the one reference from its creation. GetImmediateContext adds
    // another, so when the caller asks only for the context, the Release below leaves the
    // context's reference to keep the device alive.
    auto* device = new d3d11vk::D3D11Device(std::move(core), level);
    if (pFeatureLevel) *pFeatureLevel = level;
    if (ppContext) device->GetImmediateContext(ppContext);
    if (ppDevice)
        *ppDevice = device;
    else
        device->Release();
    return S_OK;
}

}  // namespace

extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter*, D3D_DRIVER_TYPE DriverType, void*, UINT,
                                            const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT,
                                            ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                                            ID3D11DeviceContext** ppImmediateContext) {
    // The outputs are cleared before anything else, so every refusal, failure or exception leaves
    // them null.
    if (ppDevice) *ppDevice = nullptr;
    if (ppImmediateContext) *ppImmediateContext = nullptr;
    try {
        return CreateDevice(DriverType, pFeatureLevels, FeatureLevels, ppDevice, pFeatureLevel, ppImmediateContext);
    } catch (...) {
        // There is no device yet to log through, so a VulkanError or bad_alloc from Acquire or the
        // constructor is only mapped to its HRESULT, for example E_OUTOFMEMORY.
        return d3d11vk::ResultOfCurrentException();
    }
}

namespace d3d11_test {

void SetCpuDeviceCountsAsHardware(bool enabled) { d3d11vk::SetCpuCountsAsHardware(enabled); }
uint64_t ValidationMessageCount() { return d3d11vk::ValidationMessageCount(); }
uint64_t VulkanInstancesMade() { return d3d11vk::InstancesMade(); }
uint64_t VulkanDevicesMade() { return d3d11vk::DevicesMade(); }
uint64_t VulkanObjectsCreated() { return d3d11vk::createdObjectCount.load(); }
uint64_t LiveVulkanObjects() { return d3d11vk::liveObjectCount.load(); }
uint64_t RetiredUploadRings() { return d3d11vk::retiredRingCount.load(); }
size_t PipelinesBuilt(ID3D11Device* device) {
    // The interface is cast straight to this layer's device type. A null device counts as zero
    // pipelines.
    return device ? static_cast<d3d11vk::D3D11Device*>(device)->Pipelines().BuiltCount() : 0;
}

}  // namespace d3d11_test
