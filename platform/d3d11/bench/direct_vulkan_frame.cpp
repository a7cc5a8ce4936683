// The same frame written directly in Vulkan, as the yardstick for the
// layer's overhead: every object made once, one command buffer per frame.
#include "bench_shaders.h"

#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace d3d11_bench {
namespace {

// Any result other than VK_SUCCESS, including positive status codes, becomes an exception that
// BM_DirectVulkanFrame turns into a skipped run.
void Check(VkResult result) {
    if (result != VK_SUCCESS) throw std::runtime_error("Vulkan call failed");
}

// Value-initialises a Vulkan struct and sets its sType, so every other field starts zero or null
// and callers set only the fields that matter.
template <typename T>
T Described(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

// Creates every Vulkan object for the frame once in the constructor, in the order device, buffers
// and images, then render pass, descriptors and pipeline, because each step uses handles from the
// one before. Run then reuses them: it re-records the single command buffer, submits it and waits
// on the fence, so one frame is in flight at a time. A failing call anywhere throws.
class DirectFrame {
public:
    DirectFrame() {
        CreateDevice();
        CreateResources();
        CreatePipeline();
    }
    // Waits for the device to go idle before destroying anything, then tears down roughly in
    // reverse order of creation, with the device and instance last because every other handle
    // belongs to them.
    ~DirectFrame() {
        if (!device_) return;
        vkDeviceWaitIdle(device_);
        vkDestroyPipeline(device_, pipeline_, nullptr);
        vkDestroyPipelineLayout(device_, pipelineLayout_, nullptr);
        vkDestroyDescriptorPool(device_, pool_, nullptr);
        vkDestroyDescriptorSetLayout(device_, setLayout_, nullptr);
        vkDestroyFramebuffer(device_, framebuffer_, nullptr);
        vkDestroyRenderPass(device_, renderPass_, nullptr);
        // The vectors hold every view, image, buffer and allocation made, so cleanup walks them
        // instead of naming each object.
        for (VkImageView view : views_) vkDestroyImageView(device_, view, nullptr);
        for (VkImage image : images_) vkDestroyImage(device_, image, nullptr);
        for (VkBuffer buffer : buffers_) vkDestroyBuffer(device_, buffer, nullptr);
        // Freeing memory also unmaps it, so uploadData_ and readbackData_ become invalid from
        // here.
        for (VkDeviceMemory memory : memories_) vkFreeMemory(device_, memory, nullptr);
        vkDestroyFence(device_, fence_, nullptr);
        vkDestroyCommandPool(device_, commandPool_, nullptr);
        vkDestroyDevice(device_, nullptr);
        vkDestroyInstance(instance_, nullptr);
    }
    DirectFrame(const DirectFrame&) = delete;
    DirectFrame& operator=(const DirectFrame&) = delete;

    bool Ready() const { return device_ != VK_NULL_HANDLE; }

    // frame must not be larger than the upload buffer, 1920 * 1080 * 4 bytes. Because Run blocks
    // on the fence, the readback holds this frame's pixels when it returns.
    uint8_t Run(const std::vector<uint8_t>& frame) {
        std::memcpy(uploadData_, frame.data(), frame.size());
        auto begin = Described<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        // One-time submit fits here, since the buffer is reset and re-recorded on every call.
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        Check(vkBeginCommandBuffer(commands_, &begin));
        Record();
        Check(vkEndCommandBuffer(commands_));
        auto submit = Described<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands_;
        Check(vkQueueSubmit(queue_, 1, &submit, fence_));
        // Waiting here keeps exactly one frame in flight, which is what lets the single command
        // buffer, fence and upload buffer be reused next call.
        Check(vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX));
        Check(vkResetFences(device_, 1, &fence_));
        // Resetting a single command buffer is allowed only because the pool was created with the
        // reset flag in CreateDevice.
        Check(vkResetCommandBuffer(commands_, 0));
        // Offset 1920 * 4 = 7680 is the first byte of row two in the tightly packed readback; the
        // caller passes it to DoNotOptimize.
        return readbackData_[kFrameWidth * 4];
    }

private:
    // Creates a Vulkan 1.1 instance with no layers or extensions and picks a physical device of
    // CPU type; if several are listed, the last one wins.
    void CreateDevice() {
        auto app = Described<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
        app.apiVersion = VK_API_VERSION_1_1;
        auto info = Described<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        info.pApplicationInfo = &app;
        Check(vkCreateInstance(&info, nullptr, &instance_));
        uint32_t count = 0;
        // Standard two-call enumeration: the first call gets the count, the second fills the
        // vector.
        vkEnumeratePhysicalDevices(instance_, &count, nullptr);
        std::vector<VkPhysicalDevice> all(count);
        vkEnumeratePhysicalDevices(instance_, &count, all.data());
        for (VkPhysicalDevice candidate : all) {
            VkPhysicalDeviceProperties properties{};
            vkGetPhysicalDeviceProperties(candidate, &properties);
            if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) physical_ = candidate;
        }
        if (!physical_) throw std::runtime_error("no CPU device");
        const float priority = 1.0f;
        auto queue = Described<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        // One queue from family 0, the same index that vkGetDeviceQueue uses below.
        queue.queueFamilyIndex = 0;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        auto deviceInfo = Described<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queue;
        Check(vkCreateDevice(physical_, &deviceInfo, nullptr, &device_));
        vkGetDeviceQueue(device_, 0, 0, &queue_);
        auto poolInfo = Described<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        Check(vkCreateCommandPool(device_, &poolInfo, nullptr, &commandPool_));
        VkCommandBufferAllocateInfo allocate =
            Described<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocate.commandPool = commandPool_;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        Check(vkAllocateCommandBuffers(device_, &allocate, &commands_));
        auto fenceInfo = Described<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        // The fence is created unsignalled, as vkQueueSubmit requires of the fence it will signal.
        Check(vkCreateFence(device_, &fenceInfo, nullptr, &fence_));
    }

