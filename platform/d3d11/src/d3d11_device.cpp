/*
 * Implements the Direct3D 11 device. It validates each creation call, builds the object, and turns
 * refusals and exceptions into HRESULTs. Every Create method runs its body through Guarded. A
 * removed device short-circuits there. Bad arguments go through Refuse, which logs each distinct
 * call and reason once. Exceptions go through Failed, which maps them to results and removes the
 * device on a Vulkan device loss. The device also owns the shared descriptor-set and pipeline
 * layouts, and caches render passes by target formats and framebuffers by view ids, each cache
 * under its own mutex. Two reference counts are kept: the public one shuts the context down, and
 * the total one deletes the device.
 */
#include "d3d11_device.h"

#include "com_ref.h"
#include "d3d11_blend_state.h"
#include "d3d11_buffer.h"
#include "d3d11_device_context.h"
#include "d3d11_input_layout.h"
#include "d3d11_shader.h"
#include "d3d11_rasterizer_state.h"
#include "d3d11_render_target_view.h"
#include "d3d11_sampler_state.h"
#include "d3d11_shader_resource_view.h"
#include "d3d11_texture2d.h"
#include "formats.h"
#include "platform/layer_log.h"
#include "platform/shader_interface.h"
#include "spirv_module.h"
#include "vulkan_core.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <span>
#include <vector>

