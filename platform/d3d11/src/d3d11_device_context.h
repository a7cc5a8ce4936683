// The immediate context. Calls are recorded into one command buffer that is
// submitted only when the CPU needs a result (Map of a staging resource) or
// at Flush, and then waited for; everything the recorded work uses is kept
// alive until then.
//
// Failures: a call that returns nothing and fails has no effect, and the
// next Map of a staging resource reports it, since what it reads misses
// that call's work. A submission that fails removes the device: its work is
// dropped with everything kept for it, and from then on nothing is recorded.
#pragma once

#include "com_ref.h"
#include "d3d11.h"
#include "d3d11_blend_state.h"
#include "d3d11_buffer.h"
#include "d3d11_device.h"
#include "d3d11_input_layout.h"
#include "d3d11_shader.h"
#include "d3d11_rasterizer_state.h"
#include "d3d11_render_target_view.h"
#include "d3d11_sampler_state.h"
#include "d3d11_shader_resource_view.h"
#include "d3d11_texture2d.h"
#include "upload_ring.h"
#include "vulkan_core.h"

#include <array>
#include <memory>
#include <vector>

namespace d3d11vk {

// A binding of the context. An object replaced after recorded work used it
// is handed to the context's keep-alive list instead of being released.
template <typename T>
struct Bound {
    Ref<T> object;
    bool used = false;
};

class D3D11DeviceContext final : public ID3D11DeviceContext {
public:
    explicit D3D11DeviceContext(D3D11Device* device);
    ~D3D11DeviceContext();
    D3D11DeviceContext(const D3D11DeviceContext&) = delete;
    D3D11DeviceContext& operator=(const D3D11DeviceContext&) = delete;

    // The context shares its device's reference count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return device_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return device_->Release(); }
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;

    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                ID3D11ShaderResourceView* const* ppShaderResourceViews) override;
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D11SamplerState* const* ppSamplers) override;
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                                  D3D11_MAPPED_SUBRESOURCE* pMappedResource) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override;
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppVertexBuffers,
                                              const UINT* pStrides, const UINT* pOffsets) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                              ID3D11DepthStencilView* pDepthStencilView) override;
    void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                           UINT SampleMask) override;
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) override;
    void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) override;
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                                 UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                                 UINT SrcSubresource, const D3D11_BOX* pSrcBox) override;
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                             const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                             UINT SrcDepthPitch) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                 const FLOAT ColorRGBA[4]) override;
    void STDMETHODCALLTYPE ClearState() override;
    void STDMETHODCALLTYPE Flush() override;

    // For the device.
    void WriteInitialData(D3D11Texture2D& texture, const D3D11_SUBRESOURCE_DATA& data);
    void WriteInitialData(D3D11Buffer& buffer, const D3D11_SUBRESOURCE_DATA& data);
    // Finishes all work and drops every binding; the device is going away.
    void Shutdown();

