// A vertex shader: its SPIR-V module, with constant buffers moved to the
// vertex stage's bindings, and its entry point.
#pragma once

#include "device_child.h"

#include <string>

namespace d3d11vk {

class D3D11VertexShader final : public DeviceChild<ID3D11VertexShader> {
public:
    D3D11VertexShader(D3D11Device* device, OwnedShaderModule module, std::string entryPoint)
        : DeviceChild(device), module_(std::move(module)), entryPoint_(std::move(entryPoint)) {}

    VkShaderModule Module() const { return module_.Get(); }
    const std::string& EntryPoint() const { return entryPoint_; }

private:
    OwnedShaderModule module_;
    std::string entryPoint_;
};

}  // namespace d3d11vk
