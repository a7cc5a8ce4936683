// The one Vulkan instance and the one logical device per physical device
// that every Direct3D device of the process shares. Once made they stay
// until the library is unloaded or the process exits, and after that while
// a Direct3D device or an object made by one still holds them; a lost device
// goes with the last object on it, a new one taking its place.
#pragma once

#include "vk_handle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace d3d11vk {

class VulkanError : public std::runtime_error {
public:
    explicit VulkanError(VkResult result) : std::runtime_error("Vulkan call failed"), result_(result) {}
    VkResult Result() const { return result_; }

private:
    VkResult result_;
};

// The result's name as the Vulkan headers spell it, for log lines.
const char* ResultName(VkResult result);

// How a submission ended: the call that failed and why, and whether the
// queue took the work (then the command buffer may still be pending).
struct Submission {
    VkResult result = VK_SUCCESS;
    const char* failedCall = nullptr;
    bool queued = false;
    explicit operator bool() const { return result == VK_SUCCESS; }
};

class VulkanInstance;

enum class AdapterKind { Hardware, Cpu };

class VulkanCore {
public:
    // The shared device of that kind, made on first use or when the last
    // one was lost; null when the machine has none.
    static std::shared_ptr<VulkanCore> Acquire(AdapterKind kind);

    VulkanCore(std::shared_ptr<VulkanInstance> instance, VkPhysicalDevice physical);
    ~VulkanCore();
    VulkanCore(const VulkanCore&) = delete;
    VulkanCore& operator=(const VulkanCore&) = delete;

    VkDevice Device() const { return device_; }
    VkPhysicalDevice Physical() const { return physical_; }
    // Direct3D devices on different threads share the queue, which Vulkan
    // wants used by one thread at a time. A lost device is marked as such.
    Submission SubmitAndWait(VkCommandBuffer commands, VkFence fence) const;
    // A lost device stays lost: no device made later shares it.
    bool Lost() const { return lost_.load(); }
    void MarkLost() const { lost_ = true; }
    uint32_t QueueFamily() const { return queueFamily_; }
    const VkPhysicalDeviceLimits& Limits() const { return properties_.limits; }
    bool HasDepthClamp() const { return depthClamp_; }
    bool HasFillModeNonSolid() const { return fillModeNonSolid_; }
    // Render targets drawn at once may each blend their own way.
    bool HasIndependentBlend() const { return independentBlend_; }
    PFN_vkCmdPushDescriptorSetKHR PushDescriptorSet() const { return pushDescriptorSet_; }

    // Memory bound to the object; host-visible memory is also mapped for its
    // whole life and the address returned through mapped.
    OwnedMemory AllocateForImage(VkImage image, VkMemoryPropertyFlags required) const;
    OwnedMemory AllocateForBuffer(VkBuffer buffer, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                                  void** mapped) const;

private:
    OwnedMemory Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                         VkMemoryPropertyFlags preferred) const;
    void CreateDevice();

    std::shared_ptr<VulkanInstance> instance_;
    VkPhysicalDevice physical_;
    VkPhysicalDeviceProperties properties_{};
    VkPhysicalDeviceMemoryProperties memory_{};
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    mutable std::mutex queueMutex_;
    mutable std::atomic<bool> lost_{false};
    uint32_t queueFamily_ = 0;
    bool depthClamp_ = false;
    bool fillModeNonSolid_ = false;
    bool independentBlend_ = false;
    PFN_vkCmdPushDescriptorSetKHR pushDescriptorSet_ = nullptr;
};

// Counts validation messages of warning or error severity seen so far.
uint64_t ValidationMessageCount();
// Vulkan instances and logical devices made so far.
uint64_t InstancesMade();
uint64_t DevicesMade();
// Lets a CPU device stand in for hardware (tests only).
void SetCpuCountsAsHardware(bool enabled);

}  // namespace d3d11vk