namespace d3d11vk {

namespace {

// These are the limits this layer enforces. Texture width and height may be at most 16384. A
// constant buffer may hold at most 65536 bytes, which is 4096 sixteen-byte vectors. An input
// layout may have at most 16 elements.
constexpr UINT kMaxTextureSize = 16384;
constexpr UINT kMaxConstantBufferBytes = 65536;
constexpr UINT kMaxInputElements = 16;

// Runs a creation, turning anything it throws into an HRESULT. A removed
// device makes nothing. The body refuses bad arguments through `refuse`,
// which names the call.
template <typename Body>
HRESULT Guarded(D3D11Device& device, const char* call, Body&& body) {
    // This is checked before the body runs, so a removed device neither validates nor creates
    // anything. The caller's out pointer keeps the null its Create method stored.
    if (device.Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    const auto refuse = [&](const char* reason) { return device.Refuse(call, reason); };
    try {
        // Refuse itself returns E_INVALIDARG, so the body can return the refusal directly.
        return body(refuse);
    } catch (...) {
        // Any object already adopted into a Ref is released as the exception unwinds. A throw from
        // WriteInitialData therefore leaves no texture or buffer behind.
        return device.Failed(call);
    }
}

// Detach passes the reference taken by Adopt to the caller without an extra AddRef. Callers reach
// this only after checking that the out pointer is non-null.
template <typename Interface, typename Object>
HRESULT Hand(Ref<Object>& object, Interface** out) {
    *out = object.Detach();
    return S_OK;
}

// Only single-level, single-layer, single-sample 2D textures are accepted, bound at most as a
// shader resource or render target. For example, 1024x1024 with RENDER_TARGET and usage DEFAULT
// passes only if the format is renderable and no CPU access is asked for.
bool ValidTextureDesc(const D3D11_TEXTURE2D_DESC& desc, const std::optional<FormatInfo>& format) {
    if (!format || !format->texture) return false;
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > kMaxTextureSize || desc.Height > kMaxTextureSize)
        return false;
    if (desc.MipLevels != 1 || desc.ArraySize != 1 || desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0)
        return false;
    const UINT gpuBinds = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (desc.BindFlags & ~gpuBinds) return false;
    if ((desc.BindFlags & D3D11_BIND_RENDER_TARGET) && !format->renderable) return false;
    switch (desc.Usage) {
        case D3D11_USAGE_STAGING:
            // A staging texture must have no binds and some CPU access. A dynamic texture, or any
            // unknown usage, falls to the refusal below.
            return desc.BindFlags == 0 && desc.CPUAccessFlags != 0;
        case D3D11_USAGE_DEFAULT:
        case D3D11_USAGE_IMMUTABLE:
            return desc.CPUAccessFlags == 0;
        default:
            return false;  // dynamic textures are not supported
    }
}

// For example, a constant buffer of 256 bytes passes, while one of 100 bytes fails the
// multiple-of-16 rule and one of 65552 bytes exceeds the limit.
bool ValidBufferDesc(const D3D11_BUFFER_DESC& desc) {
    if (desc.ByteWidth == 0) return false;
    const UINT gpuBinds = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER;
    if (desc.BindFlags & ~gpuBinds) return false;
    if ((desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) &&
        (desc.ByteWidth % 16 != 0 || desc.ByteWidth > kMaxConstantBufferBytes))
        return false;
    switch (desc.Usage) {
        case D3D11_USAGE_STAGING:
            return desc.BindFlags == 0 && desc.CPUAccessFlags != 0;
        case D3D11_USAGE_DYNAMIC:
            // A dynamic buffer must ask for write access exactly, so READ together with WRITE is
            // refused.
            return desc.CPUAccessFlags == D3D11_CPU_ACCESS_WRITE;
        case D3D11_USAGE_DEFAULT:
        case D3D11_USAGE_IMMUTABLE:
            return desc.CPUAccessFlags == 0;
        default:
            return false;
    }
}

// Nothing is returned when the semantic has no known location, the format is unknown, or the slot
// is out of range. The per-instance class sets the attribute's instance flag.
std::optional<VertexAttribute> ToAttribute(const D3D11_INPUT_ELEMENT_DESC& element, uint32_t offset) {
    if (!element.SemanticName || element.InputSlot >= kMaxVertexBuffers) return std::nullopt;
    const auto location = platform::shader::SemanticLocation(element.SemanticName, element.SemanticIndex);
    const auto format = LookUpFormat(element.Format);
    if (!location || !format) return std::nullopt;
    return VertexAttribute{*location, element.InputSlot, format->format, offset,
                           element.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA};
}

// An APPEND_ALIGNED element continues in its own slot right after the previous element. For
// example, in slot 0, POSITION as R32G32B32_FLOAT lands at 0 and TEXCOORD as R32G32_FLOAT lands at
// 12, and the next element would go at 20. Two elements at the same location refuse the whole
// layout.
std::optional<std::vector<VertexAttribute>> ToAttributes(std::span<const D3D11_INPUT_ELEMENT_DESC> elements) {
    std::vector<VertexAttribute> attributes;
    uint32_t nextOffset[kMaxVertexBuffers] = {};
    for (const D3D11_INPUT_ELEMENT_DESC& element : elements) {
        // The slot is checked here because it indexes nextOffset below, before ToAttribute makes
        // its own check.
        if (element.InputSlot >= kMaxVertexBuffers) return std::nullopt;
        const uint32_t offset = element.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT
                                    ? nextOffset[element.InputSlot]
                                    : element.AlignedByteOffset;
        auto attribute = ToAttribute(element, offset);
        if (!attribute) return std::nullopt;
        for (const VertexAttribute& earlier : attributes)
            if (earlier.location == attribute->location) return std::nullopt;
        // An explicit offset also moves the slot's counter, to the end of that element. The lookup
        // cannot fail here, because ToAttribute already found the format.
        nextOffset[element.InputSlot] = offset + LookUpFormat(element.Format)->bytesPerTexel;
        attributes.push_back(*attribute);
    }
    return attributes;
}

// This only views the caller's bytes; nothing is copied.
std::span<const uint8_t> Bytes(const void* data, SIZE_T length) { return {static_cast<const uint8_t*>(data), length}; }

}  // namespace

namespace {

struct Failure {
    HRESULT result;
    VkResult vulkanResult;  // VK_SUCCESS when the failure came from elsewhere
    const char* reason;
};

HRESULT ResultFor(VkResult result) {
    switch (result) {
        case VK_ERROR_OUT_OF_HOST_MEMORY:
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        case VK_ERROR_MEMORY_MAP_FAILED:
            return E_OUTOFMEMORY;
        case VK_ERROR_DEVICE_LOST:
            return DXGI_ERROR_DEVICE_REMOVED;
        default:
            return E_FAIL;
    }
}

// The current exception is rethrown to learn its type. The call is valid only inside a catch
// handler, where both callers use it.
Failure CurrentFailure() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return {E_OUTOFMEMORY, VK_SUCCESS, "out of host memory"};
    } catch (const VulkanError& error) {
        // The logged reason is the Vulkan result's own name, and the HRESULT is mapped from it, so
        // VK_ERROR_MEMORY_MAP_FAILED becomes E_OUTOFMEMORY.
        return {ResultFor(error.Result()), error.Result(), ResultName(error.Result())};
    } catch (...) {
        return {E_FAIL, VK_SUCCESS, "unexpected exception"};
    }
}

