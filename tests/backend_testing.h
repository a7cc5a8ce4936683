// What the backend tests share: a backend with its probe, and an I420 frame
// with its three planes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "facemosaic/backend_probe.h"

namespace backend_testing {

using namespace facemosaic;

// A backend as the tests hold it: the real one, looked into through its
// probe only.
class TestBackend {
public:
    bool Initialize() { return backend_.Initialize(); }
    void Uninitialize() { backend_.Uninitialize(); }
    int32_t Process(const FaceMosaicFrame* frame, const FaceMosaicContext* context) {
        return backend_.Process(frame, context);
    }
    operator IFaceMosaicBackend&() { return backend_; }

    std::vector<uint8_t> ReadDestination() { return ReadTexture(probe_.Core().Transfer().TargetTexture()); }
    // Packed rows of any texture, four bytes or one centre entry a texel.
    std::vector<uint8_t> ReadTexture(ID3D11Texture2D* texture) {
        ID3D11Device* device = probe_.Core().Device();
        ID3D11DeviceContext* context = probe_.Core().Context();
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ComRef<ID3D11Texture2D> staging;
        device->CreateTexture2D(&desc, nullptr, staging.Put());
        context->CopyResource(staging.get(), texture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped);
        std::vector<uint8_t> rgba;
        for (UINT row = 0; row < desc.Height; ++row) {
            const auto* start = static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch;
            rgba.insert(rgba.end(), start, start + desc.Width * (desc.Format == DXGI_FORMAT_R32G32B32A32_FLOAT ? 16 : 4));
        }
        context->Unmap(staging.get(), 0);
        return rgba;
    }
    int32_t VertexCapacity() const { return probe_.Mask().VertexCapacity(); }
    // Sends one direction of the frame transfer to the CPU path for the
    // current frame size, as a missing conversion texture does.
    void DropGpuUpload() { probe_.Core().Transfer().FallBackToCpu(true, false); }
    void DropGpuReadback() { probe_.Core().Transfer().FallBackToCpu(false, true); }

    // Brush effects.
    ID3D11Texture2D* ParticleTexture() const { return probe_.Brush().CanvasTexture(); }
    ID3D11Texture2D* FeatherTexture() const { return probe_.Brush().FeatherTexture(); }
    ID3D11Texture2D* CenterTableTexture() const { return probe_.Brush().CenterTableTexture(); }
    ID3D11Texture2D* BrushTexture() const { return probe_.Brush().BrushTexture(); }
    ID3D11Texture2D* DabGridTexture() const { return probe_.Brush().DabGridTexture(); }
    const DabGrid& Grid() const { return probe_.Brush().Grid(); }
    uint32_t LayoutKey() const { return probe_.Brush().LayoutKey(); }
    Rand15& CenterRandom() { return probe_.Brush().CenterRandom(); }
    void Release() { probe_.Brush().Release(); }

private:
    CD3D11FaceMosaicBackend backend_;
    BackendProbe probe_{backend_};
};

// Width and height of a texture; 0 by 0 for none.
inline std::pair<UINT, UINT> SizeOf(ID3D11Texture2D* texture) {
    if (!texture) return {0, 0};
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    return {desc.Width, desc.Height};
}

struct Frame {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
    Frame(int32_t w, int32_t h, uint8_t fill)
        : width(w), height(h), y(size_t(w * h), fill), u(size_t(((w + 1) / 2) * ((h + 1) / 2)), 128), v(u.size(), 128) {}
    int32_t Cw() const { return (width + 1) / 2; }
    I420View View() const { return {y.data(), width, u.data(), Cw(), v.data(), Cw(), width, height}; }
    I420MutableView MutableView() { return {y.data(), width, u.data(), Cw(), v.data(), Cw(), width, height}; }
};

// Runs one frame through the backend and returns the output planes, which
// start filled with 7 so that an unwritten byte shows.
inline Frame ProcessFrame(IFaceMosaicBackend& backend, const Frame& in, const std::vector<FaceRect>& faces,
                          const FaceMosaicContext& context) {
    Frame out(in.width, in.height, 7);
    const FaceMosaicFrame frame{in.View(), out.MutableView(), faces.data(), int32_t(faces.size())};
    backend.Process(&frame, &context);
    return out;
}

}  // namespace backend_testing
