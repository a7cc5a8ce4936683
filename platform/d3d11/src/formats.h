// How each supported DXGI format is stored in Vulkan.
#pragma once

#include "d3d11.h"

#include <vulkan/vulkan.h>

#include <optional>

namespace d3d11vk {

struct FormatInfo {
    VkFormat format;
    uint32_t bytesPerTexel;
    VkComponentMapping swizzle;  // applied to shader-resource views only
    bool renderable;             // can be a render target
    bool texture;                // can be a texture, not only a vertex attribute
};

std::optional<FormatInfo> LookUpFormat(DXGI_FORMAT format);

}  // namespace d3d11vk