// These names are used only in log lines. Any result not listed prints as E_FAIL.
const char* HresultName(HRESULT result) {
    switch (result) {
        case E_OUTOFMEMORY:
            return "E_OUTOFMEMORY";
        case E_INVALIDARG:
            return "E_INVALIDARG";
        case DXGI_ERROR_DEVICE_REMOVED:
            return "DXGI_ERROR_DEVICE_REMOVED";
        case DXGI_ERROR_DRIVER_INTERNAL_ERROR:
            return "DXGI_ERROR_DRIVER_INTERNAL_ERROR";
        default:
            return "E_FAIL";
    }
}

// Why a device is removed, as GetDeviceRemovedReason says it: a lost
// Vulkan device is a removed one, a submission refused for memory a device
// that ran out of it, and anything else the driver's fault.
HRESULT RemovedReasonFor(VkResult result) {
    if (result == VK_ERROR_DEVICE_LOST) return DXGI_ERROR_DEVICE_REMOVED;
    if (result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY) return E_OUTOFMEMORY;
    return DXGI_ERROR_DRIVER_INTERNAL_ERROR;
}

}  // namespace

// This is for callers with no device, such as D3D11CreateDevice, so nothing is logged and nothing
// is removed.
HRESULT ResultOfCurrentException() { return CurrentFailure().result; }

// A line longer than 511 characters is cut short by vsnprintf, which still ends it with a
// terminator.
void LayerLogLine(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    platform::LayerLog(line);
}

// A device is removed when its own reason is set, or when any device sharing this Vulkan core
// marked the core lost.
bool D3D11Device::Removed() const { return removedReason_.load() != S_OK || core_->Lost(); }

HRESULT D3D11Device::GetDeviceRemovedReason() {
    const HRESULT reason = removedReason_.load();
    if (reason != S_OK) return reason;
    // Lost through another device that shares the Vulkan device.
    return core_->Lost() ? DXGI_ERROR_DEVICE_REMOVED : S_OK;
}

// The core is marked lost before the reason is checked, so the other devices on the core see the
// loss even when this device was already removed. Only the first removal sets the reason and logs.
// For example, a submit refused for memory stores E_OUTOFMEMORY, and a later loss does not replace
// it.
void D3D11Device::Remove(VkResult result, const char* call) {
    if (result == VK_ERROR_DEVICE_LOST) core_->MarkLost();
    const HRESULT reason = RemovedReasonFor(result);
    HRESULT expected = S_OK;
    if (!removedReason_.compare_exchange_strong(expected, reason)) return;
    LayerLogLine("Direct3D 11 layer: %s returned %s: the device is removed (GetDeviceRemovedReason: %s 0x%08X)", call,
                 ResultName(result), HresultName(reason), static_cast<unsigned>(reason));
}

