// ID3DBlob: the byte code or message text a compile hands back.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "d3dcommon.h"

namespace platform::d3dcompiler {

class Blob final : public ID3DBlob {
public:
    // A blob holding a copy of the bytes, with one reference for the caller.
    // Throws std::bad_alloc.
    static Blob* Create(const void* data, size_t size);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override;
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override;

private:
    explicit Blob(size_t size);
    ~Blob() = default;

    std::atomic<ULONG> references_{1};
    std::unique_ptr<std::byte[]> bytes_;  // new[] aligns for any fundamental type, so SPIR-V words too
    size_t size_;
};

}  // namespace platform::d3dcompiler