    // Picks the first memory type that the resource allows and whose flags include every requested
    // bit; with memoryTypeBits 0b0110, types 0 and 3 are skipped before the flags are even
    // checked. Each call makes its own allocation, recorded in memories_, and throws if no type
    // fits.
    VkDeviceMemory Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags) {
        VkPhysicalDeviceMemoryProperties properties{};
        vkGetPhysicalDeviceMemoryProperties(physical_, &properties);
        for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
            if (!(requirements.memoryTypeBits & (1u << i))) continue;
            if ((properties.memoryTypes[i].propertyFlags & flags) != flags) continue;
            auto info = Described<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
            info.allocationSize = requirements.size;
            info.memoryTypeIndex = i;
            VkDeviceMemory memory = VK_NULL_HANDLE;
            Check(vkAllocateMemory(device_, &info, nullptr, &memory));
            memories_.push_back(memory);
            return memory;
        }
        throw std::runtime_error("no memory type");
    }

    // Creates a frame-sized buffer of 1920 * 1080 * 4 bytes, binds it to host-visible coherent
    // memory and leaves it mapped for the object's life, so writes and reads need no flush or
    // invalidate.
    uint8_t* HostBuffer(VkBufferUsageFlags usage, VkBuffer& buffer) {
        auto info = Described<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        info.size = VkDeviceSize{kFrameWidth} * kFrameHeight * 4;
        info.usage = usage;
        Check(vkCreateBuffer(device_, &info, nullptr, &buffer));
        buffers_.push_back(buffer);
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(device_, buffer, &requirements);
        VkDeviceMemory memory =
            Allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        Check(vkBindBufferMemory(device_, buffer, memory, 0));
        void* mapped = nullptr;
        Check(vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped));
        return static_cast<uint8_t*>(mapped);
    }

    // Makes a frame-sized RGBA8 image with optimal tiling in device-local memory and returns its
    // view; the image handle comes back through the out parameter. Its pixels reach the host only
    // through copies.
    VkImageView Image(VkImageUsageFlags usage, VkImage& image) {
        auto info = Described<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = {kFrameWidth, kFrameHeight, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = usage;
        Check(vkCreateImage(device_, &info, nullptr, &image));
        images_.push_back(image);
        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(device_, image, &requirements);
        Check(vkBindImageMemory(device_, image, Allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0));
        auto viewInfo = Described<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        Check(vkCreateImageView(device_, &viewInfo, nullptr, &view));
        views_.push_back(view);
        return view;
    }

    // The upload buffer is copied into the source image and the rendered target is copied into the
    // readback buffer; each usage bit allows exactly its role in that path.
    void CreateResources() {
        uploadData_ = HostBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, upload_);
        readbackData_ = HostBuffer(VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback_);
        sourceView_ = Image(VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, source_);
        targetView_ = Image(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, target_);
    }

    // The module is needed only until the pipeline is built; CreatePipeline destroys both once it
    // exists.
    VkShaderModule Module(ShaderKind kind) {
        const auto words = CompileBenchShader(kind);
        auto info = Described<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        info.codeSize = words.size() * 4;
        info.pCode = words.data();
        VkShaderModule module = VK_NULL_HANDLE;
        Check(vkCreateShaderModule(device_, &info, nullptr, &module));
        return module;
    }

    void CreateRenderPass() {
        VkAttachmentDescription attachment{};
        attachment.format = VK_FORMAT_R8G8B8A8_UNORM;
        attachment.samples = VK_SAMPLE_COUNT_1_BIT;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // The attachment starts and ends in COLOR_ATTACHMENT_OPTIMAL, so Record must move the
        // target into that layout before the pass and out to TRANSFER_SRC after it.
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &reference;
        auto info = Described<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
        info.attachmentCount = 1;
        info.pAttachments = &attachment;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        Check(vkCreateRenderPass(device_, &info, nullptr, &renderPass_));
        auto framebuffer = Described<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        framebuffer.renderPass = renderPass_;
        framebuffer.attachmentCount = 1;
        // The framebuffer uses targetView_, so CreateResources must run before this.
        framebuffer.pAttachments = &targetView_;
        framebuffer.width = kFrameWidth;
        framebuffer.height = kFrameHeight;
        framebuffer.layers = 1;
        Check(vkCreateFramebuffer(device_, &framebuffer, nullptr, &framebuffer_));
    }

    void CreateDescriptors() {
        // Binding 32 matches layout(binding = 32) in the load shader; the type is a sampled image
        // with no sampler because the shader uses texelFetch on a texture2D.
        VkDescriptorSetLayoutBinding binding{32, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                             nullptr};
        VkDescriptorSetLayoutCreateInfo layoutInfo =
            Described<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        layoutInfo.bindingCount = 1;
        layoutInfo.pBindings = &binding;
        Check(vkCreateDescriptorSetLayout(device_, &layoutInfo, nullptr, &setLayout_));
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1};
        VkDescriptorPoolCreateInfo poolInfo =
            Described<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        // The pool holds exactly one set with one sampled image, enough for the single set
        // allocated below.
        poolInfo.maxSets = 1;
        poolInfo.poolSizeCount = 1;
        poolInfo.pPoolSizes = &size;
        Check(vkCreateDescriptorPool(device_, &poolInfo, nullptr, &pool_));
        VkDescriptorSetAllocateInfo allocate =
            Described<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        allocate.descriptorPool = pool_;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &setLayout_;
        Check(vkAllocateDescriptorSets(device_, &allocate, &set_));
        // The descriptor expects the source in SHADER_READ_ONLY_OPTIMAL, the layout Record moves
        // it into before the draw.
        VkDescriptorImageInfo image{VK_NULL_HANDLE, sourceView_, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        auto write = Described<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = set_;
        write.dstBinding = 32;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
        VkPipelineLayoutCreateInfo pipelineLayout =
            Described<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        pipelineLayout.setLayoutCount = 1;
        pipelineLayout.pSetLayouts = &setLayout_;
        Check(vkCreatePipelineLayout(device_, &pipelineLayout, nullptr, &pipelineLayout_));
    }

    // The render pass and pipeline layout must exist first, since the pipeline is built against
    // both.
    void CreatePipeline() {
        CreateRenderPass();
        CreateDescriptors();
        VkShaderModule vs = Module(ShaderKind::FullscreenVertex);
        VkShaderModule ps = Module(ShaderKind::LoadPixel);
        VkPipelineShaderStageCreateInfo stages[2] = {
            Described<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
            Described<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vs;
        stages[0].pName = "main";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = ps;
        stages[1].pName = "main";
        // No vertex bindings or attributes: the vertex shader makes positions from gl_VertexIndex.
        auto vertexInput =
            Described<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
        auto assembly = Described<VkPipelineInputAssemblyStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // Starting at the bottom with a negative height flips y, allowed in core Vulkan 1.1, so
        // clip y = 1 lands on framebuffer row 0 and y = -1 on row 1080, the Direct3D convention.
        const VkViewport viewport{0, float(kFrameHeight), float(kFrameWidth), -float(kFrameHeight), 0, 1};
        const VkRect2D scissor{{0, 0}, {kFrameWidth, kFrameHeight}};
        auto viewportState =
            Described<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
        viewportState.viewportCount = 1;
        viewportState.pViewports = &viewport;
        viewportState.scissorCount = 1;
        viewportState.pScissors = &scissor;
        auto raster = Described<VkPipelineRasterizationStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        // With culling off, the winding change caused by the flipped viewport does not drop the
        // triangle.
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        auto multisample =
            Described<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState attachment{};
        // All four channel bits set and blending left off, so the shader output overwrites the
        // target.
        attachment.colorWriteMask = 0xF;
        auto blend =
            Described<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
        blend.attachmentCount = 1;
        blend.pAttachments = &attachment;
        auto info = Described<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &vertexInput;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewportState;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blend;
        info.layout = pipelineLayout_;
        info.renderPass = renderPass_;
        Check(vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_));
        // The shader modules are no longer needed once the pipeline has been created.
        vkDestroyShaderModule(device_, vs, nullptr);
        vkDestroyShaderModule(device_, ps, nullptr);
    }

    // Records one image layout transition with its access and stage masks on mip 0, layer 0 of the
    // color aspect, without any queue family transfer.
    void Barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src, VkAccessFlags dst,
                 VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
        auto barrier = Described<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barrier.srcAccessMask = src;
        barrier.dstAccessMask = dst;
        barrier.oldLayout = from;
        barrier.newLayout = to;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands_, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    }

    void Record() {
        const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        // Zero row length and image height mean tightly packed rows of 1920 * 4 bytes, the same
        // layout as the frame vector; one region serves both copies.
        const VkBufferImageCopy region{0, 0, 0, layers, {0, 0, 0}, {kFrameWidth, kFrameHeight, 1}};
        // Starting from UNDEFINED lets the driver drop the old content, which the full-size copy
        // below replaces anyway.
        Barrier(source_, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        vkCmdCopyBufferToImage(commands_, upload_, source_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // Makes the copy's writes visible to fragment shader reads and moves the image to the
        // layout the descriptor names.
        Barrier(source_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        // Moves the target into the layout the render pass gives as its initial layout.
        Barrier(target_, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0,
                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        auto pass = Described<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
        pass.renderPass = renderPass_;
        pass.framebuffer = framebuffer_;
        pass.renderArea = {{0, 0}, {kFrameWidth, kFrameHeight}};
        vkCmdBeginRenderPass(commands_, &pass, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
        vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout_, 0, 1, &set_, 0, nullptr);
        // Three vertices and one instance: the fullscreen triangle.
        vkCmdDraw(commands_, 3, 1, 0, 0);
        vkCmdEndRenderPass(commands_);
        // Waits for the color writes to finish and moves the target to TRANSFER_SRC for the
        // readback copy.
        Barrier(target_, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        vkCmdCopyImageToBuffer(commands_, target_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_, 1, &region);
        auto toHost = Described<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        // Makes the copy's writes available to the host; together with the fence wait in Run,
        // readbackData_ then holds this frame.
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                             nullptr, 0, nullptr);
    }

    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkCommandPool commandPool_ = VK_NULL_HANDLE;
    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    // Every allocation made by Allocate, freed in the destructor after the buffers and images
    // bound to it.
    std::vector<VkDeviceMemory> memories_;
    std::vector<VkBuffer> buffers_;
    std::vector<VkImage> images_;
    std::vector<VkImageView> views_;
    VkBuffer upload_ = VK_NULL_HANDLE, readback_ = VK_NULL_HANDLE;
    // Mapped pointers into the upload and readback memory, each 1920 * 1080 * 4 bytes, valid until
    // that memory is freed.
    uint8_t* uploadData_ = nullptr;
    uint8_t* readbackData_ = nullptr;
    VkImage source_ = VK_NULL_HANDLE, target_ = VK_NULL_HANDLE;
    VkImageView sourceView_ = VK_NULL_HANDLE, targetView_ = VK_NULL_HANDLE;
    VkRenderPass renderPass_ = VK_NULL_HANDLE;
    VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkDescriptorSet set_ = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
};

// Fills the frame exactly as the Direct3D 11 benchmark does, so both time the same work. Building
// DirectFrame inside the try turns a missing CPU device or failed Vulkan call into a skipped run.
void BM_DirectVulkanFrame(benchmark::State& state) {
    std::vector<uint8_t> frame(size_t{kFrameWidth} * kFrameHeight * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
    try {
        DirectFrame direct;
        direct.Run(frame);  // the first frame compiles the shaders in the driver
        // DoNotOptimize on the returned byte keeps each frame's readback from being optimised
        // away.
        for (auto _ : state) benchmark::DoNotOptimize(direct.Run(frame));
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
// Real time rather than CPU time, so the fence wait in each Run is part of the measurement.
BENCHMARK(BM_DirectVulkanFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace d3d11_bench
