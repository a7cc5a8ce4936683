// An input layout: vertex attributes at the locations their semantics map
// to, and the vertex-buffer slots they read.
#pragma once

#include "device_child.h"

#include <vector>

namespace d3d11vk {

struct VertexAttribute {
    uint32_t location;
    uint32_t slot;
    VkFormat format;
    uint32_t offset;
    bool perInstance;
};

class D3D11InputLayout final : public DeviceChild<ID3D11InputLayout> {
public:
    D3D11InputLayout(D3D11Device* device, std::vector<VertexAttribute> attributes)
        : DeviceChild(device), attributes_(std::move(attributes)) {}

    const std::vector<VertexAttribute>& Attributes() const { return attributes_; }

private:
    std::vector<VertexAttribute> attributes_;
};

}  // namespace d3d11vk
