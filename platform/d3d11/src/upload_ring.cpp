/*
 * Creates one transfer-source buffer of fixed capacity in mapped host-visible, host-coherent
 * memory. It hands out 16-byte-aligned slices of it by moving an offset forward.
 */
#include "upload_ring.h"

#include "vulkan_core.h"

namespace d3d11vk {

namespace {

// Copies into images need offsets aligned to the texel size and to 4; 16
// covers every format here.
constexpr VkDeviceSize kSliceAlignment = 16;

}  // namespace

UploadRing::UploadRing(const VulkanCore& core, VkDeviceSize capacity) : core_(core) {
    auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = capacity;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateBuffer, core_.Device(), &info, nullptr, &buffer));
    // The buffer is wrapped before memory is allocated, so a throw from AllocateForBuffer still
    // destroys it.
    buffer_ = OwnedBuffer(core_.Device(), buffer);
    void* mapped = nullptr;
    memory_ = core_.AllocateForBuffer(
        buffer, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0, &mapped);
    mapped_ = static_cast<uint8_t*>(mapped);
    capacity_ = capacity;
    used_ = 0;
}

std::optional<UploadRing::Slice> UploadRing::Allocate(VkDeviceSize size) {
    // Rounds the used size up to a multiple of 16. Example: with 20 bytes used, a 100-byte slice
    // starts at 32 and leaves 132 used. A slice that does not fit changes nothing.
    const VkDeviceSize offset = (used_ + kSliceAlignment - 1) / kSliceAlignment * kSliceAlignment;
    if (offset + size > capacity_) return std::nullopt;
    used_ = offset + size;
    return Slice{buffer_.Get(), offset, mapped_ + offset};
}

}  // namespace d3d11vk
