// A buffer in device memory (vertex or constant data), or in host memory for
// staging buffers. Dynamic buffers are refilled through the context's upload
// ring: Map hands out a ring slice, Unmap records the copy.
#pragma once

#include "device_child.h"
#include "upload_ring.h"

#include <optional>

namespace d3d11vk {

class D3D11Buffer final : public DeviceChild<ID3D11Buffer> {
public:
    // Throws VulkanError on failure; the description is already validated.
    D3D11Buffer(D3D11Device* device, const D3D11_BUFFER_DESC& desc);

    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override {
        if (desc) *desc = desc_;
    }

    const D3D11_BUFFER_DESC& Desc() const { return desc_; }
    VkBuffer Buffer() const { return buffer_.Get(); }
    VkDeviceSize Size() const { return desc_.ByteWidth; }
    bool IsStaging() const { return desc_.Usage == D3D11_USAGE_STAGING; }
    uint8_t* Mapped() const { return mapped_; }

    // The ring slice handed out by the open WRITE_DISCARD map, if any.
    std::optional<UploadRing::Slice> pendingDiscard;

private:
    D3D11_BUFFER_DESC desc_;
    OwnedMemory memory_;  // freed after the buffer bound to it
    OwnedBuffer buffer_;
    uint8_t* mapped_ = nullptr;
};

inline D3D11Buffer* AsBuffer(ID3D11Resource* resource) {
    if (!resource) return nullptr;
    D3D11_RESOURCE_DIMENSION dimension{};
    resource->GetType(&dimension);
    if (dimension != D3D11_RESOURCE_DIMENSION_BUFFER) return nullptr;
    return static_cast<D3D11Buffer*>(static_cast<ID3D11Buffer*>(resource));
}

}  // namespace d3d11vk
