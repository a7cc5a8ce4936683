// Host-visible memory that uploads pass through on their way to device
// resources. Slices are handed out in order and all come back at once when
// the work that reads them has completed, so the memory is reused frame
// after frame. A ring never grows: the context replaces a full one by a
// larger one, made before the full one retires so that a failure to make
// it leaves the context with the ring it had.
#pragma once

#include "vk_handle.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace d3d11vk {

// Full rings of every context that wait for a submission to complete.
inline std::atomic<uint64_t> retiredRingCount{0};

class VulkanCore;

class UploadRing {
public:
    UploadRing(const VulkanCore& core, VkDeviceSize capacity);

    struct Slice {
        VkBuffer buffer;
        VkDeviceSize offset;
        uint8_t* data;
    };
    // Null when the ring has no room left before the next Reset.
    std::optional<Slice> Allocate(VkDeviceSize size);
    // Only once the GPU is done with every slice handed out.
    void Reset() { used_ = 0; }
    VkDeviceSize Capacity() const { return capacity_; }

private:
    const VulkanCore& core_;
    OwnedMemory memory_;  // freed after the buffer bound to it
    OwnedBuffer buffer_;
    uint8_t* mapped_ = nullptr;
    VkDeviceSize capacity_ = 0;
    VkDeviceSize used_ = 0;
};

}  // namespace d3d11vk