// Only a device loss removes the device here. For example, VK_ERROR_OUT_OF_DEVICE_MEMORY from an
// allocation is logged and returned as E_OUTOFMEMORY, and the device stays usable. A device
// already removed, by this call or another, returns DXGI_ERROR_DEVICE_REMOVED without a log line.
HRESULT D3D11Device::Failed(const char* call) {
    const Failure failure = CurrentFailure();
    if (failure.vulkanResult == VK_ERROR_DEVICE_LOST) Remove(failure.vulkanResult, call);
    if (Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    LayerLogLine("Direct3D 11 layer: %s failed: %s (%s 0x%08X)", call, failure.reason, HresultName(failure.result),
                 static_cast<unsigned>(failure.result));
    return failure.result;
}

// Each distinct pair of call and reason is logged once per device, comparing the text of both
// strings. Repeats return E_INVALIDARG silently. The lock covers only the list, so logging happens
// outside it.
HRESULT D3D11Device::Refuse(const char* call, const char* reason) {
    const std::pair<std::string_view, std::string_view> cause{call, reason};
    {
        const std::lock_guard lock(refusalsMutex_);
        if (std::find(refusals_.begin(), refusals_.end(), cause) != refusals_.end()) return E_INVALIDARG;
        refusals_.push_back(cause);
    }
    LayerLogLine("Direct3D 11 layer: %s refused: %s (%s 0x%08X)", call, reason, HresultName(E_INVALIDARG),
                 static_cast<unsigned>(E_INVALIDARG));
    return E_INVALIDARG;
}

// The order matters: the layouts come first because the pipeline cache takes the pipeline layout,
// and the context comes last because it takes this device. If a step throws, the members already
// built are destroyed, and D3D11CreateDevice catches the exception.
D3D11Device::D3D11Device(std::shared_ptr<VulkanCore> core, D3D_FEATURE_LEVEL featureLevel)
    : core_(std::move(core)), featureLevel_(featureLevel) {
    CreateLayouts();
    pipelines_ = std::make_unique<PipelineCache>(*core_, pipelineLayout_.Get());
    context_ = std::make_unique<D3D11DeviceContext>(this);
}

D3D11Device::~D3D11Device() = default;

// Each slot gets its own binding number, counted up from its kind's base. Pixel-stage constant
// buffers are visible to the fragment stage only and vertex-stage ones to the vertex stage only.
// Samplers and textures are visible to both stages.
void D3D11Device::CreateLayouts() {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    const auto add = [&](uint32_t first, uint32_t count, VkDescriptorType type, VkShaderStageFlags stages) {
        for (uint32_t i = 0; i < count; ++i) bindings.push_back({first + i, type, 1, stages, nullptr});
    };
    const VkShaderStageFlags both = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    add(kPixelConstantBufferBinding, kConstantBufferSlots, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
        VK_SHADER_STAGE_FRAGMENT_BIT);
    add(kVertexConstantBufferBinding, kConstantBufferSlots, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
        VK_SHADER_STAGE_VERTEX_BIT);
    add(kSamplerBinding, kSamplerSlots, VK_DESCRIPTOR_TYPE_SAMPLER, both);
    add(kTextureBinding, kTextureSlots, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, both);

    const VkDevice vk = core_->Device();
    auto setInfo = VkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    // A layout with this flag is written with push-descriptor commands, so no descriptor pool or
    // set allocation is needed.
    setInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    setInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    setInfo.pBindings = bindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateDescriptorSetLayout, vk, &setInfo, nullptr, &setLayout));
    descriptorSetLayout_ = OwnedDescriptorSetLayout(vk, setLayout);

    auto layoutInfo = VkStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = 1;
    // This points at the local handle, which is still valid at this point. Ownership of the set
    // layout already sits in descriptorSetLayout_.
    layoutInfo.pSetLayouts = &setLayout;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreatePipelineLayout, vk, &layoutInfo, nullptr, &layout));
    pipelineLayout_ = OwnedPipelineLayout(vk, layout);
}

