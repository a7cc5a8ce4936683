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

// Vulkan objects made by the layer so far in this process.
uint64_t VulkanObjectsCreated();

// Graphics pipelines the device has built so far.
size_t PipelinesBuilt(ID3D11Device* device);

}  // namespace d3d11_test
