// A pixel shader: its SPIR-V module and entry point.
#pragma once

#include "device_child.h"

#include <string>

namespace d3d11vk {

// Holds the shader module it is given and its entry-point name; nothing here compiles or checks
// either.
class D3D11PixelShader final : public DeviceChild<ID3D11PixelShader> {
public:
    // Module and entry point are moved in, and the shader holds the module from then on.
    D3D11PixelShader(D3D11Device* device, OwnedShaderModule module, std::string entryPoint)
        : DeviceChild(device), module_(std::move(module)), entryPoint_(std::move(entryPoint)) {}

    VkShaderModule Module() const { return module_.Get(); }
    const std::string& EntryPoint() const { return entryPoint_; }

private:
    OwnedShaderModule module_;
    std::string entryPoint_;
};

}  // namespace d3d11vk
