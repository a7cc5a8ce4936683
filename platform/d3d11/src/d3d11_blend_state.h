// A blend state: its description, and the Vulkan attachment state that
// pipelines using it are built with.
#pragma once

#include "device_child.h"

namespace d3d11vk {

class D3D11BlendState final : public DeviceChild<ID3D11BlendState> {
public:
    D3D11BlendState(D3D11Device* device, const D3D11_BLEND_DESC& desc);

    void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) override {
        if (desc) *desc = desc_;
    }
    const VkPipelineColorBlendAttachmentState& Attachment() const { return attachment_; }

private:
    D3D11_BLEND_DESC desc_;
    VkPipelineColorBlendAttachmentState attachment_;
};

// Blending off, all channels written: what applies while no state is set.
VkPipelineColorBlendAttachmentState DefaultBlendAttachment();

}  // namespace d3d11vk
