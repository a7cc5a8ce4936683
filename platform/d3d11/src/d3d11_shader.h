// A vertex or pixel shader: its SPIR-V module and entry point. A vertex
// shader's module has its constant buffers moved to the vertex stage's
// bindings before it gets here.
#pragma once

#include "device_child.h"

#include <string>

namespace d3d11vk {

template <typename Interface>
class D3D11Shader final : public DeviceChild<Interface> {
public:
    D3D11Shader(D3D11Device* device, OwnedShaderModule module, std::string entryPoint)
        : DeviceChild<Interface>(device), module_(std::move(module)), entryPoint_(std::move(entryPoint)) {}

    VkShaderModule Module() const { return module_.Get(); }
    const std::string& EntryPoint() const { return entryPoint_; }

private:
    OwnedShaderModule module_;
    std::string entryPoint_;
};

using D3D11VertexShader = D3D11Shader<ID3D11VertexShader>;
using D3D11PixelShader = D3D11Shader<ID3D11PixelShader>;

}  // namespace d3d11vk
