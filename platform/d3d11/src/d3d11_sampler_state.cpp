/*
 * Translates a Direct3D sampler description into a Vulkan sampler create-info and builds the
 * sampler from it. Filter bits pick linear or nearest per stage, address modes and comparison
 * functions map one to one where Vulkan has a match, and the border colour is rounded to one of
 * three fixed colours. Anisotropy is always left off, so an anisotropic filter becomes linear on
 * every stage.
 */
#include "d3d11_sampler_state.h"

#include "vulkan_core.h"

#include <algorithm>

namespace d3d11vk {

namespace {

// Filter bits: mip linear 0x1, magnification linear 0x4, minification
// linear 0x10, anisotropic 0x40, comparison 0x80.
constexpr UINT kMipLinear = 0x1;
constexpr UINT kMagLinear = 0x4;
constexpr UINT kMinLinear = 0x10;
constexpr UINT kAnisotropic = 0x40;
constexpr UINT kComparison = 0x80;

VkSamplerAddressMode ToVulkan(D3D11_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
        case D3D11_TEXTURE_ADDRESS_WRAP:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case D3D11_TEXTURE_ADDRESS_MIRROR:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        case D3D11_TEXTURE_ADDRESS_BORDER:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;  // mirror-once needs an extension; unused here
        // Clamp and any value not listed map to clamp-to-edge.
        default:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}

VkCompareOp ToVulkan(D3D11_COMPARISON_FUNC func) {
    switch (func) {
        case D3D11_COMPARISON_LESS:
            return VK_COMPARE_OP_LESS;
        case D3D11_COMPARISON_EQUAL:
            return VK_COMPARE_OP_EQUAL;
        case D3D11_COMPARISON_LESS_EQUAL:
            return VK_COMPARE_OP_LESS_OR_EQUAL;
        case D3D11_COMPARISON_GREATER:
            return VK_COMPARE_OP_GREATER;
        case D3D11_COMPARISON_NOT_EQUAL:
            return VK_COMPARE_OP_NOT_EQUAL;
        case D3D11_COMPARISON_GREATER_EQUAL:
            return VK_COMPARE_OP_GREATER_OR_EQUAL;
        case D3D11_COMPARISON_ALWAYS:
            return VK_COMPARE_OP_ALWAYS;
        // Never and any value not listed map to never.
        default:
            return VK_COMPARE_OP_NEVER;
    }
}

// Vulkan offers only three border colours without an extension; take the
// nearest of them.
VkBorderColor NearestBorder(const FLOAT color[4]) {
    // Alpha below one half gives transparent black whatever the colour, e.g. (1, 1, 1, 0.4).
    if (color[3] < 0.5f) return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    // Otherwise the colour channels' sum decides: (0.4, 0.4, 0.4, 1) sums to 1.2 and gives opaque
    // black, (0.6, 0.6, 0.6, 1) sums to 1.8 and gives opaque white.
    if (color[0] + color[1] + color[2] < 1.5f) return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
}

}  // namespace

VkSamplerCreateInfo ToVulkan(const D3D11_SAMPLER_DESC& desc) {
    const UINT filter = static_cast<UINT>(desc.Filter);
    // An anisotropic filter forces linear magnification, minification and mipmapping below.
    const bool anisotropic = (filter & kAnisotropic) != 0;
    auto info = VkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = (filter & kMagLinear) || anisotropic ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = (filter & kMinLinear) || anisotropic ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode =
        (filter & kMipLinear) || anisotropic ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = ToVulkan(desc.AddressU);
    info.addressModeV = ToVulkan(desc.AddressV);
    info.addressModeW = ToVulkan(desc.AddressW);
    info.mipLodBias = desc.MipLODBias;
    // Anisotropy needs a device feature that the library never asks for.
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    // Comparison follows the filter's comparison bit alone; compareOp is filled from
    // ComparisonFunc even when comparison is off.
    info.compareEnable = (filter & kComparison) ? VK_TRUE : VK_FALSE;
    info.compareOp = ToVulkan(desc.ComparisonFunc);
    info.minLod = desc.MinLOD;
    // A MaxLOD below MinLOD is raised to it: MinLOD 3 with MaxLOD 1 gives the range 3 to 3.
    info.maxLod = std::max(desc.MinLOD, desc.MaxLOD);
    info.borderColor = NearestBorder(desc.BorderColor);
    return info;
}

// desc_ keeps the description as given, so GetDesc returns it rather than the Vulkan translation.
D3D11SamplerState::D3D11SamplerState(D3D11Device* device, const D3D11_SAMPLER_DESC& desc)
    : DeviceChild(device), desc_(desc) {
    const VkDevice vk = Device().Core().Device();
    const VkSamplerCreateInfo info = ToVulkan(desc);
    VkSampler sampler = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateSampler, vk, &info, nullptr, &sampler));
    sampler_ = OwnedSampler(vk, sampler);
}

}  // namespace d3d11vk
