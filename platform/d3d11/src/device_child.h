// What every object made by a device shares: COM reference counting, the
// device it belongs to, and a number that identifies it for pipeline keys
// (addresses are reused after a release, numbers never are).
#pragma once

#include "d3d11.h"
#include "d3d11_device.h"

#include <atomic>

namespace d3d11vk {

template <typename Interface>
class DeviceChild : public Interface {
public:
    explicit DeviceChild(D3D11Device* device) : device_(device), id_(device->NextObjectId()) {
        device_->AddInternalRef();
    }
    virtual ~DeviceChild() { device_->ReleaseInternalRef(); }
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override {
        if (!device) return;
        device_->AddRef();
        *device = device_;
    }

    uint64_t Id() const { return id_; }
    D3D11Device& Device() const { return *device_; }

private:
    D3D11Device* device_;
    uint64_t id_;
    std::atomic<ULONG> references_{1};
};

}  // namespace d3d11vk
