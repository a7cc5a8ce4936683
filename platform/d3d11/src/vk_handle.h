// Owning handles for the Vulkan objects of this layer: each object is
// destroyed exactly once, by whoever holds its handle last.
#pragma once

#include "vulkan_faults.h"

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace d3d11vk {

// How many Vulkan objects this layer has made, so that tests and benchmarks
// can check that a steady stream of frames makes none, and how many of them
// are still alive, so that they can check that failures leak none.
inline std::atomic<uint64_t> createdObjectCount{0};
inline std::atomic<uint64_t> liveObjectCount{0};

template <typename T, void (*Destroy)(VkDevice, T, const VkAllocationCallbacks*)>
class VkOwned {
public:
    VkOwned() = default;
    VkOwned(VkDevice device, T handle) : device_(device), handle_(handle) {
        if (handle_ == VK_NULL_HANDLE) return;
        ++createdObjectCount;
        ++liveObjectCount;
    }
    ~VkOwned() { Reset(); }
    VkOwned(const VkOwned&) = delete;
    VkOwned& operator=(const VkOwned&) = delete;
    VkOwned(VkOwned&& other) noexcept : device_(other.device_), handle_(std::exchange(other.handle_, VK_NULL_HANDLE)) {}
    VkOwned& operator=(VkOwned&& other) noexcept {
        if (this != &other) {
            Reset();
            device_ = other.device_;
            handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
        }
        return *this;
    }

    T Get() const { return handle_; }
    explicit operator bool() const { return handle_ != VK_NULL_HANDLE; }
    void Reset() {
        if (handle_ == VK_NULL_HANDLE) return;
        Destroy(device_, handle_, nullptr);
        handle_ = VK_NULL_HANDLE;
        --liveObjectCount;
    }

private:
    VkDevice device_ = VK_NULL_HANDLE;
    T handle_ = VK_NULL_HANDLE;
};

using OwnedBuffer = VkOwned<VkBuffer, vkDestroyBuffer>;
using OwnedImage = VkOwned<VkImage, vkDestroyImage>;
using OwnedImageView = VkOwned<VkImageView, vkDestroyImageView>;
using OwnedMemory = VkOwned<VkDeviceMemory, vkFreeMemory>;
using OwnedSampler = VkOwned<VkSampler, vkDestroySampler>;
using OwnedShaderModule = VkOwned<VkShaderModule, vkDestroyShaderModule>;
using OwnedRenderPass = VkOwned<VkRenderPass, vkDestroyRenderPass>;
using OwnedFramebuffer = VkOwned<VkFramebuffer, vkDestroyFramebuffer>;
using OwnedPipeline = VkOwned<VkPipeline, vkDestroyPipeline>;
using OwnedPipelineLayout = VkOwned<VkPipelineLayout, vkDestroyPipelineLayout>;
using OwnedDescriptorSetLayout = VkOwned<VkDescriptorSetLayout, vkDestroyDescriptorSetLayout>;
using OwnedCommandPool = VkOwned<VkCommandPool, vkDestroyCommandPool>;
using OwnedFence = VkOwned<VkFence, vkDestroyFence>;

// A Vulkan description with its type set and every other field zero.
template <typename T>
T VkStruct(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

// Throws on a failed Vulkan call; the API boundary turns it into an HRESULT.
void Check(VkResult result);

}  // namespace d3d11vk
