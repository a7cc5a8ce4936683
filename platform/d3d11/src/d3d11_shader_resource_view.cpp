/*
 * Creates the Vulkan image view of a shader-resource view: a 2D colour view of the texture's first
 * level and layer, with the format's component swizzle applied so shaders read the channels as the
 * format info maps them.
 */
#include "d3d11_shader_resource_view.h"

#include "vulkan_core.h"

namespace d3d11vk {

D3D11ShaderResourceView::D3D11ShaderResourceView(D3D11Device* device, D3D11Texture2D* texture,
                                                 const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
    : DeviceChild(device), texture_(texture), desc_(desc) {
    auto info = VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = texture->Image();
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = texture->Format().format;
    info.components = texture->Format().swizzle;
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    const VkDevice vk = Device().Core().Device();
    VkImageView view = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateImageView, vk, &info, nullptr, &view));
    view_ = OwnedImageView(vk, view);
}

}  // namespace d3d11vk