VkRenderPass D3D11Device::RenderPassFor(const TargetFormats& formats) {
    // The lock is held across creation, so two threads missing on the same formats cannot both
    // make a render pass. An entry stays until the device goes.
    std::lock_guard lock(renderPassMutex_);
    auto found = renderPasses_.find(formats);
    if (found != renderPasses_.end()) return found->second.Get();
    // Contents are kept across passes: clears are recorded as their own
    // commands, and layouts are changed by the context's barriers outside.
    // Attachments are the bound slots in order; an empty slot is unused.
    std::array<VkAttachmentDescription, kMaxRenderTargets> attachments{};
    std::array<VkAttachmentReference, kMaxRenderTargets> references{};
    // For example, with slots 3 and formats {A, UNDEFINED, B}, the attachments are [A, B] and the
    // references are {0, UNUSED, 1}. colorAttachmentCount is then 3 while attachmentCount is 2.
    const uint32_t slots = TargetCount(formats);
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (formats[slot] == VK_FORMAT_UNDEFINED) {
            references[slot] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
            continue;
        }
        VkAttachmentDescription& attachment = attachments[count];
        attachment.format = formats[slot];
        attachment.samples = VK_SAMPLE_COUNT_1_BIT;
        // LOAD with an initial layout of COLOR_ATTACHMENT_OPTIMAL keeps earlier contents. This
        // requires the images to be in that layout already when the pass begins.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        references[slot] = {count++, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = slots;
    subpass.pColorAttachments = references.data();
    auto info = VkStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = count;
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateRenderPass, core_->Device(), &info, nullptr, &renderPass));
    // The map owns the handle. The returned raw handle stays valid while the entry exists.
    return renderPasses_.emplace(formats, OwnedRenderPass(core_->Device(), renderPass)).first->second.Get();
}

// The cache key is the array of view ids per slot, with 0 for an unbound slot. The render pass and
// extent are not part of the key, so the same views always give back the first framebuffer made
// for them.
VkFramebuffer D3D11Device::FramebufferFor(const std::array<D3D11RenderTargetView*, kMaxRenderTargets>& views,
                                          VkRenderPass renderPass, VkExtent2D extent) {
    std::array<uint64_t, kMaxRenderTargets> ids{};
    std::array<VkImageView, kMaxRenderTargets> attachments{};
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < kMaxRenderTargets; ++slot) {
        if (!views[slot]) continue;
        ids[slot] = views[slot]->Id();
        // Views are packed in slot order, which matches the packed attachment order of
        // RenderPassFor.
        attachments[count++] = views[slot]->View();
    }
    // The ids are gathered before the lock is taken. The lookup is a linear scan over every cached
    // set.
    std::lock_guard lock(targetSetMutex_);
    for (const TargetSet& set : targetSets_)
        if (set.views == ids) return set.framebuffer.Get();
    auto info = VkStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    info.renderPass = renderPass;
    info.attachmentCount = count;
    info.pAttachments = attachments.data();
    info.width = extent.width;
    info.height = extent.height;
    info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateFramebuffer, core_->Device(), &info, nullptr, &framebuffer));
    return targetSets_.emplace_back(TargetSet{ids, OwnedFramebuffer(core_->Device(), framebuffer)}).framebuffer.Get();
}

// Every cached framebuffer that has this id in any slot is erased. Passing 0 would match every set
// that has an empty slot.
void D3D11Device::ForgetFramebuffersOf(uint64_t viewId) {
    std::lock_guard lock(targetSetMutex_);
    std::erase_if(targetSets_, [viewId](const TargetSet& set) {
        return std::find(set.views.begin(), set.views.end(), viewId) != set.views.end();
    });
}

