/*
 * Builds the Vulkan side of a render-target view: a 2D colour image view of the texture's first
 * mip level and layer, and a one-attachment framebuffer over it. The render pass comes from the
 * device, looked up for this view's format alone at slot 0.
 */
#include "d3d11_render_target_view.h"

#include "vulkan_core.h"

namespace d3d11vk {

D3D11RenderTargetView::D3D11RenderTargetView(D3D11Device* device, D3D11Texture2D* texture,
                                             const D3D11_RENDER_TARGET_VIEW_DESC& desc)
    : DeviceChild(device), texture_(texture), desc_(desc) {
    const VkDevice vk = Device().Core().Device();
    auto info = VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = texture->Image();
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = texture->Format().format;
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateImageView, vk, &info, nullptr, &view));
    view_ = OwnedImageView(vk, view);

    // Only slot 0 is given a format, matching the single attachment of the framebuffer below.
    TargetFormats formats{};
    formats[0] = texture->Format().format;
    renderPass_ = Device().RenderPassFor(formats);
    auto framebufferInfo = VkStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebufferInfo.renderPass = renderPass_;
    framebufferInfo.attachmentCount = 1;
    // Uses the raw handle, which view_ now owns, so it is valid as long as the view lives.
    framebufferInfo.pAttachments = &view;
    // The framebuffer spans the whole texture, as the view covers its full first level.
    framebufferInfo.width = texture->Desc().Width;
    framebufferInfo.height = texture->Desc().Height;
    framebufferInfo.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateFramebuffer, vk, &framebufferInfo, nullptr, &framebuffer));
    framebuffer_ = OwnedFramebuffer(vk, framebuffer);
}

// Asks the device to forget the framebuffers it keeps under this view's Id.
D3D11RenderTargetView::~D3D11RenderTargetView() { Device().ForgetFramebuffersOf(Id()); }

}  // namespace d3d11vk
