// The one seam through which tests make Vulkan calls fail: the calls that
// allocate, create, submit, map or wait go through Call, which counts them
// and answers with an injected error instead of calling when a test has
// planned one (d3d11_test::SetVulkanFaults). Without a plan it only calls.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <utility>

namespace d3d11vk {

enum class FaultSite { MemoryAllocation, ObjectCreation, Submit, Map, Wait };

namespace detail {
inline std::atomic<bool> faultPlanArmed{false};
VkResult PlannedResult(FaultSite site);
}  // namespace detail

// What the planned fault makes this call return; VK_SUCCESS to go ahead.
inline VkResult InjectedFault(FaultSite site) {
    if (!detail::faultPlanArmed.load(std::memory_order_relaxed)) return VK_SUCCESS;
    return detail::PlannedResult(site);
}

template <typename Function, typename... Args>
VkResult Call(FaultSite site, Function function, Args&&... args) {
    const VkResult injected = InjectedFault(site);
    if (injected != VK_SUCCESS) return injected;
    return function(std::forward<Args>(args)...);
}

}  // namespace d3d11vk