// No interface is offered: the output is nulled and E_NOINTERFACE is returned for any IID.
HRESULT D3D11Device::QueryInterface(REFIID, void** object) {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

// A public AddRef raises both counts. Internal holders use the total count alone and drop it
// through ReleaseInternalRef.
ULONG D3D11Device::AddRef() {
    ++totalReferences_;
    return ++publicReferences_;
}

// When the last public reference goes, the context is shut down while the device still exists.
// Only then is the total count dropped, which may delete the device. The return value is computed
// before that, so no member is read after deletion.
ULONG D3D11Device::Release() {
    const ULONG left = --publicReferences_;
    if (left == 0) context_->Shutdown();
    ReleaseInternalRef();
    return left;
}

void D3D11Device::ReleaseInternalRef() {
    if (--totalReferences_ == 0) delete this;
}

// The device-owned context is handed out with a reference counted on the device, not on a separate
// context object.
void D3D11Device::GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) {
    if (!ppImmediateContext) return;
    AddRef();
    *ppImmediateContext = context_.get();
}

HRESULT D3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                     ID3D11Texture2D** ppTexture2D) {
    // The out pointer is nulled first, so refusals, failures and removals all leave it null.
    if (ppTexture2D) *ppTexture2D = nullptr;
    return Guarded(*this, "CreateTexture2D", [&](const auto& refuse) -> HRESULT {
        if (!pDesc) return refuse("no description");
        const auto format = LookUpFormat(pDesc->Format);
        if (!ValidTextureDesc(*pDesc, format))
            return refuse("a size, format, usage or binding this layer cannot make");
        if (pInitialData && !pInitialData->pSysMem) return refuse("initial data without pSysMem");
        if (pDesc->Usage == D3D11_USAGE_IMMUTABLE && !pInitialData) return refuse("an immutable texture without data");
        // A null out pointer with valid arguments gets S_FALSE after full validation, and nothing
        // is created. The same pattern holds in every Create method below.
        if (!ppTexture2D) return S_FALSE;
        // Adopt takes over the constructor's initial reference. If the initial write below throws,
        // the Ref releases the texture.
        auto texture = Ref<D3D11Texture2D>::Adopt(new D3D11Texture2D(this, *pDesc, *format));
        if (pInitialData) context_->WriteInitialData(*texture.Get(), *pInitialData);
        return Hand(texture, ppTexture2D);
    });
}

HRESULT D3D11Device::CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                  ID3D11Buffer** ppBuffer) {
    if (ppBuffer) *ppBuffer = nullptr;
    return Guarded(*this, "CreateBuffer", [&](const auto& refuse) -> HRESULT {
        if (!pDesc || !ValidBufferDesc(*pDesc))
            return refuse("no description, or a size, usage or binding this layer cannot make");
        if (pInitialData && !pInitialData->pSysMem) return refuse("initial data without pSysMem");
        if (pDesc->Usage == D3D11_USAGE_IMMUTABLE && !pInitialData) return refuse("an immutable buffer without data");
        if (!ppBuffer) return S_FALSE;
        auto buffer = Ref<D3D11Buffer>::Adopt(new D3D11Buffer(this, *pDesc));
        if (pInitialData) context_->WriteInitialData(*buffer.Get(), *pInitialData);
        return Hand(buffer, ppBuffer);
    });
}

HRESULT D3D11Device::CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                              ID3D11ShaderResourceView** ppSRView) {
    if (ppSRView) *ppSRView = nullptr;
    return Guarded(*this, "CreateShaderResourceView", [&](const auto& refuse) -> HRESULT {
        D3D11Texture2D* texture = AsTexture(pResource);
        if (!texture || !(texture->Desc().BindFlags & D3D11_BIND_SHADER_RESOURCE))
            return refuse("not a texture bound as a shader resource");
        // The default view covers the whole texture in its own format, at level 0 with one level.
        // A given description may only restate it: UNKNOWN or the same format, with MipLevels 1 or
        // UINT(-1).
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = texture->Desc().Format;
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D = {0, 1};
        if (pDesc) {
            const bool sameFormat = pDesc->Format == DXGI_FORMAT_UNKNOWN || pDesc->Format == desc.Format;
            const bool wholeTexture = pDesc->Texture2D.MostDetailedMip == 0 &&
                                      (pDesc->Texture2D.MipLevels == 1 || pDesc->Texture2D.MipLevels == UINT(-1));
            if (!sameFormat || pDesc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D || !wholeTexture)
                return refuse("a view other than the whole 2D texture in its own format");
        }
        if (!ppSRView) return S_FALSE;
        auto view = Ref<D3D11ShaderResourceView>::Adopt(new D3D11ShaderResourceView(this, texture, desc));
        return Hand(view, ppSRView);
    });
}

