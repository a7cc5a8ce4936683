// A buffer whose last byte sits just before an inaccessible page, so that
// reading or writing one byte too far crashes at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

// Maps the data pages plus one extra page, makes that last page inaccessible, and places the data
// so that it ends exactly where that page begins. Copying is deleted because the object owns the
// mapping and unmaps it on destruction.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: with 4096-byte pages and size 5000 there are 2 data pages and
        // 3 mapped, and data_ starts 8192 - 5000 = 3192 bytes in.
        const size_t dataPages = (size + page - 1) / page;
        mappedSize_ = (dataPages + 1) * page;
        void* mapped = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
        mapped_ = static_cast<uint8_t*>(mapped);
        mprotect(mapped_ + dataPages * page, page, PROT_NONE);
        data_ = mapped_ + dataPages * page - size;
    }
    ~GuardedBuffer() { munmap(mapped_, mappedSize_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Compares sizes first, so memcmp reads only when both buffers hold the same number of bytes.
    bool operator==(const GuardedBuffer& other) const {
        return size_ == other.size_ && std::memcmp(data_, other.data_, size_) == 0;
    }

private:
    size_t size_;
    size_t mappedSize_;
    uint8_t* mapped_;
    uint8_t* data_;
};
