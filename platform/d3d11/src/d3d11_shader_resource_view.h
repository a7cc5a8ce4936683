// A shader-resource view of a whole 2D texture. It keeps its texture alive.
#pragma once

#include "com_ref.h"
#include "d3d11_texture2d.h"
#include "device_child.h"

namespace d3d11vk {

// Holds a reference to its texture plus the Vulkan view; the view covers level 0 and layer 0 only,
// and desc_ is only stored for GetDesc.
class D3D11ShaderResourceView final : public DeviceChild<ID3D11ShaderResourceView> {
public:
    D3D11ShaderResourceView(D3D11Device* device, D3D11Texture2D* texture, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc);

    // The texture gains a reference before it is handed out, so the caller owns one and must
    // release it; a null out-pointer does nothing.
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override {
        if (!resource) return;
        texture_->AddRef();
        *resource = texture_.Get();
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override {
        if (desc) *desc = desc_;
    }

    // Valid for the view's lifetime, since texture_ holds a reference.
    D3D11Texture2D& Texture() const { return *texture_.Get(); }
    VkImageView View() const { return view_.Get(); }

private:
    Ref<D3D11Texture2D> texture_;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
    OwnedImageView view_;
};

}  // namespace d3d11vk