HRESULT D3D11Device::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                            ID3D11RenderTargetView** ppRTView) {
    if (ppRTView) *ppRTView = nullptr;
    return Guarded(*this, "CreateRenderTargetView", [&](const auto& refuse) -> HRESULT {
        D3D11Texture2D* texture = AsTexture(pResource);
        if (!texture || !(texture->Desc().BindFlags & D3D11_BIND_RENDER_TARGET))
            return refuse("not a texture bound as a render target");
        // The default view is level 0 in the texture's own format. A given description may only
        // restate it.
        D3D11_RENDER_TARGET_VIEW_DESC desc{};
        desc.Format = texture->Desc().Format;
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2D = {0};
        if (pDesc) {
            const bool sameFormat = pDesc->Format == DXGI_FORMAT_UNKNOWN || pDesc->Format == desc.Format;
            if (!sameFormat || pDesc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D || pDesc->Texture2D.MipSlice != 0)
                return refuse("a view other than the 2D texture's first level in its own format");
        }
        if (!ppRTView) return S_FALSE;
        auto view = Ref<D3D11RenderTargetView>::Adopt(new D3D11RenderTargetView(this, texture, desc));
        return Hand(view, ppRTView);
    });
}

HRESULT D3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                       const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                       ID3D11InputLayout** ppInputLayout) {
    if (ppInputLayout) *ppInputLayout = nullptr;
    return Guarded(*this, "CreateInputLayout", [&](const auto& refuse) -> HRESULT {
        // The layout must have between 1 and 16 elements.
        if (!pInputElementDescs || NumElements == 0 || NumElements > kMaxInputElements)
            return refuse("no elements, or more than 16");
        if (!pShaderBytecodeWithInputSignature) return refuse("no shader bytecode");
        // The bytecode is only checked to parse as this layer's vertex shader. Attribute locations
        // come from the semantic names, not from the shader.
        if (!ParseSpirv(Bytes(pShaderBytecodeWithInputSignature, BytecodeLength), ShaderStage::Vertex))
            return refuse("bytecode that is not a vertex shader this layer made");
        auto attributes = ToAttributes({pInputElementDescs, NumElements});
        if (!attributes) return refuse("an element format or slot this layer cannot feed");
        if (!ppInputLayout) return S_FALSE;
        auto layout = Ref<D3D11InputLayout>::Adopt(new D3D11InputLayout(this, std::move(*attributes)));
        return Hand(layout, ppInputLayout);
    });
}

namespace {

// codeSize is in bytes, so 10 words give 40 bytes.
OwnedShaderModule MakeModule(VkDevice vk, const SpirvModule& spirv) {
    auto info = VkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = spirv.words.size() * sizeof(uint32_t);
    info.pCode = spirv.words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateShaderModule, vk, &info, nullptr, &module));
    return OwnedShaderModule(vk, module);
}

}  // namespace

HRESULT D3D11Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                        ID3D11VertexShader** ppVertexShader) {
    if (ppVertexShader) *ppVertexShader = nullptr;
    return Guarded(*this, "CreateVertexShader", [&](const auto& refuse) -> HRESULT {
        if (!pShaderBytecode) return refuse("no shader bytecode");
        auto spirv = ParseSpirv(Bytes(pShaderBytecode, BytecodeLength), ShaderStage::Vertex);
        if (!spirv) return refuse("bytecode that is not a vertex shader this layer made");
        if (!ppVertexShader) return S_FALSE;
        auto shader = Ref<D3D11VertexShader>::Adopt(
            new D3D11VertexShader(this, MakeModule(core_->Device(), *spirv), std::move(spirv->entryPoint)));
        return Hand(shader, ppVertexShader);
    });
}

