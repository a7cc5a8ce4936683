/*
 * Builds Vulkan graphics pipelines on demand and keeps them in a map keyed by PipelineKey. Get
 * looks a key up and, on a miss, calls Build. Build turns the key and the objects named in
 * PipelineSources into fixed-function state: vertex input from the input layout plus the key's
 * strides, rasterization from the rasterizer description or its default, and one blend attachment
 * per slot up to the last bound target. Viewport, scissor and blend constants stay dynamic and are
 * not part of the key, so changing them never builds a new pipeline.
 */
#include "pipeline_cache.h"

#include "d3d11_blend_state.h"
#include "d3d11_input_layout.h"
#include "d3d11_shader.h"
#include "d3d11_rasterizer_state.h"
#include "vulkan_core.h"

#include <vector>

namespace d3d11vk {

namespace {

// Folds one value into the running hash. The result depends on the seed, so the order in which
// fields are mixed changes the hash.
size_t Mix(size_t seed, uint64_t value) {
    return seed ^ (std::hash<uint64_t>{}(value) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

VkPipelineRasterizationStateCreateInfo Rasterization(const D3D11_RASTERIZER_DESC& desc, const VulkanCore& core) {
    auto info =
        VkStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    // Without depth clipping, Direct3D clamps depth instead.
    info.depthClampEnable = !desc.DepthClipEnable && core.HasDepthClamp() ? VK_TRUE : VK_FALSE;
    // Wireframe falls back to filled polygons on devices without fillModeNonSolid.
    info.polygonMode = desc.FillMode == D3D11_FILL_WIREFRAME && core.HasFillModeNonSolid() ? VK_POLYGON_MODE_LINE
                                                                                           : VK_POLYGON_MODE_FILL;
    // Any other cull mode, D3D11_CULL_NONE included, culls nothing.
    info.cullMode = desc.CullMode == D3D11_CULL_BACK    ? VK_CULL_MODE_BACK_BIT
                    : desc.CullMode == D3D11_CULL_FRONT ? VK_CULL_MODE_FRONT_BIT
                                                        : VK_CULL_MODE_NONE;
    // The viewport is flipped (negative height), which keeps Direct3D's
    // screen-space winding: clockwise stays clockwise.
    info.frontFace = desc.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Depth bias is never applied, whatever the description holds. Line width stays 1, the only
    // value Vulkan accepts without the wideLines feature.
    info.depthBiasEnable = VK_FALSE;
    info.lineWidth = 1.0f;
    return info;
}

struct VertexInput {
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
};

// A null layout gives no bindings and no attributes. Every attribute is kept, but a binding is
// added only once per slot. It takes its stride from the key and its input rate from the first
// attribute using that slot. Example: attributes in slots 0, 0 and 1 give three attributes and two
// bindings.
VertexInput MakeVertexInput(const D3D11InputLayout* layout, const PipelineKey& key) {
    VertexInput input;
    if (!layout) return input;
    uint32_t usedSlots = 0;
    for (const VertexAttribute& a : layout->Attributes()) {
        input.attributes.push_back({a.location, a.slot, a.format, a.offset});
        if (usedSlots & (1u << a.slot)) continue;
        usedSlots |= 1u << a.slot;
        input.bindings.push_back(
            {a.slot, key.strides[a.slot], a.perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    }
    return input;
}

}  // namespace

// Trims trailing VK_FORMAT_UNDEFINED slots only, so gaps before the last bound slot still count.
// Example: R8G8B8A8_UNORM, UNDEFINED, R32_SFLOAT, then all UNDEFINED gives 3. All UNDEFINED gives
// 0.
uint32_t TargetCount(const TargetFormats& formats) {
    uint32_t count = kMaxRenderTargets;
    while (count > 0 && formats[count - 1] == VK_FORMAT_UNDEFINED) --count;
    return count;
}

// Mixes every field that operator== compares, so keys that compare equal always hash equal.
size_t PipelineKeyHash::operator()(const PipelineKey& key) const {
    size_t seed = 0;
    seed = Mix(seed, key.vertexShader);
    seed = Mix(seed, key.pixelShader);
    seed = Mix(seed, key.inputLayout);
    seed = Mix(seed, key.blendState);
    seed = Mix(seed, key.rasterizerState);
    for (VkFormat format : key.targetFormats) seed = Mix(seed, static_cast<uint64_t>(format));
    seed = Mix(seed, static_cast<uint64_t>(key.topology));
    for (uint32_t stride : key.strides) seed = Mix(seed, stride);
    return seed;
}

// A hit never touches the sources. On a miss, the pipeline is inserted only after Build returns,
// so a build that throws leaves both the map and the built count unchanged.
VkPipeline PipelineCache::Get(const PipelineKey& key, const PipelineSources& sources, VkRenderPass renderPass) {
    auto found = pipelines_.find(key);
    if (found != pipelines_.end()) return found->second.Get();
    OwnedPipeline pipeline = Build(key, sources, renderPass);
    ++built_;
    return pipelines_.emplace(key, std::move(pipeline)).first->second.Get();
}

OwnedPipeline PipelineCache::Build(const PipelineKey& key, const PipelineSources& sources,
                                   VkRenderPass renderPass) const {
    // The entry-point names point into the shaders' own strings, which must stay alive until
    // vkCreateGraphicsPipelines returns.
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = sources.vertexShader->Module();
    stages[0].pName = sources.vertexShader->EntryPoint().c_str();
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = sources.pixelShader->Module();
    stages[1].pName = sources.pixelShader->EntryPoint().c_str();

    const VertexInput input = MakeVertexInput(sources.inputLayout, key);
    auto vertexInput =
        VkStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(input.bindings.size());
    vertexInput.pVertexBindingDescriptions = input.bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(input.attributes.size());
    vertexInput.pVertexAttributeDescriptions = input.attributes.data();

    auto assembly =
        VkStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = key.topology;

    auto viewport = VkStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // One viewport and one scissor, with no data: both are dynamic and are set at draw time.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    const D3D11_RASTERIZER_DESC rasterDesc =
        sources.rasterizerState ? sources.rasterizerState->Desc() : DefaultRasterizerDesc();
    const VkPipelineRasterizationStateCreateInfo rasterization = Rasterization(rasterDesc, core_);

    auto multisample =
        VkStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    // One attachment state a slot of the subpass, bound or not.
    const BlendAttachments& attachments =
        sources.blendState ? sources.blendState->Attachments() : DefaultBlendAttachments();
    auto blend =
        VkStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    // One blend state for each slot up to the last bound target, gaps included, so the attachment
    // array must hold at least that many entries.
    blend.attachmentCount = TargetCount(key.targetFormats);
    blend.pAttachments = attachments.data();

    const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                      VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    auto dynamicState =
        VkStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamicState.dynamicStateCount = 3;
    dynamicState.pDynamicStates = dynamic;

    auto info = VkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamicState;
    info.layout = layout_;
    info.renderPass = renderPass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // No Vulkan pipeline cache is passed. A failed result throws through Check, so OwnedPipeline
    // wraps the handle only after the result has been accepted.
    Check(Call(FaultSite::ObjectCreation, vkCreateGraphicsPipelines, core_.Device(), VK_NULL_HANDLE, 1, &info, nullptr,
               &pipeline));
    return OwnedPipeline(core_.Device(), pipeline);
}

}  // namespace d3d11vk
