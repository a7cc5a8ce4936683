/*
 * Translates a Direct3D 11 blend description into Vulkan colour-blend attachment states, one per
 * render-target slot, once at construction, so that pipelines built later read the array directly.
 * Small mapping helpers turn factors and operations into their Vulkan equivalents. A shared
 * default table, built on its first use, stands in for the case where no blend state is bound.
 */
#include "d3d11_blend_state.h"

namespace d3d11vk {

namespace {

// Each listed factor maps to the Vulkan factor of the same meaning, and the blend-factor pair maps
// to the constant colour. Any unlisted value, such as the dual-source factors, falls back to ONE.
VkBlendFactor ToVulkan(D3D11_BLEND blend) {
    switch (blend) {
        case D3D11_BLEND_ZERO:
            return VK_BLEND_FACTOR_ZERO;
        case D3D11_BLEND_ONE:
            return VK_BLEND_FACTOR_ONE;
        case D3D11_BLEND_SRC_COLOR:
            return VK_BLEND_FACTOR_SRC_COLOR;
        case D3D11_BLEND_INV_SRC_COLOR:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
        case D3D11_BLEND_SRC_ALPHA:
            return VK_BLEND_FACTOR_SRC_ALPHA;
        case D3D11_BLEND_INV_SRC_ALPHA:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        case D3D11_BLEND_DEST_ALPHA:
            return VK_BLEND_FACTOR_DST_ALPHA;
        case D3D11_BLEND_INV_DEST_ALPHA:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
        case D3D11_BLEND_DEST_COLOR:
            return VK_BLEND_FACTOR_DST_COLOR;
        case D3D11_BLEND_INV_DEST_COLOR:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
        case D3D11_BLEND_SRC_ALPHA_SAT:
            return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
        case D3D11_BLEND_BLEND_FACTOR:
            return VK_BLEND_FACTOR_CONSTANT_COLOR;
        case D3D11_BLEND_INV_BLEND_FACTOR:
            return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
        default:
            return VK_BLEND_FACTOR_ONE;
    }
}

// CreateBlendState refuses unknown operations only on targets with blending on, so a disabled
// target with an odd operation reaches this default and gets ADD.
VkBlendOp ToVulkan(D3D11_BLEND_OP op) {
    switch (op) {
        case D3D11_BLEND_OP_SUBTRACT:
            return VK_BLEND_OP_SUBTRACT;
        case D3D11_BLEND_OP_REV_SUBTRACT:
            return VK_BLEND_OP_REVERSE_SUBTRACT;
        case D3D11_BLEND_OP_MIN:
            return VK_BLEND_OP_MIN;
        case D3D11_BLEND_OP_MAX:
            return VK_BLEND_OP_MAX;
        default:
            return VK_BLEND_OP_ADD;
    }
}

// The factors and operations are translated even when blending is off. Vulkan ignores them in that
// case, so no special case is needed.
VkPipelineColorBlendAttachmentState ToVulkan(const D3D11_RENDER_TARGET_BLEND_DESC& target) {
    VkPipelineColorBlendAttachmentState state{};
    state.blendEnable = target.BlendEnable ? VK_TRUE : VK_FALSE;
    state.srcColorBlendFactor = ToVulkan(target.SrcBlend);
    state.dstColorBlendFactor = ToVulkan(target.DestBlend);
    state.colorBlendOp = ToVulkan(target.BlendOp);
    state.srcAlphaBlendFactor = ToVulkan(target.SrcBlendAlpha);
    state.dstAlphaBlendFactor = ToVulkan(target.DestBlendAlpha);
    state.alphaBlendOp = ToVulkan(target.BlendOpAlpha);
    // The write-mask bits of both APIs are red 1, green 2, blue 4, alpha 8.
    state.colorWriteMask = target.RenderTargetWriteMask & 0xF;
    return state;
}

}  // namespace

// The table is built once, on the first call, and the same array is returned on every call after
// that. It is the disabled-blend form: ONE and ZERO with ADD, and all four channels written.
const BlendAttachments& DefaultBlendAttachments() {
    static const BlendAttachments defaults = [] {
        VkPipelineColorBlendAttachmentState state{};
        state.blendEnable = VK_FALSE;
        state.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        state.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
        state.colorBlendOp = VK_BLEND_OP_ADD;
        state.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        state.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        state.alphaBlendOp = VK_BLEND_OP_ADD;
        state.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                               VK_COLOR_COMPONENT_A_BIT;
        BlendAttachments all;
        all.fill(state);
        return all;
    }();
    return defaults;
}

// With IndependentBlendEnable off, every slot copies RenderTarget[0], so 8 slots hold 8 copies of
// target 0. With it on, slot 3 takes RenderTarget[3].
D3D11BlendState::D3D11BlendState(D3D11Device* device, const D3D11_BLEND_DESC& desc) : DeviceChild(device), desc_(desc) {
    for (UINT slot = 0; slot < kMaxRenderTargets; ++slot)
        attachments_[slot] = ToVulkan(desc.RenderTarget[desc.IndependentBlendEnable ? slot : 0]);
}

}  // namespace d3d11vk
