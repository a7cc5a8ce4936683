// Frames shared by the benchmarks: 1080p, cache-line aligned like a decoder's
// planes, and filled with noise so no kernel meets a conveniently flat input.
#pragma once

#include <benchmark/benchmark.h>

#include "facemosaic/i420_view.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace facemosaic::bench {

inline constexpr int32_t kWidth = 1920;
inline constexpr int32_t kHeight = 1080;
inline constexpr int32_t kChromaWidth = (kWidth + 1) / 2;
inline constexpr int32_t kChromaHeight = (kHeight + 1) / 2;
inline constexpr int32_t kRgbaStride = kWidth * 4;
inline constexpr size_t kLumaBytes = size_t{kWidth} * kHeight;
inline constexpr size_t kChromaBytes = size_t{kChromaWidth} * kChromaHeight;
inline constexpr size_t kI420Bytes = kLumaBytes + 2 * kChromaBytes;
inline constexpr size_t kRgbaBytes = size_t{kRgbaStride} * kHeight;

class AlignedBuffer {
public:
    // Filling every byte also faults the pages in before anything is timed.
    AlignedBuffer(size_t size, uint64_t seed) : length(size) {
        constexpr size_t kAlign = 64;
        bytes.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlign, (size + kAlign - 1) / kAlign * kAlign)));
        if (!bytes) throw std::bad_alloc();
        // xorshift64*: cheap, and the same bytes on every run.
        uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
        for (size_t i = 0; i < size; ++i) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            bytes.get()[i] = static_cast<uint8_t>((state * 0x2545F4914F6CDD1Du) >> 56);
        }
    }

    uint8_t* data() { return bytes.get(); }
    const uint8_t* data() const { return bytes.get(); }
    size_t size() const { return length; }
    bool SameBytes(const AlignedBuffer& other) const {
        return length == other.length && std::memcmp(data(), other.data(), length) == 0;
    }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes;
    size_t length;
};

// Three separate planes, as a host usually hands them over.
struct I420Frame {
    explicit I420Frame(uint64_t seed) : y(kLumaBytes, seed), u(kChromaBytes, seed + 1), v(kChromaBytes, seed + 2) {}
    bool SameBytes(const I420Frame& other) const {
        return y.SameBytes(other.y) && u.SameBytes(other.u) && v.SameBytes(other.v);
    }
    I420View View() const { return {y.data(), kWidth, u.data(), kChromaWidth, v.data(), kChromaWidth, kWidth, kHeight}; }
    I420MutableView MutableView() {
        return {y.data(), kWidth, u.data(), kChromaWidth, v.data(), kChromaWidth, kWidth, kHeight};
    }

    AlignedBuffer y;
    AlignedBuffer u;
    AlignedBuffer v;
};

// Bytes/s for comparing throughput, items/s for frames per second.
inline void ReportFrames(benchmark::State& state, size_t bytesPerFrame) {
    const auto frames = static_cast<int64_t>(state.iterations());
    state.SetBytesProcessed(frames * static_cast<int64_t>(bytesPerFrame));
    state.SetItemsProcessed(frames);
}

}  // namespace facemosaic::bench
