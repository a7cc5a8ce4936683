/*
 * Keeps the test fault plan and per-site call counts behind one mutex. PlannedResult is reached
 * from Call only while a plan is armed; it counts the call and picks an injected error. The
 * d3d11_test functions replace, clear or read that state under the same lock.
 */
#include "vulkan_faults.h"

#include "d3d11_test_hooks.h"

#include <mutex>

namespace d3d11vk {

namespace {

std::mutex planMutex;
d3d11_test::VulkanFaults plan;
d3d11_test::VulkanCallCounts counts;
bool lost = false;

// Hits a run of plan.failures calls starting at call number first, with first 0 meaning off: first
// 3 and failures 2 fail calls 3 and 4 and let call 5 through.
bool Hit(uint64_t call, uint64_t first) {
    return first != 0 && call >= first && call - first < plan.failures;
}

}  // namespace

VkResult detail::PlannedResult(FaultSite site) {
    std::lock_guard lock(planMutex);
    switch (site) {
        case FaultSite::MemoryAllocation:
            return Hit(++counts.allocations, plan.failAllocation) ? VK_ERROR_OUT_OF_DEVICE_MEMORY : VK_SUCCESS;
        case FaultSite::ObjectCreation:
            return Hit(++counts.creations, plan.failCreation) ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS;
        case FaultSite::Submit:
            ++counts.submits;
            // Loss sticks once reached: every later submit, map and wait reports it until the plan
            // is set or cleared again.
            if (plan.loseDeviceAtSubmit != 0 && counts.submits >= plan.loseDeviceAtSubmit) lost = true;
            if (lost) return VK_ERROR_DEVICE_LOST;
            return Hit(counts.submits, plan.failSubmit) ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS;
        case FaultSite::Map:
            ++counts.maps;
            if (lost) return VK_ERROR_DEVICE_LOST;
            return Hit(counts.maps, plan.failMap) ? VK_ERROR_MEMORY_MAP_FAILED : VK_SUCCESS;
        case FaultSite::Wait:
            return lost ? VK_ERROR_DEVICE_LOST : VK_SUCCESS;
    }
    return VK_SUCCESS;
}

}  // namespace d3d11vk

namespace d3d11_test {

void SetVulkanFaults(const VulkanFaults& faults) {
    std::lock_guard lock(d3d11vk::planMutex);
    d3d11vk::plan = faults;
    d3d11vk::counts = {};
    d3d11vk::lost = false;
    d3d11vk::detail::faultPlanArmed = true;
}

void ClearVulkanFaults() {
    std::lock_guard lock(d3d11vk::planMutex);
    d3d11vk::detail::faultPlanArmed = false;
    d3d11vk::plan = {};
    d3d11vk::lost = false;
}

VulkanCallCounts VulkanCallsCounted() {
    std::lock_guard lock(d3d11vk::planMutex);
    return d3d11vk::counts;
}

}  // namespace d3d11_test
