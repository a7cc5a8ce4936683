// Only in the test copy of the library: a host test in another process asks
// for Vulkan faults through the environment, since it cannot reach the
// layer's fault plan itself. FACEMOSAIC_TEST_LOSE_DEVICE_AT_SUBMIT=N loses the
// device from the Nth submission on; FACEMOSAIC_TEST_FAIL_ALLOCATIONS_FROM=N
// fails every device memory allocation from the Nth on.
#include <cstdint>
#include <cstdlib>

#include "d3d11_test_hooks.h"

namespace {

uint64_t Count(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::strtoull(value, nullptr, 10) : 0;
}

// The plan's own state needs no constructor, so it is ready before this runs.
const bool kPlanned = [] {
    d3d11_test::VulkanFaults faults;
    faults.loseDeviceAtSubmit = Count("FACEMOSAIC_TEST_LOSE_DEVICE_AT_SUBMIT");
    faults.failAllocation = Count("FACEMOSAIC_TEST_FAIL_ALLOCATIONS_FROM");
    faults.failures = UINT64_MAX;
    if (faults.loseDeviceAtSubmit == 0 && faults.failAllocation == 0) return false;
    d3d11_test::SetVulkanFaults(faults);
    return true;
}();

}  // namespace
