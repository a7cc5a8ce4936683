// Hooks into the Direct3D 11 layer for tests and benchmarks only; the
// library itself never calls them.
#pragma once

#include "d3d11.h"

#include <cstddef>
#include <cstdint>

namespace d3d11_test {

// When set, D3D_DRIVER_TYPE_HARDWARE also accepts a CPU Vulkan device, so
// that the library's GPU-only paths can run on a software driver.
void SetCpuDeviceCountsAsHardware(bool enabled);

// Validation-layer warnings and errors seen so far in this process. The
// layer reports only when enabled, e.g. with
// VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation.
uint64_t ValidationMessageCount();

// Vulkan instances and logical devices made so far in this process: one
// of each is kept from the first Direct3D device on, and a new device made
// only for one that was lost.
uint64_t VulkanInstancesMade();
uint64_t VulkanDevicesMade();

// Vulkan objects made by the layer so far in this process.
uint64_t VulkanObjectsCreated();
// Vulkan objects of the layer alive now (memory, buffers, images, views,
// pipelines and the rest); what failures must not leave behind.
uint64_t LiveVulkanObjects();
// Full upload rings that wait for a submission to complete before they go.
uint64_t RetiredUploadRings();

// Faults to inject into the layer's Vulkan calls. Calls are counted per
// kind from the moment the plan is set, from 1; a plan replaces the last
// and starts the counts anew, so that a sweep can first count the calls of
// a frame with an empty plan and then fail each of them in turn.
struct VulkanFaults {
    // The first failing vkAllocateMemory (-> VK_ERROR_OUT_OF_DEVICE_MEMORY),
    // object creation: vkCreate*, vkAllocateCommandBuffers
    // (-> VK_ERROR_OUT_OF_HOST_MEMORY), vkQueueSubmit
    // (-> VK_ERROR_OUT_OF_HOST_MEMORY) and vkMapMemory
    // (-> VK_ERROR_MEMORY_MAP_FAILED); 0: none.
    uint64_t failAllocation = 0;
    uint64_t failCreation = 0;
    uint64_t failSubmit = 0;
    uint64_t failMap = 0;
    // How many calls in a row fail from each first one; UINT64_MAX: all later ones.
    uint64_t failures = 1;
    // The vkQueueSubmit from which the device is lost: it and every later
    // submit, map, fence wait and idle wait report VK_ERROR_DEVICE_LOST until
    // the plan is cleared; 0: never.
    uint64_t loseDeviceAtSubmit = 0;
};
void SetVulkanFaults(const VulkanFaults& faults);
// Vulkan calls behave again; a Direct3D device removed meanwhile stays removed.
void ClearVulkanFaults();

struct VulkanCallCounts {
    uint64_t allocations = 0;
    uint64_t creations = 0;
    uint64_t submits = 0;
    uint64_t maps = 0;
};
// The calls counted since the plan was set.
VulkanCallCounts VulkanCallsCounted();

// Graphics pipelines the device has built so far.
size_t PipelinesBuilt(ID3D11Device* device);

}  // namespace d3d11_test
