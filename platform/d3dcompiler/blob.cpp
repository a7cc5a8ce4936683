/*
 * A reference-counted byte buffer behind the blob interface, handed back by compiles for byte code
 * and message text. Create allocates the object with a count of one and copies the bytes in.
 * QueryInterface hands out this same object for the blob and IUnknown IIDs, adding one reference
 * each time, and Release deletes the object when the count drops to zero.
 */
#include "blob.h"

#include <cstring>

namespace platform::d3dcompiler {
namespace {

constexpr IID kIidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidBlob{0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};

// Compares the IIDs field by field, including all eight bytes of Data4.
bool SameIid(const IID& a, const IID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

}  // namespace

// Allocates at least one byte, so a zero-size blob still has a buffer pointer, while size_ keeps
// the real size of 0.
Blob::Blob(size_t size) : bytes_(new std::byte[size > 0 ? size : 1]), size_(size) {}

Blob* Blob::Create(const void* data, size_t size) {
    auto* blob = new Blob(size);
    // With size 0 nothing is copied, so data may then be null.
    if (size > 0) std::memcpy(blob->bytes_.get(), data, size);
    return blob;
}

HRESULT Blob::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // Only the blob and IUnknown IIDs are answered; any other IID gets a null pointer and
    // E_NOINTERFACE.
    if (!SameIid(riid, kIidBlob) && !SameIid(riid, kIidUnknown)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *object = static_cast<ID3DBlob*>(this);
    return S_OK;
}

ULONG Blob::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Blob::Release() {
    // Acquire-release ordering makes every thread's earlier use of the blob visible before it is
    // deleted; the return value is the new count, 0 once the blob is gone.
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

LPVOID Blob::GetBufferPointer() { return bytes_.get(); }

SIZE_T Blob::GetBufferSize() { return size_; }

}  // namespace platform::d3dcompiler
