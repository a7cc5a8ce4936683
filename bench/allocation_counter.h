// Counts the heap allocations of the benchmark binary, to prove frame paths allocation-free.
#pragma once

#include <cstdint>

namespace facemosaic::bench {

uint64_t AllocationCount();
// False when the counting allocator is not in effect.
bool AllocationCounterIsLive();

}  // namespace facemosaic::bench
