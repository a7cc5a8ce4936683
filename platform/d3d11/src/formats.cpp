/*
 * Maps each supported DXGI format to the Vulkan format that stores it, its size in bytes, the
 * swizzle its shader-resource views read it through, and whether it can be a render target and a
 * texture. Any other format gives an empty optional, which is how callers learn that it is
 * unsupported.
 */
#include "formats.h"

namespace d3d11vk {

namespace {

// Each component reads itself. Every format here uses this except A8.
constexpr VkComponentMapping kIdentity{VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                                       VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
// Vulkan has no alpha-only format: keep the value in red and read it as alpha.
constexpr VkComponentMapping kAlphaFromRed{VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO,
                                           VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_R};

}  // namespace

std::optional<FormatInfo> LookUpFormat(DXGI_FORMAT format) {
    switch (format) {
        case DXGI_FORMAT_R8_UNORM:
            return FormatInfo{VK_FORMAT_R8_UNORM, 1, kIdentity, true, true};
        // A8 uses R8's storage but is marked not renderable here, because the swizzle that turns
        // red into alpha reaches shader-resource views only.
        case DXGI_FORMAT_A8_UNORM:
            return FormatInfo{VK_FORMAT_R8_UNORM, 1, kAlphaFromRed, false, true};
        case DXGI_FORMAT_R8G8_UNORM:
            return FormatInfo{VK_FORMAT_R8G8_UNORM, 2, kIdentity, true, true};
        case DXGI_FORMAT_R8G8B8A8_UNORM:
            return FormatInfo{VK_FORMAT_R8G8B8A8_UNORM, 4, kIdentity, true, true};
        case DXGI_FORMAT_R32_FLOAT:
            return FormatInfo{VK_FORMAT_R32_SFLOAT, 4, kIdentity, true, true};
        case DXGI_FORMAT_R32G32_FLOAT:
            return FormatInfo{VK_FORMAT_R32G32_SFLOAT, 8, kIdentity, true, true};
        // Three-component 32-bit floats are neither renderable nor a texture here. They serve only
        // as vertex attributes of 12 bytes each.
        case DXGI_FORMAT_R32G32B32_FLOAT:
            return FormatInfo{VK_FORMAT_R32G32B32_SFLOAT, 12, kIdentity, false, false};
        case DXGI_FORMAT_R32G32B32A32_FLOAT:
            return FormatInfo{VK_FORMAT_R32G32B32A32_SFLOAT, 16, kIdentity, true, true};
        default:
            return std::nullopt;
    }
}

}  // namespace d3d11vk