private:
    struct VertexBufferBinding {
        Bound<D3D11Buffer> buffer;
        UINT stride = 0;
        UINT offset = 0;
    };

    void CreateDefaults();
    VkCommandBuffer Commands();
    void Submit();
    [[noreturn]] void Abandon(const Submission& submission);
    HRESULT Finish();
    void DropWork();
    template <typename Body>
    void Guarded(const char* call, Body&& body);
    void RecordFailure(const char* call);
    void ReleaseStaging();
    void RetireRing(std::unique_ptr<UploadRing> next);
    void ReleaseRetiredRings();
    void ReleaseKept();
    void Keep(IUnknown* object);
    template <typename T>
    void Replace(Bound<T>& slot, T* object);
    template <typename T>
    static void MarkUsed(Bound<T>& slot) {
        slot.used = true;
    }
    void MarkAllUsed();
    void ForgetUse();

    UploadRing::Slice Stage(VkDeviceSize size);
    void EndRenderPass();
    void Transition(D3D11Texture2D& texture, VkImageLayout layout);
    void BeforeBufferWrite();
    void AfterBufferWrites();

    void UploadTexture(D3D11Texture2D& texture, const D3D11_BOX& box, const uint8_t* data, UINT rowPitch);
    void UploadBuffer(D3D11Buffer& buffer, VkDeviceSize offset, VkDeviceSize size, const uint8_t* data);
    // The box of src to (x, y) of dst; both checked by the caller.
    void CopyTexture(D3D11Texture2D& dst, D3D11Texture2D& src, const D3D11_BOX& box, UINT x, UINT y);
    void CopyBuffer(D3D11Buffer& dst, D3D11Buffer& src);

    bool ReadyToDraw() const;
    // The render pass and framebuffer of the bound targets, worked out at the
    // first draw after they change.
    void ResolveTargets();
    void PrepareTextures();
    void BeginRenderPass();
    void BindPipeline();
    void SetDynamicState();
    void PushDescriptors();
    void BindVertexBuffers();

    D3D11Device* device_;  // owns this context
    const VulkanCore& core_;

    // Vulkan objects of the context itself.
    OwnedCommandPool commandPool_;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    // Left pending on a lost device, where it may never complete: not to be reset.
    bool commandsAbandoned_ = false;
    OwnedFence fence_;
    std::unique_ptr<UploadRing> ring_;
    // Full rings that recorded copies still read, and maps still write into.
    std::vector<std::unique_ptr<UploadRing>> retiredRings_;
    uint32_t openDiscardMaps_ = 0;
    OwnedMemory zeroMemory_;
    OwnedImage zeroImage_;
    OwnedImageView zeroView_;
    OwnedMemory zeroBufferMemory_;
    OwnedBuffer zeroBuffer_;
    OwnedSampler defaultSampler_;

    // Recording.
    bool recording_ = false;
    // The targets of the open render pass, the first activeTargetCount_ of them.
    std::array<D3D11Texture2D*, kMaxRenderTargets> activeTargets_{};
    uint32_t activeTargetCount_ = 0;
    VkFramebuffer activeFramebuffer_ = VK_NULL_HANDLE;
    VkPipeline boundPipeline_ = VK_NULL_HANDLE;
    bool buffersWritten_ = false;
    std::vector<IUnknown*> kept_;  // one reference each, dropped after the submission
    HRESULT recordingFailure_ = S_OK;  // of the first call that failed since the last Map

    // Direct3D state.
    Bound<D3D11VertexShader> vertexShader_;
    Bound<D3D11PixelShader> pixelShader_;
    std::array<Bound<D3D11Buffer>, kConstantBufferSlots> vsConstantBuffers_;
    std::array<Bound<D3D11Buffer>, kConstantBufferSlots> psConstantBuffers_;
    std::array<Bound<D3D11ShaderResourceView>, kTextureSlots> psResources_;
    std::array<Bound<D3D11SamplerState>, kSamplerSlots> psSamplers_;
    Bound<D3D11InputLayout> inputLayout_;
    std::array<VertexBufferBinding, kMaxVertexBuffers> vertexBuffers_;
    VkPrimitiveTopology topology_ = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    std::array<Bound<D3D11RenderTargetView>, kMaxRenderTargets> renderTargets_;
    // Of the bound targets: their formats (slots up to the last one bound),
    // their common size and, once resolved, their render pass and framebuffer.
    TargetFormats targetFormats_{};
    VkExtent2D targetExtent_{};
    VkRenderPass targetsRenderPass_ = VK_NULL_HANDLE;
    VkFramebuffer targetsFramebuffer_ = VK_NULL_HANDLE;
    Bound<D3D11BlendState> blendState_;
    std::array<float, 4> blendFactor_{1.0f, 1.0f, 1.0f, 1.0f};
    Bound<D3D11RasterizerState> rasterizerState_;
    bool hasViewport_ = false;
    D3D11_VIEWPORT viewport_{};
    // Applies only while the rasterizer state enables it; none set clips everything.
    D3D11_RECT scissor_{};

    // Descriptor writes of one draw, kept here so that drawing allocates nothing.
    std::array<VkDescriptorBufferInfo, 2 * kConstantBufferSlots> bufferInfos_{};
    std::array<VkDescriptorImageInfo, kSamplerSlots + kTextureSlots> imageInfos_{};
    std::array<VkWriteDescriptorSet, 2 * kConstantBufferSlots + kSamplerSlots + kTextureSlots> writes_{};
};

}  // namespace d3d11vk
