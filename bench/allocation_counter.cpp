// Every allocation of this binary is counted: frames must not touch the
// heap, since a host calls Process at video rate, often on a thread where an
// allocator stall shows up as a dropped frame.
#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> allocationCount{0};
// The calling thread's own share: a driver's worker threads allocate on
// their own schedule, and the library's frame path is the caller's.
thread_local uint64_t threadAllocationCount = 0;

void* CountedAlloc(std::size_t size, std::size_t alignment) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    ++threadAllocationCount;
    if (size == 0) size = 1;
    // aligned_alloc wants the size in whole multiples of the alignment.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

void* CountedAllocNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return CountedAlloc(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

constexpr std::size_t kDefaultAlign = alignof(std::max_align_t);

}  // namespace

// Every form is replaced, rather than trusting the runtime to route the array
// and nothrow forms through the plain one.
void* operator new(std::size_t size) { return CountedAlloc(size, kDefaultAlign); }
void* operator new[](std::size_t size) { return CountedAlloc(size, kDefaultAlign); }
void* operator new(std::size_t size, std::align_val_t a) { return CountedAlloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return CountedAlloc(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocNoThrow(size, kDefaultAlign); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocNoThrow(size, kDefaultAlign);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return CountedAllocNoThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return CountedAllocNoThrow(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace facemosaic::bench {

uint64_t AllocationCount() { return allocationCount.load(std::memory_order_relaxed); }

uint64_t ThreadAllocationCount() { return threadAllocationCount; }

// A count that never moves would pass every frame; make sure it moves.
bool AllocationCounterIsLive() {
    const uint64_t before = AllocationCount();
    void* probe = ::operator new(16);
    benchmark::DoNotOptimize(probe);
    ::operator delete(probe);
    return AllocationCount() != before;
}

}  // namespace facemosaic::bench
