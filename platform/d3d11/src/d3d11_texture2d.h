// A 2D texture: a Vulkan image for GPU textures, a host-visible buffer with
// a fixed row pitch for staging textures that the CPU reads.
#pragma once

#include "device_child.h"
#include "formats.h"

namespace d3d11vk {

class D3D11Texture2D final : public DeviceChild<ID3D11Texture2D> {
public:
    // Throws VulkanError on failure; the description is already validated.
    D3D11Texture2D(D3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, const FormatInfo& format);

    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override {
        if (desc) *desc = desc_;
    }

    const D3D11_TEXTURE2D_DESC& Desc() const { return desc_; }
    const FormatInfo& Format() const { return format_; }
    bool IsStaging() const { return desc_.Usage == D3D11_USAGE_STAGING; }
    VkExtent2D Extent() const { return {desc_.Width, desc_.Height}; }
    uint32_t RowBytes() const { return desc_.Width * format_.bytesPerTexel; }

    // GPU textures.
    VkImage Image() const { return image_.Get(); }
    // Where the image stands since the last recorded use; the context keeps
    // this current as it records barriers.
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool written = false;  // written since the last barrier

    // Staging textures.
    VkBuffer StagingBuffer() const { return buffer_.Get(); }
    uint8_t* Mapped() const { return mapped_; }
    uint32_t RowPitch() const { return rowPitch_; }

private:
    void CreateImage();
    void CreateStaging();

    D3D11_TEXTURE2D_DESC desc_;
    FormatInfo format_;
    OwnedMemory memory_;  // freed after the image or buffer bound to it
    OwnedImage image_;
    OwnedBuffer buffer_;
    uint8_t* mapped_ = nullptr;
    uint32_t rowPitch_ = 0;
};

inline D3D11Texture2D* AsTexture(ID3D11Resource* resource) {
    if (!resource) return nullptr;
    D3D11_RESOURCE_DIMENSION dimension{};
    resource->GetType(&dimension);
    if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return nullptr;
    return static_cast<D3D11Texture2D*>(static_cast<ID3D11Texture2D*>(resource));
}

}  // namespace d3d11vk
