// Graphics pipelines by everything they are built from: shaders, input
// layout and strides, blend and rasterizer state, target formats, topology.
// A pipeline is built at its first draw and kept while the device lives.
#pragma once

#include "d3d11.h"
#include "vk_handle.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace d3d11vk {

template <typename Interface>
class D3D11Shader;
using D3D11VertexShader = D3D11Shader<ID3D11VertexShader>;
using D3D11PixelShader = D3D11Shader<ID3D11PixelShader>;
class D3D11InputLayout;
class D3D11BlendState;
class D3D11RasterizerState;
class VulkanCore;

inline constexpr uint32_t kMaxVertexBuffers = 8;
inline constexpr uint32_t kMaxRenderTargets = D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT;

// The formats of the render-target slots up to the last one bound;
// VK_FORMAT_UNDEFINED for a slot with no target and for every slot after.
using TargetFormats = std::array<VkFormat, kMaxRenderTargets>;
// How many slots the formats cover: up to the last bound one.
uint32_t TargetCount(const TargetFormats& formats);

struct PipelineKey {
    uint64_t vertexShader = 0;
    uint64_t pixelShader = 0;
    uint64_t inputLayout = 0;
    uint64_t blendState = 0;
    uint64_t rasterizerState = 0;
    TargetFormats targetFormats{};
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    std::array<uint32_t, kMaxVertexBuffers> strides{};
    bool operator==(const PipelineKey&) const = default;
};

struct PipelineKeyHash {
    size_t operator()(const PipelineKey& key) const;
};

// The objects a key names; any but the shaders may be null (defaults apply).
struct PipelineSources {
    const D3D11VertexShader* vertexShader;
    const D3D11PixelShader* pixelShader;
    const D3D11InputLayout* inputLayout;
    const D3D11BlendState* blendState;
    const D3D11RasterizerState* rasterizerState;
};

class PipelineCache {
public:
    PipelineCache(const VulkanCore& core, VkPipelineLayout layout) : core_(core), layout_(layout) {}

    VkPipeline Get(const PipelineKey& key, const PipelineSources& sources, VkRenderPass renderPass);
    size_t BuiltCount() const { return built_; }

private:
    OwnedPipeline Build(const PipelineKey& key, const PipelineSources& sources, VkRenderPass renderPass) const;

    const VulkanCore& core_;
    VkPipelineLayout layout_;
    std::unordered_map<PipelineKey, OwnedPipeline, PipelineKeyHash> pipelines_;
    size_t built_ = 0;
};

}  // namespace d3d11vk
