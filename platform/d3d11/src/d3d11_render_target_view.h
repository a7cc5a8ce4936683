// A render-target view of a whole 2D texture, with the framebuffer that
// draws into it alone. It keeps its texture alive.
#pragma once

#include "com_ref.h"
#include "d3d11_texture2d.h"
#include "device_child.h"

namespace d3d11vk {

class D3D11RenderTargetView final : public DeviceChild<ID3D11RenderTargetView> {
public:
    D3D11RenderTargetView(D3D11Device* device, D3D11Texture2D* texture, const D3D11_RENDER_TARGET_VIEW_DESC& desc);
    ~D3D11RenderTargetView() override;

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override {
        if (!resource) return;
        texture_->AddRef();
        *resource = texture_.Get();
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) override {
        if (desc) *desc = desc_;
    }

    D3D11Texture2D& Texture() const { return *texture_.Get(); }
    VkImageView View() const { return view_.Get(); }
    // For the view alone at slot 0.
    VkFramebuffer Framebuffer() const { return framebuffer_.Get(); }
    VkRenderPass RenderPass() const { return renderPass_; }

private:
    Ref<D3D11Texture2D> texture_;
    D3D11_RENDER_TARGET_VIEW_DESC desc_;
    OwnedImageView view_;
    VkRenderPass renderPass_;  // owned by the device
    OwnedFramebuffer framebuffer_;
};

}  // namespace d3d11vk
