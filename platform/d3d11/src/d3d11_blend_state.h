// A blend state: its description, and the Vulkan attachment states, one a
// render-target slot, that pipelines using it are built with.
#pragma once

#include "device_child.h"
#include "pipeline_cache.h"

#include <array>

namespace d3d11vk {

using BlendAttachments = std::array<VkPipelineColorBlendAttachmentState, kMaxRenderTargets>;

class D3D11BlendState final : public DeviceChild<ID3D11BlendState> {
public:
    D3D11BlendState(D3D11Device* device, const D3D11_BLEND_DESC& desc);

    void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) override {
        if (desc) *desc = desc_;
    }
    // Slot by slot; without IndependentBlendEnable every slot has target 0's.
    const BlendAttachments& Attachments() const { return attachments_; }

private:
    D3D11_BLEND_DESC desc_;
    BlendAttachments attachments_;
};

// Blending off, all channels written, in every slot: what applies while no
// state is set.
const BlendAttachments& DefaultBlendAttachments();

}  // namespace d3d11vk
