// The Direct3D device: creates every object, owns the immediate context,
// the shared Vulkan device reference, the descriptor and pipeline layouts,
// render passes and the pipeline cache.
//
// Lifetime: the device and its context share one public reference count.
// When it reaches zero the context finishes its work and drops what it has
// bound; the device itself goes once no object it made is left either.
#pragma once

#include "d3d11.h"
#include "pipeline_cache.h"
#include "vk_handle.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace d3d11vk {

class VulkanCore;
class D3D11DeviceContext;
class D3D11RenderTargetView;

// Descriptor bindings, from the register rules the shader compiler follows.
inline constexpr uint32_t kPixelConstantBufferBinding = 0;   // b0..b3
inline constexpr uint32_t kVertexConstantBufferBinding = 4;  // b0..b3 of the vertex stage
inline constexpr uint32_t kSamplerBinding = 16;              // s0..s3
inline constexpr uint32_t kTextureBinding = 32;              // t0..t7
inline constexpr uint32_t kConstantBufferSlots = 4;
inline constexpr uint32_t kSamplerSlots = 4;
inline constexpr uint32_t kTextureSlots = 8;

class D3D11Device final : public ID3D11Device {
public:
    D3D11Device(std::shared_ptr<VulkanCore> core, D3D_FEATURE_LEVEL featureLevel);
    ~D3D11Device();
    D3D11Device(const D3D11Device&) = delete;
    D3D11Device& operator=(const D3D11Device&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                           ID3D11Buffer** ppBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                              const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture2D** ppTexture2D) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* pResource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                       ID3D11ShaderResourceView** ppSRView) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                     ID3D11RenderTargetView** ppRTView) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                                const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                                ID3D11InputLayout** ppInputLayout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11VertexShader** ppVertexShader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11PixelShader** ppPixelShader) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                               ID3D11BlendState** ppBlendState) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                                    ID3D11RasterizerState** ppRasterizerState) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                 ID3D11SamplerState** ppSamplerState) override;
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return featureLevel_; }
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override;

    // For the objects this device makes and its context.
    const VulkanCore& Core() const { return *core_; }
    void AddInternalRef() { ++totalReferences_; }
    void ReleaseInternalRef();
    uint64_t NextObjectId() { return ++lastObjectId_; }
    VkRenderPass RenderPassFor(const TargetFormats& formats);
    // The framebuffer of views bound together (null for an empty slot),
    // made at its first use and kept until one of its views goes; a single
    // view at slot 0 has its own instead.
    VkFramebuffer FramebufferFor(const std::array<D3D11RenderTargetView*, kMaxRenderTargets>& views,
                                 VkRenderPass renderPass, VkExtent2D extent);
    // For a view going away: the framebuffers it is part of go with it. Work
    // that used them has finished, since that work kept the view alive.
    void ForgetFramebuffersOf(uint64_t viewId);
    VkPipelineLayout PipelineLayout() const { return pipelineLayout_.Get(); }
    PipelineCache& Pipelines() { return *pipelines_; }
    D3D11DeviceContext& Context() { return *context_; }

    // A removed device refuses creations and records nothing; it stays removed.
    bool Removed() const;
    // Removes the device for a Vulkan call that failed for good; the first
    // removal says so in one line.
    void Remove(VkResult result, const char* call);
    // For a catch block at a Direct3D call: the result that call returns,
    // after one line saying why. A lost device removes this one.
    HRESULT Failed(const char* call);
    // E_INVALIDARG for a call this layer refuses, as Direct3D does. The first
    // time this device refuses `call` for `reason` it says so in one line;
    // a host that repeats the call every frame gets no line per frame.
    HRESULT Refuse(const char* call, const char* reason);

private:
    void CreateLayouts();

    std::shared_ptr<VulkanCore> core_;
    D3D_FEATURE_LEVEL featureLevel_;
    std::atomic<ULONG> publicReferences_{1};
    std::atomic<ULONG> totalReferences_{1};
    std::atomic<uint64_t> lastObjectId_{0};
    std::atomic<HRESULT> removedReason_{S_OK};
    OwnedDescriptorSetLayout descriptorSetLayout_;
    OwnedPipelineLayout pipelineLayout_;
    std::mutex refusalsMutex_;
    std::vector<std::pair<std::string_view, std::string_view>> refusals_;  // said once each
    std::mutex renderPassMutex_;
    std::map<TargetFormats, OwnedRenderPass> renderPasses_;
    struct TargetSet {
        std::array<uint64_t, kMaxRenderTargets> views;  // object ids, 0 for an empty slot
        OwnedFramebuffer framebuffer;
    };
    std::mutex targetSetMutex_;
    std::vector<TargetSet> targetSets_;
    std::unique_ptr<PipelineCache> pipelines_;
    std::unique_ptr<D3D11DeviceContext> context_;  // goes first: it may still hold work
};

// Turns whatever a creation throws into the result Direct3D gives.
HRESULT ResultOfCurrentException();

// Writes one line to the layer's log sink, printf style.
void LayerLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace d3d11vk
