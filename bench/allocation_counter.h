// Counts the heap allocations of the benchmark binary, to prove frame paths allocation-free.
#pragma once

#include <cstdint>

namespace facemosaic::bench {

// Every thread's allocations.
uint64_t AllocationCount();
// Those of the calling thread only.
uint64_t ThreadAllocationCount();
// False when the counting allocator is not in effect.
bool AllocationCounterIsLive();

}  // namespace facemosaic::bench