HRESULT D3D11Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                       ID3D11PixelShader** ppPixelShader) {
    if (ppPixelShader) *ppPixelShader = nullptr;
    return Guarded(*this, "CreatePixelShader", [&](const auto& refuse) -> HRESULT {
        if (!pShaderBytecode) return refuse("no shader bytecode");
        auto spirv = ParseSpirv(Bytes(pShaderBytecode, BytecodeLength), ShaderStage::Pixel);
        if (!spirv) return refuse("bytecode that is not a pixel shader this layer made");
        if (!ppPixelShader) return S_FALSE;
        auto shader = Ref<D3D11PixelShader>::Adopt(
            new D3D11PixelShader(this, MakeModule(core_->Device(), *spirv), std::move(spirv->entryPoint)));
        return Hand(shader, ppPixelShader);
    });
}

HRESULT D3D11Device::CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc, ID3D11BlendState** ppBlendState) {
    if (ppBlendState) *ppBlendState = nullptr;
    return Guarded(*this, "CreateBlendState", [&](const auto& refuse) -> HRESULT {
        if (!pBlendStateDesc) return refuse("no description");
        // Only the five operations from ADD to MAX are accepted. Targets with blending off are not
        // checked.
        const auto validOp = [](D3D11_BLEND_OP op) { return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX; };
        // Without IndependentBlendEnable only target 0's description counts.
        const UINT described = pBlendStateDesc->IndependentBlendEnable ? kMaxRenderTargets : 1;
        for (UINT slot = 0; slot < described; ++slot) {
            const auto& target = pBlendStateDesc->RenderTarget[slot];
            if (target.BlendEnable && (!validOp(target.BlendOp) || !validOp(target.BlendOpAlpha)))
                return refuse("an unknown blend operation");
        }
        // Independent blending is refused on a Vulkan device without the feature, after the
        // per-target checks have passed.
        if (pBlendStateDesc->IndependentBlendEnable && !core_->HasIndependentBlend())
            return refuse("independent blending, which the Vulkan device lacks");
        if (!ppBlendState) return S_FALSE;
        auto state = Ref<D3D11BlendState>::Adopt(new D3D11BlendState(this, *pBlendStateDesc));
        return Hand(state, ppBlendState);
    });
}

HRESULT D3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                           ID3D11RasterizerState** ppRasterizerState) {
    if (ppRasterizerState) *ppRasterizerState = nullptr;
    return Guarded(*this, "CreateRasterizerState", [&](const auto& refuse) -> HRESULT {
        if (!pRasterizerDesc) return refuse("no description");
        const auto& desc = *pRasterizerDesc;
        // Solid and wireframe fill are the only fill modes accepted. The cull mode must lie
        // between NONE and BACK.
        if (desc.FillMode != D3D11_FILL_SOLID && desc.FillMode != D3D11_FILL_WIREFRAME)
            return refuse("an unknown fill mode");
        if (desc.CullMode < D3D11_CULL_NONE || desc.CullMode > D3D11_CULL_BACK) return refuse("an unknown cull mode");
        if (!ppRasterizerState) return S_FALSE;
        auto state = Ref<D3D11RasterizerState>::Adopt(new D3D11RasterizerState(this, desc));
        return Hand(state, ppRasterizerState);
    });
}

HRESULT D3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc, ID3D11SamplerState** ppSamplerState) {
    if (ppSamplerState) *ppSamplerState = nullptr;
    return Guarded(*this, "CreateSamplerState", [&](const auto& refuse) -> HRESULT {
        // The sampler description is not checked here. Any non-null description goes to
        // D3D11SamplerState as it stands.
        if (!pSamplerDesc) return refuse("no description");
        if (!ppSamplerState) return S_FALSE;
        auto state = Ref<D3D11SamplerState>::Adopt(new D3D11SamplerState(this, *pSamplerDesc));
        return Hand(state, ppSamplerState);
    });
}

}  // namespace d3d11vk
