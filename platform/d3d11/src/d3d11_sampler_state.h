// A sampler state and the Vulkan sampler made from it.
#pragma once

#include "device_child.h"

namespace d3d11vk {

class D3D11SamplerState final : public DeviceChild<ID3D11SamplerState> {
public:
    D3D11SamplerState(D3D11Device* device, const D3D11_SAMPLER_DESC& desc);

    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) override {
        if (desc) *desc = desc_;
    }
    VkSampler Sampler() const { return sampler_.Get(); }

private:
    D3D11_SAMPLER_DESC desc_;
    OwnedSampler sampler_;
};

// The Vulkan sampler equivalent of a sampler description, shared with the
// context's default sampler.
VkSamplerCreateInfo ToVulkan(const D3D11_SAMPLER_DESC& desc);

}  // namespace d3d11vk
