#include "d3d11_buffer.h"

#include "vulkan_core.h"

namespace d3d11vk {

D3D11Buffer::D3D11Buffer(D3D11Device* device, const D3D11_BUFFER_DESC& desc) : DeviceChild(device), desc_(desc) {
    const VulkanCore& core = Device().Core();
    auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = desc_.ByteWidth;
    // Usage follows what the context may do with any buffer, not the bind
    // flags alone: copies in and out are how every buffer gets its data.
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (!IsStaging()) info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateBuffer, core.Device(), &info, nullptr, &buffer));
    buffer_ = OwnedBuffer(core.Device(), buffer);
    if (IsStaging()) {
        void* mapped = nullptr;
        memory_ =
            core.AllocateForBuffer(buffer, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                   VK_MEMORY_PROPERTY_HOST_CACHED_BIT, &mapped);
        mapped_ = static_cast<uint8_t*>(mapped);
        return;
    }
    memory_ = core.AllocateForBuffer(buffer, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, nullptr);
}

}  // namespace d3d11vk
