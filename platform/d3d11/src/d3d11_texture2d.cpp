/*
 * Creates the storage behind a 2D texture: a staging texture gets a host-visible buffer with
 * padded rows that stays mapped for the CPU, any other usage gets a device-local, optimally tiled
 * image. Both cover one mip level and one layer.
 */
#include "d3d11_texture2d.h"

#include "vulkan_core.h"

namespace d3d11vk {

namespace {

// The row pitch of staging textures, as Direct3D drivers commonly align it.
constexpr uint32_t kStagingPitchAlignment = 256;

// Rounds up to a multiple: AlignUp(300, 256) is 512, AlignUp(256, 256) stays 256.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

D3D11Texture2D::D3D11Texture2D(D3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, const FormatInfo& format)
    : DeviceChild(device), desc_(desc), format_(format) {
    // Chosen by Usage alone; bind flags matter only for images.
    if (IsStaging())
        CreateStaging();
    else
        CreateImage();
}

void D3D11Texture2D::CreateImage() {
    const VulkanCore& core = Device().Core();
    auto info = VkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format_.format;
    info.extent = {desc_.Width, desc_.Height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Every texture may be copied, cleared and uploaded to, whatever its bind flags.
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // Only render targets get colour-attachment use, which a render-target view's framebuffer
    // needs.
    if (desc_.BindFlags & D3D11_BIND_RENDER_TARGET) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Matches the default of the public layout field, so the first recorded use starts from
    // undefined.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateImage, core.Device(), &info, nullptr, &image));
    image_ = OwnedImage(core.Device(), image);
    memory_ = core.AllocateForImage(image, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

void D3D11Texture2D::CreateStaging() {
    const VulkanCore& core = Device().Core();
    // A 100-texel row of 4-byte texels is 400 bytes and so gets a pitch of 512.
    rowPitch_ = AlignUp(RowBytes(), kStagingPitchAlignment);
    auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    // Widened to 64 bits before the multiply, so pitch times height cannot wrap.
    info.size = static_cast<VkDeviceSize>(rowPitch_) * desc_.Height;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateBuffer, core.Device(), &info, nullptr, &buffer));
    buffer_ = OwnedBuffer(core.Device(), buffer);
    void* mapped = nullptr;
    // Coherent host-visible memory lets the CPU read copied data without explicit flushes; the
    // allocation also returns the pointer kept in mapped_.
    memory_ = core.AllocateForBuffer(buffer, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                     VK_MEMORY_PROPERTY_HOST_CACHED_BIT, &mapped);
    mapped_ = static_cast<uint8_t*>(mapped);
}

}  // namespace d3d11vk
