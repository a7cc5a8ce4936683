/*
 * Records the immediate context's Direct3D calls into one Vulkan command buffer and submits it,
 * waiting on a fence, whenever the CPU must see results, on Flush, or when the largest upload ring
 * is full. Most setters only swap reference-holding slots. A draw then marks every bound object
 * used, resolves the render pass and framebuffer, transitions textures, opens a render pass, binds
 * a cached pipeline, sets dynamic state, pushes descriptors and binds vertex buffers. Uploads go
 * through a host-visible ring whose slices are copied into device objects, and objects touched by
 * recorded work are held in kept_. Each submission resets the ring, forgets which bindings were
 * used and releases what was kept; a failure removes the device and drops the recorded work
 * instead.
 */
#include "d3d11_device_context.h"

#include "vulkan_core.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace d3d11vk {

namespace {

// Starting size of the upload ring, 4 MiB. Stage grows it to twice its size or to the request,
// whichever is larger, so a first 5 MiB request gives max(5 MiB, 8 MiB) = 8 MiB.
constexpr VkDeviceSize kInitialRingBytes = 4u << 20;
// The ring grows when one recording fills it, up to this size; beyond it a
// full ring makes the context submit and wait instead.
constexpr VkDeviceSize kLargestRingBytes = 256u << 20;
// Size of the zero buffer that unbound constant-buffer and vertex-buffer slots read, 64 KiB.
// CreateDefaults lowers it to the device's largest uniform range, so the buffer can be bound whole
// as a uniform buffer.
constexpr VkDeviceSize kZeroBufferBytes = 65536;

// Maps the topologies this layer draws with. Any other value becomes MAX_ENUM, which ReadyToDraw
// treats as no topology, so draws are skipped.
VkPrimitiveTopology ToVulkan(D3D11_PRIMITIVE_TOPOLOGY topology) {
    switch (topology) {
        case D3D_PRIMITIVE_TOPOLOGY_POINTLIST:
            return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        case D3D_PRIMITIVE_TOPOLOGY_LINELIST:
            return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP:
            return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
        case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
            return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
            return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        default:
            return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    }
}

// Whether a staging resource's CPU access flags allow a map of that type.
bool Allowed(D3D11_MAP type, UINT cpuAccess) {
    const bool read = cpuAccess & D3D11_CPU_ACCESS_READ;
    const bool write = cpuAccess & D3D11_CPU_ACCESS_WRITE;
    switch (type) {
        case D3D11_MAP_READ:
            return read;
        case D3D11_MAP_WRITE:
            return write;
        case D3D11_MAP_READ_WRITE:
            // READ_WRITE needs both flags: a resource with only D3D11_CPU_ACCESS_READ cannot be
            // mapped for READ_WRITE.
            return read && write;
        // WRITE_DISCARD and WRITE_NO_OVERWRITE land here. For a staging resource Map then refuses,
        // or, for buffers, moves on to the dynamic-buffer check.
        default:
            return false;
    }
}

// The whole of mip 0; front 0 and back 1 are the only depth a 2D texture has.
D3D11_BOX WholeTexture(const D3D11Texture2D& texture) {
    return {0, 0, 0, texture.Desc().Width, texture.Desc().Height, 1};
}

// True when the box is non-empty and lies within the texture; front and back are not checked here.
// Example: on a 64x32 texture, left 60 and right 64 pass, while right 65 fails.
bool Inside(const D3D11_BOX& box, const D3D11Texture2D& texture) {
    return box.left < box.right && box.top < box.bottom && box.right <= texture.Desc().Width &&
           box.bottom <= texture.Desc().Height;
}

// Copies rows between two pitched layouts. Only rowBytes of each row are written, so padding at
// the end of a destination row is left as it was. Example: 3 RGBA8 texels per row, srcPitch 16 and
// dstPitch 12 copy 12 bytes per row.
void CopyRows(uint8_t* dst, size_t dstPitch, const uint8_t* src, size_t srcPitch, size_t rowBytes, size_t rows) {
    for (size_t row = 0; row < rows; ++row) std::memcpy(dst + row * dstPitch, src + row * srcPitch, rowBytes);
}

}  // namespace

// The ring starts at kInitialRingBytes. The fence is made without the signalled flag, and is
// handed to SubmitAndWait on every submission.
D3D11DeviceContext::D3D11DeviceContext(D3D11Device* device)
    : device_(device), core_(device->Core()), ring_(std::make_unique<UploadRing>(device->Core(), kInitialRingBytes)) {
    const VkDevice vk = core_.Device();
    auto poolInfo = VkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // This flag lets Submit and DropWork reset the one command buffer on its own, without
    // resetting the whole pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = core_.QueueFamily();
    VkCommandPool pool = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateCommandPool, vk, &poolInfo, nullptr, &pool));
    commandPool_ = OwnedCommandPool(vk, pool);
    auto allocateInfo = VkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    Check(Call(FaultSite::ObjectCreation, vkAllocateCommandBuffers, vk, &allocateInfo, &commands_));
    auto fenceInfo = VkStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence fence = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateFence, vk, &fenceInfo, nullptr, &fence));
    fence_ = OwnedFence(vk, fence);
    // CreateDefaults records clears into the command buffer, so it must run after the pool and
    // buffer exist. That work goes out with the first submission.
    CreateDefaults();
}

// Pending work is submitted before the retired rings are freed, because recorded copies may still
// read from slices in them.
D3D11DeviceContext::~D3D11DeviceContext() {
    Shutdown();
    ReleaseRetiredRings();
}

// Void methods have no way to report a failure: the call has no effect, says
// why, and the next Map of a staging resource fails.
template <typename Body>
void D3D11DeviceContext::Guarded(const char* call, Body&& body) {
    try {
        body();
    } catch (...) {
        // Only the first failure since the last Finish is kept. Failed still logs a later failure,
        // but does not overwrite recordingFailure_.
        RecordFailure(call);
    }
}

void D3D11DeviceContext::RecordFailure(const char* call) {
    const HRESULT result = device_->Failed(call);
    if (recordingFailure_ == S_OK) recordingFailure_ = result;
}

// What unbound slots read: a 1x1 texture and a buffer of zeros, and a
// linear clamp sampler.
void D3D11DeviceContext::CreateDefaults() {
    const VkDevice vk = core_.Device();
    auto imageInfo = VkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = {1, 1, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VkImage image = VK_NULL_HANDLE;
    // The image is cleared below rather than uploaded, so it needs only sampled and
    // transfer-destination usage and device-local memory.
    Check(Call(FaultSite::ObjectCreation, vkCreateImage, vk, &imageInfo, nullptr, &image));
    zeroImage_ = OwnedImage(vk, image);
    zeroMemory_ = core_.AllocateForImage(image, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    auto viewInfo = VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateImageView, vk, &viewInfo, nullptr, &view));
    zeroView_ = OwnedImageView(vk, view);

    auto bufferInfo = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bufferInfo.size = std::min<VkDeviceSize>(kZeroBufferBytes, core_.Limits().maxUniformBufferRange);
    bufferInfo.usage =
        VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateBuffer, vk, &bufferInfo, nullptr, &buffer));
    zeroBuffer_ = OwnedBuffer(vk, buffer);
    zeroBufferMemory_ = core_.AllocateForBuffer(buffer, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, nullptr);

    D3D11_SAMPLER_DESC samplerDesc{};
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    // A MaxLOD at the float maximum leaves every mip level reachable.
    samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
    const VkSamplerCreateInfo samplerInfo = ToVulkan(samplerDesc);
    VkSampler sampler = VK_NULL_HANDLE;
    Check(Call(FaultSite::ObjectCreation, vkCreateSampler, vk, &samplerInfo, nullptr, &sampler));
    defaultSampler_ = OwnedSampler(vk, sampler);

    // Commands() begins recording. The fill and clear become the first commands of the context's
    // first submission, and nothing waits for them here.
    VkCommandBuffer cmd = Commands();
    // VK_WHOLE_SIZE fills the whole buffer with zeros, at the size clamped above.
    vkCmdFillBuffer(cmd, buffer, 0, VK_WHOLE_SIZE, 0);
    auto toClear = VkStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    toClear.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toClear.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toClear.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toClear.srcQueueFamilyIndex = toClear.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toClear.image = image;
    toClear.subresourceRange = viewInfo.subresourceRange;
    // Moving from UNDEFINED discards the old contents, and the clear then writes the single texel.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toClear);
    const VkClearColorValue zero{};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &viewInfo.subresourceRange);
    VkImageMemoryBarrier toRead = toClear;
    toRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toRead.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    toRead.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toRead.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // After this barrier the image stays in SHADER_READ_ONLY_OPTIMAL, the layout that
    // PushDescriptors names for it.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &toRead);
    // This marks a transfer write as pending. The next draw's AfterBufferWrites then makes the
    // zero fill visible to uniform and vertex reads.
    buffersWritten_ = true;
}

// The context answers no interface query, not even its own. object is cleared so a caller never
// reads a stale pointer.
HRESULT D3D11DeviceContext::QueryInterface(REFIID, void** object) {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

// Hands out the device with an added reference, as COM getters do; the caller releases it.
void D3D11DeviceContext::GetDevice(ID3D11Device** device) {
    if (!device) return;
    device_->AddRef();
    *device = device_;
}

// ---- recording and submission ----

VkCommandBuffer D3D11DeviceContext::Commands() {
    // The command buffer begins lazily, at the first command recorded after a submission or a
    // drop. recording_ says whether it has begun.
    if (recording_) return commands_;
    auto info = VkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Check(vkBeginCommandBuffer(commands_, &info));
    recording_ = true;
    return commands_;
}

void D3D11DeviceContext::Submit() {
    // Nothing recorded means nothing to submit, so Finish, and Map through it, cost no wait on an
    // idle context.
    if (!recording_) return;
    // A removed device submits nothing: the recorded work is reset and everything it kept is let
    // go.
    if (device_->Removed()) return DropWork();
    // Any open pass must close before the final barrier and vkEndCommandBuffer.
    EndRenderPass();
    // Make every write visible to the host before it reads staging memory.
    auto toHost = VkStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    toHost.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                         nullptr, 0, nullptr);
    // Cleared before ending, so a failure below leaves the context not recording. The bound
    // pipeline is forgotten because the next recording starts with none bound.
    recording_ = false;
    boundPipeline_ = VK_NULL_HANDLE;
    // A buffer that failed to end was never queued, so queued is false and DropWork may still
    // reset it.
    if (const VkResult ended = vkEndCommandBuffer(commands_); ended != VK_SUCCESS)
        Abandon({ended, "vkEndCommandBuffer", false});
    // Waits on the fence until the GPU is done. After this, every kept object and every ring slice
    // of this recording is free to reuse.
    const Submission submission = core_.SubmitAndWait(commands_, fence_.Get());
    // Abandon throws, so the cleanup below runs only after a successful submission.
    if (!submission) Abandon(submission);
    // These three steps come after the wait, since the ring slices, used marks and kept references
    // all belong to work that has now finished.
    ReleaseStaging();
    ForgetUse();
    ReleaseKept();
    // The reset happens after the wait, because a pending command buffer cannot be reset.
    Check(vkResetCommandBuffer(commands_, 0));
}

// The layouts and contents that the recorded work promised will never be:
// the device cannot go on, and nothing needs keeping for that work.
void D3D11DeviceContext::Abandon(const Submission& submission) {
    // commandsAbandoned_ records whether the failed buffer reached the queue. DropWork resets the
    // buffer only when it did not.
    commandsAbandoned_ = submission.queued;
    device_->Remove(submission.result, submission.failedCall);
    DropWork();
    // The throw reaches the caller's catch: Guarded records it as a failure, Map turns it into an
    // HRESULT, and Shutdown swallows it.
    throw VulkanError(submission.result);
}

// Submits and waits, then returns the first failure recorded since the last Finish and clears it.
// A removed device always reports DXGI_ERROR_DEVICE_REMOVED.
HRESULT D3D11DeviceContext::Finish() {
    Submit();
    if (device_->Removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return std::exchange(recordingFailure_, S_OK);
}

// Throws away everything recorded since the last submission and resets per-recording state as a
// submission would. The render pass is not ended, since its commands are discarded.
void D3D11DeviceContext::DropWork() {
    if (!commandsAbandoned_) vkResetCommandBuffer(commands_, 0);
    recording_ = false;
    activeTargetCount_ = 0;
    activeFramebuffer_ = VK_NULL_HANDLE;
    boundPipeline_ = VK_NULL_HANDLE;
    // Pending buffer barriers go with the commands they would have ordered.
    buffersWritten_ = false;
    recordingFailure_ = S_OK;
    ReleaseStaging();
    ForgetUse();
    ReleaseKept();
}

// Slices of a Map(WRITE_DISCARD) still open stay valid until its Unmap.
void D3D11DeviceContext::ReleaseStaging() {
    // A ring with an open WRITE_DISCARD slice is not reset. It carries on across submissions until
    // the last such map closes, so a slice the application is still writing is never handed out
    // again.
    if (openDiscardMaps_ != 0) return;
    // The ring is reused from its start, which happens only after a wait or a drop.
    ring_->Reset();
    ReleaseRetiredRings();
}

// The old ring is retired rather than freed, because commands already recorded copy from its
// slices. ReleaseRetiredRings frees it after the next wait or drop.
void D3D11DeviceContext::RetireRing(std::unique_ptr<UploadRing> next) {
    retiredRings_.push_back(std::move(ring_));
    ++retiredRingCount;
    ring_ = std::move(next);
}

void D3D11DeviceContext::ReleaseRetiredRings() {
    // The counter falls by exactly the number of rings freed here, matching the one that
    // RetireRing adds per ring.
    retiredRingCount -= retiredRings_.size();
    retiredRings_.clear();
}

void D3D11DeviceContext::ReleaseKept() {
    // Releasing may destroy objects, which never call back into the context.
    for (IUnknown* object : kept_) object->Release();
    kept_.clear();
}

// Adds a reference for recorded work; ReleaseKept drops it once that work has finished or been
// dropped. An object kept twice in one recording is released twice.
void D3D11DeviceContext::Keep(IUnknown* object) {
    object->AddRef();
    kept_.push_back(object);
}

template <typename T>
void D3D11DeviceContext::Replace(Bound<T>& slot, T* object) {
    // Rebinding the same object keeps its used mark, so it is not kept twice.
    if (slot.object.Get() == object) return;
    // An object a draw used since the last submission must outlive that work, so its reference
    // moves to kept_. An unused one is simply replaced by the assignment below.
    if (slot.used && slot.object) kept_.push_back(slot.object.Detach());
    slot.object = Ref<T>(object);
    // The new object counts as unused until the next draw marks it.
    slot.used = false;
}

// Runs at the start of each draw, so every binding the draw may read is marked before any command
// is recorded. Replace then keeps whatever the draw relied on.
void D3D11DeviceContext::MarkAllUsed() {
    MarkUsed(vertexShader_);
    MarkUsed(pixelShader_);
    for (auto& slot : vsConstantBuffers_) MarkUsed(slot);
    for (auto& slot : psConstantBuffers_) MarkUsed(slot);
    for (auto& slot : psResources_) MarkUsed(slot);
    for (auto& slot : psSamplers_) MarkUsed(slot);
    MarkUsed(inputLayout_);
    for (auto& binding : vertexBuffers_) MarkUsed(binding.buffer);
    for (auto& slot : renderTargets_) MarkUsed(slot);
    MarkUsed(blendState_);
    MarkUsed(rasterizerState_);
}

// After a submission or a drop, no recorded work refers to the bound objects, so rebinding can let
// them go at once again.
void D3D11DeviceContext::ForgetUse() {
    vertexShader_.used = pixelShader_.used = inputLayout_.used = false;
    blendState_.used = rasterizerState_.used = false;
    for (auto& slot : renderTargets_) slot.used = false;
    for (auto& slot : vsConstantBuffers_) slot.used = false;
    for (auto& slot : psConstantBuffers_) slot.used = false;
    for (auto& slot : psResources_) slot.used = false;
    for (auto& slot : psSamplers_) slot.used = false;
    for (auto& binding : vertexBuffers_) binding.buffer.used = false;
}

UploadRing::Slice D3D11DeviceContext::Stage(VkDeviceSize size) {
    // The common case: the current ring has room, and the slice comes back without any wait.
    if (auto slice = ring_->Allocate(size)) return *slice;
    // A full ring of the largest size comes back once the work reading it
    // is done. A smaller one, or one with a mapped slice still being
    // written, retires until the next submission, and a larger one takes
    // over: growing never waits for the GPU.
    if (openDiscardMaps_ == 0 && ring_->Capacity() >= kLargestRingBytes && size <= ring_->Capacity()) {
        // Example: a full 256 MiB ring, with no discard map open and a 1 MiB request, submits and
        // waits. ReleaseStaging then resets the ring, and the request is served from its start.
        Submit();
        // If the retry still fails, the code falls through to growing.
        if (auto slice = ring_->Allocate(size)) return *slice;
    }
    // Made before the full ring retires: if it cannot be made, the context
    // keeps the ring it has and only this call fails.
    auto larger = std::make_unique<UploadRing>(core_, std::max(size, ring_->Capacity() * 2));
    const auto slice = larger->Allocate(size);
    // A fresh ring that cannot serve the request is reported as out of host memory, and the
    // current ring stays in use.
    if (!slice) throw VulkanError(VK_ERROR_OUT_OF_HOST_MEMORY);
    RetireRing(std::move(larger));
    return *slice;
}

// Closing a pass is what marks its targets written. The next Transition of any of them then
// records a barrier, even if the layout already matches.
void D3D11DeviceContext::EndRenderPass() {
    if (activeTargetCount_ == 0) return;
    vkCmdEndRenderPass(commands_);
    for (uint32_t i = 0; i < activeTargetCount_; ++i) activeTargets_[i]->written = true;
    activeTargetCount_ = 0;
    activeFramebuffer_ = VK_NULL_HANDLE;
}

void D3D11DeviceContext::Transition(D3D11Texture2D& texture, VkImageLayout layout) {
    // Skipped only when the layout already matches and no write is pending. A written texture gets
    // a same-layout barrier so later accesses see the write; for example, two uploads in a row to
    // one texture get a TRANSFER_DST to TRANSFER_DST barrier between them.
    if (texture.layout == layout && !texture.written) return;
    // Any open render pass is closed first, because this barrier is recorded outside render
    // passes.
    EndRenderPass();
    auto barrier = VkStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    // The broad masks and all-commands stages order this after any earlier write and before any
    // later access, whatever stage did or will do it.
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = texture.layout;
    barrier.newLayout = layout;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = texture.Image();
    // Only mip 0 of layer 0 changes layout, which is the one subresource every call here touches.
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(Commands(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    texture.layout = layout;
    texture.written = false;
}

// Buffers carry no layout; a global barrier orders a copy into one after
// every earlier read or write, and the next draw after the copy.
void D3D11DeviceContext::BeforeBufferWrite() {
    // Any open pass is closed first, since copies cannot be recorded inside one.
    EndRenderPass();
    auto barrier = VkStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    vkCmdPipelineBarrier(Commands(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier,
                         0, nullptr, 0, nullptr);
    // Sets the flag that makes the next draw's AfterBufferWrites publish the copy to shader and
    // vertex reads.
    buffersWritten_ = true;
}

// Runs once per draw. With no copy recorded since the last barrier, it records nothing.
void D3D11DeviceContext::AfterBufferWrites() {
    if (!buffersWritten_) return;
    EndRenderPass();
    auto barrier = VkStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // Covers uniform-buffer reads and vertex-attribute reads, the two ways a draw here reads
    // buffers.
    barrier.dstAccessMask = VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    vkCmdPipelineBarrier(Commands(), VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         0, 1, &barrier, 0, nullptr, 0, nullptr);
    buffersWritten_ = false;
}

// Called from the destructor. It submits what is left and swallows a failure, then unbinds
// everything and releases the kept references so the objects the context held can go.
void D3D11DeviceContext::Shutdown() {
    try {
        Submit();
    } catch (...) {
        // The failed submission removed the device and dropped its work.
    }
    activeTargetCount_ = 0;
    // ForgetUse runs first, so nothing is marked used. The ClearState below then drops each
    // binding directly instead of moving it to kept_, and the final ReleaseKept releases what
    // earlier rebinding kept.
    ForgetUse();
    ClearState();
    ReleaseKept();
}

// ---- uploads and copies ----

void D3D11DeviceContext::UploadTexture(D3D11Texture2D& texture, const D3D11_BOX& box, const uint8_t* data,
                                       UINT rowPitch) {
    // Callers pass a box within the texture: UpdateSubresource checks with Inside, and
    // WriteInitialData uses the whole texture. Example: 10 RGBA8 texels per row give 40-byte rows,
    // so 5 rows need a 200-byte slice.
    const uint32_t width = box.right - box.left;
    const uint32_t height = box.bottom - box.top;
    const size_t rowBytes = size_t{width} * texture.Format().bytesPerTexel;
    if (texture.IsStaging()) {
        // The CPU writes staging memory itself, once the GPU is done with it.
        Submit();
        // A failed submission throws. On a removed device the call returns here and the write has
        // no effect.
        if (device_->Removed()) return;
        // Staging memory uses the texture's own row pitch, so the first byte lies top rows down
        // and left texels across.
        uint8_t* start =
            texture.Mapped() + size_t{box.top} * texture.RowPitch() + size_t{box.left} * texture.Format().bytesPerTexel;
        CopyRows(start, texture.RowPitch(), data, rowPitch, rowBytes, height);
        return;
    }
    // The slice holds the rows packed at rowBytes, which is the pitch the copy below reads through
    // its zero bufferRowLength.
    const UploadRing::Slice slice = Stage(rowBytes * height);
    CopyRows(slice.data, rowBytes, data, rowPitch, rowBytes, height);
    EndRenderPass();  // transfers are recorded outside render passes
    Transition(texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.bufferOffset = slice.offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<int32_t>(box.left), static_cast<int32_t>(box.top), 0};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(Commands(), slice.buffer, texture.Image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Marks the write, so the next Transition records a barrier even when the layout matches, for
    // example before a draw reads the texture.
    texture.written = true;
    // Kept until the copy has run, so releasing the texture in the meantime cannot destroy its
    // image under the copy.
    Keep(&texture);
}

void D3D11DeviceContext::UploadBuffer(D3D11Buffer& buffer, VkDeviceSize offset, VkDeviceSize size,
                                      const uint8_t* data) {
    // A staging buffer is host memory, written directly after a full wait, as staging textures are
    // above.
    if (buffer.IsStaging()) {
        Submit();
        if (device_->Removed()) return;
        std::memcpy(buffer.Mapped() + offset, data, size);
        return;
    }
    // One tightly packed slice carries the bytes. BeforeBufferWrite then orders the copy after
    // every earlier access.
    const UploadRing::Slice slice = Stage(size);
    std::memcpy(slice.data, data, size);
    BeforeBufferWrite();
    const VkBufferCopy region{slice.offset, offset, size};
    vkCmdCopyBuffer(Commands(), slice.buffer, buffer.Buffer(), 1, &region);
    Keep(&buffer);
}

void D3D11DeviceContext::WriteInitialData(D3D11Texture2D& texture, const D3D11_SUBRESOURCE_DATA& data) {
    // A zero SysMemPitch means tightly packed rows of RowBytes().
    const UINT pitch = data.SysMemPitch ? data.SysMemPitch : texture.RowBytes();
    UploadTexture(texture, WholeTexture(texture), static_cast<const uint8_t*>(data.pSysMem), pitch);
}

void D3D11DeviceContext::WriteInitialData(D3D11Buffer& buffer, const D3D11_SUBRESOURCE_DATA& data) {
    // Initial data covers the whole buffer, so exactly Size() bytes are read from pSysMem.
    UploadBuffer(buffer, 0, buffer.Size(), static_cast<const uint8_t*>(data.pSysMem));
}

void D3D11DeviceContext::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
                                           const void* pSrcData, UINT SrcRowPitch, UINT) {
    Guarded("UpdateSubresource", [&] {
        // A nonzero subresource and missing data are ignored without any refusal line.
        if (DstSubresource != 0 || !pSrcData) return;
        if (device_->Removed()) return;
        const auto* bytes = static_cast<const uint8_t*>(pSrcData);
        if (D3D11Texture2D* texture = AsTexture(pDstResource)) {
            // With no box the whole texture is written. An empty box, or one outside the texture,
            // is ignored; front and back are not checked.
            const D3D11_BOX box = pDstBox ? *pDstBox : WholeTexture(*texture);
            if (!Inside(box, *texture)) return;
            const UINT rowBytes = (box.right - box.left) * texture->Format().bytesPerTexel;
            // A zero SrcRowPitch means tightly packed rows. Example: a box 16 texels wide in RGBA8
            // gives 64-byte rows.
            UploadTexture(*texture, box, bytes, SrcRowPitch ? SrcRowPitch : rowBytes);
            return;
        }
        if (D3D11Buffer* buffer = AsBuffer(pDstResource)) {
            // For buffers only left and right count, as byte offsets. Example: left 16 and right
            // 48 on a 64-byte buffer write 32 bytes at offset 16, while right 80 is ignored.
            const VkDeviceSize begin = pDstBox ? pDstBox->left : 0;
            const VkDeviceSize end = pDstBox ? pDstBox->right : buffer->Size();
            if (begin >= end || end > buffer->Size()) return;
            UploadBuffer(*buffer, begin, end - begin, bytes);
        }
    });
}

// Staging textures live in buffers (StagingBuffer), while other textures are images. The copy
// therefore runs buffer to buffer, image to buffer, buffer to image or image to image, and both
// sides are kept until it has run.
void D3D11DeviceContext::CopyTexture(D3D11Texture2D& dst, D3D11Texture2D& src, const D3D11_BOX& box, UINT x,
                                     UINT y) {
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    const VkExtent3D extent{box.right - box.left, box.bottom - box.top, 1};
    const VkOffset3D from{int32_t(box.left), int32_t(box.top), 0};
    const VkOffset3D to{int32_t(x), int32_t(y), 0};
    // Callers require both textures to have one format, so the source's texel size serves both
    // sides.
    const uint32_t texel = src.Format().bytesPerTexel;
    // Where a texel of a staging copy lies in its buffer.
    const auto offset = [texel](const D3D11Texture2D& t, UINT left, UINT top) {
        return VkDeviceSize{top} * t.RowPitch() + VkDeviceSize{left} * texel;
    };
    EndRenderPass();  // transfers are recorded outside render passes
    if (src.IsStaging() && dst.IsStaging()) {
        // Staging to staging takes one buffer copy per row, because the two row pitches may
        // differ. Example: a 4-row box records four vkCmdCopyBuffer calls.
        BeforeBufferWrite();
        const VkDeviceSize rowBytes = VkDeviceSize{extent.width} * texel;
        for (uint32_t row = 0; row < extent.height; ++row) {
            const VkBufferCopy region{offset(src, box.left, box.top + row), offset(dst, x, y + row), rowBytes};
            vkCmdCopyBuffer(Commands(), src.StagingBuffer(), dst.StagingBuffer(), 1, &region);
        }
    } else if (dst.IsStaging()) {
        Transition(src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        BeforeBufferWrite();
        // bufferRowLength counts texels, so the byte pitch is divided by the texel size. Example:
        // a 256-byte RGBA8 pitch gives 64.
        const VkBufferImageCopy region{offset(dst, x, y), dst.RowPitch() / texel, 0, layers, from, extent};
        vkCmdCopyImageToBuffer(Commands(), src.Image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.StagingBuffer(), 1,
                               &region);
    } else if (src.IsStaging()) {
        BeforeBufferWrite();  // the staging copy may have been written by an earlier copy
        Transition(dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkBufferImageCopy region{offset(src, box.left, box.top), src.RowPitch() / texel, 0, layers, to, extent};
        vkCmdCopyBufferToImage(Commands(), src.StagingBuffer(), dst.Image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
        // Only image destinations are marked written. Staging destinations carry no layout, and
        // the host barrier in Submit covers them.
        dst.written = true;
    } else {
        Transition(src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        Transition(dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkImageCopy region{layers, from, layers, to, extent};
        vkCmdCopyImage(Commands(), src.Image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.Image(),
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        dst.written = true;
    }
    Keep(&src);
    Keep(&dst);
}

// Copies the whole source; CopyResource calls this only when the sizes are equal.
void D3D11DeviceContext::CopyBuffer(D3D11Buffer& dst, D3D11Buffer& src) {
    BeforeBufferWrite();
    const VkBufferCopy region{0, 0, src.Size()};
    vkCmdCopyBuffer(Commands(), src.Buffer(), dst.Buffer(), 1, &region);
    Keep(&src);
    Keep(&dst);
}

void D3D11DeviceContext::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) {
    Guarded("CopyResource", [&] {
        // Null, identical or mismatched resources are ignored without a line, whereas
        // CopySubresourceRegion logs a refusal for such calls.
        if (!pDstResource || !pSrcResource || pDstResource == pSrcResource) return;
        if (device_->Removed()) return;
        D3D11Texture2D* dstTexture = AsTexture(pDstResource);
        D3D11Texture2D* srcTexture = AsTexture(pSrcResource);
        if (dstTexture && srcTexture) {
            const auto& d = dstTexture->Desc();
            const auto& s = srcTexture->Desc();
            if (d.Width != s.Width || d.Height != s.Height) return;
            // Formats must match exactly; otherwise the copy is ignored.
            if (dstTexture->Format().format != srcTexture->Format().format) return;
            CopyTexture(*dstTexture, *srcTexture, WholeTexture(*srcTexture), 0, 0);
            return;
        }
        D3D11Buffer* dstBuffer = AsBuffer(pDstResource);
        D3D11Buffer* srcBuffer = AsBuffer(pSrcResource);
        if (dstBuffer && srcBuffer && dstBuffer->Size() == srcBuffer->Size()) CopyBuffer(*dstBuffer, *srcBuffer);
    });
}

void D3D11DeviceContext::CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX,
                                               UINT DstY, UINT DstZ, ID3D11Resource* pSrcResource,
                                               UINT SrcSubresource, const D3D11_BOX* pSrcBox) {
    Guarded("CopySubresourceRegion", [&] {
        // Refuse returns E_INVALIDARG, but this method returns nothing. Its only effect is a log
        // line the first time per reason.
        const auto refuse = [&](const char* reason) { device_->Refuse("CopySubresourceRegion", reason); };
        D3D11Texture2D* dst = AsTexture(pDstResource);
        D3D11Texture2D* src = AsTexture(pSrcResource);
        if (!dst || !src || dst == src) return refuse("not two distinct textures");
        if (DstSubresource != 0 || SrcSubresource != 0 || DstZ != 0)
            return refuse("a subresource other than 0 or a depth offset");
        if (dst->Format().format != src->Format().format) return refuse("textures of different formats");
        const D3D11_BOX box = pSrcBox ? *pSrcBox : WholeTexture(*src);
        // Refuses empty boxes, boxes outside the source, and any box whose front is not 0 or whose
        // back is not 1.
        if (!Inside(box, *src) || box.front != 0 || box.back != 1) return refuse("a box outside the source");
        // The rectangle the box covers in the destination. Example: a 32x16 box placed at (100,
        // 50) covers x 100..132 and y 50..66, which must fit the destination.
        const D3D11_BOX placed{DstX, DstY, 0, DstX + (box.right - box.left), DstY + (box.bottom - box.top), 1};
        // Inside also fails when DstX plus the width wraps past the UINT maximum, because right
        // then falls below left.
        if (DstX >= dst->Desc().Width || DstY >= dst->Desc().Height || !Inside(placed, *dst))
            return refuse("a box that does not fit the destination");
        // Checked after validation, so a removed device still logs refusals for malformed calls.
        if (device_->Removed()) return;
        CopyTexture(*dst, *src, box, DstX, DstY);
    });
}

void D3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) {
    Guarded("ClearRenderTargetView", [&] {
        // Clears the whole texture behind the view with a transfer command rather than inside a
        // render pass.
        if (!pRenderTargetView || !ColorRGBA) return;
        if (device_->Removed()) return;
        auto* view = static_cast<D3D11RenderTargetView*>(pRenderTargetView);
        D3D11Texture2D& texture = view->Texture();
        EndRenderPass();  // transfers are recorded outside render passes
        Transition(texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkClearColorValue color{};
        // The four floats go into float32 as they are, with no conversion for the image's format
        // here.
        std::copy(ColorRGBA, ColorRGBA + 4, color.float32);
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(Commands(), texture.Image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
        texture.written = true;
        Keep(view);
    });
}

// ---- Map ----

HRESULT D3D11DeviceContext::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT,
                                D3D11_MAPPED_SUBRESOURCE* pMappedResource) {
    // Three routes. Staging textures and staging buffers with the right CPU access wait for all
    // work and expose their host memory. A dynamic buffer mapped with WRITE_DISCARD gets a fresh
    // ring slice, which Unmap copies into it; any throw becomes the result from Failed.
    try {
        // Cleared first, so every failing return leaves the caller a zeroed result.
        if (pMappedResource) *pMappedResource = {};
        if (!pResource || !pMappedResource || Subresource != 0)
            return device_->Refuse("Map", "no resource or result, or a subresource other than 0");
        if (device_->Removed()) return DXGI_ERROR_DEVICE_REMOVED;
        if (D3D11Texture2D* texture = AsTexture(pResource)) {
            if (!texture->IsStaging() || !Allowed(MapType, texture->Desc().CPUAccessFlags))
                return device_->Refuse("Map", "a texture that is not staging with that CPU access");
            // The CPU sees the results of every call made before this one.
            if (const HRESULT failure = Finish(); failure != S_OK) return failure;
            *pMappedResource = {texture->Mapped(), texture->RowPitch(), texture->RowPitch() * texture->Desc().Height};
            return S_OK;
        }
        D3D11Buffer* buffer = AsBuffer(pResource);
        if (!buffer) return device_->Refuse("Map", "neither a texture nor a buffer of this layer");
        // A staging buffer maps its whole ByteWidth, with both pitches set to that size.
        if (buffer->IsStaging() && Allowed(MapType, buffer->Desc().CPUAccessFlags)) {
            if (const HRESULT failure = Finish(); failure != S_OK) return failure;
            *pMappedResource = {buffer->Mapped(), buffer->Desc().ByteWidth, buffer->Desc().ByteWidth};
            return S_OK;
        }
        // Everything else must be a dynamic buffer mapped with WRITE_DISCARD; NO_OVERWRITE and
        // reads are refused.
        if (buffer->Desc().Usage != D3D11_USAGE_DYNAMIC || MapType != D3D11_MAP_WRITE_DISCARD)
            return device_->Refuse("Map", "a buffer that is neither staging nor dynamic with WRITE_DISCARD");
        // Only one discard map per buffer can be open: pendingDiscard holds a single slice, so a
        // second Map before Unmap is refused.
        if (buffer->pendingDiscard) return device_->Refuse("Map", "a dynamic buffer that is mapped already");
        // Each discard gets a fresh slice, so copies already recorded from an earlier slice keep
        // their data and nothing waits.
        const UploadRing::Slice slice = Stage(buffer->Size());
        buffer->pendingDiscard = slice;
        // Counted so that ReleaseStaging and Stage leave the ring alone while the application may
        // still be writing this slice.
        ++openDiscardMaps_;
        *pMappedResource = {slice.data, buffer->Desc().ByteWidth, buffer->Desc().ByteWidth};
        return S_OK;
    } catch (...) {
        return device_->Failed("Map");
    }
}

// Only a dynamic buffer with an open discard map does anything here; staging memory was written in
// place.
void D3D11DeviceContext::Unmap(ID3D11Resource* pResource, UINT) {
    Guarded("Unmap", [&] {
        D3D11Buffer* buffer = AsBuffer(pResource);
        if (!buffer || !buffer->pendingDiscard) return;
        // The slice is copied out before pendingDiscard is reset, since the copy below needs its
        // offset and buffer.
        const UploadRing::Slice slice = *buffer->pendingDiscard;
        buffer->pendingDiscard.reset();
        // Closing the last open map lets the next ReleaseStaging reset the ring again.
        --openDiscardMaps_;
        // The last open slice of a removed device lets its rings go.
        if (device_->Removed()) return DropWork();
        // Recorded at Unmap, so in the command stream the copy follows commands recorded while the
        // buffer was mapped and precedes any later draw.
        BeforeBufferWrite();
        const VkBufferCopy region{slice.offset, 0, buffer->Size()};
        vkCmdCopyBuffer(Commands(), slice.buffer, buffer->Buffer(), 1, &region);
        Keep(buffer);
    });
}

// ---- state setters ----

void D3D11DeviceContext::VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const*, UINT) {
    // Passing null unbinds through the same Replace path.
    Guarded("VSSetShader", [&] { Replace(vertexShader_, static_cast<D3D11VertexShader*>(pVertexShader)); });
}

void D3D11DeviceContext::PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const*, UINT) {
    Guarded("PSSetShader", [&] { Replace(pixelShader_, static_cast<D3D11PixelShader*>(pPixelShader)); });
}

void D3D11DeviceContext::VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppConstantBuffers) {
    Guarded("VSSetConstantBuffers", [&] {
        // Slots past kConstantBufferSlots are dropped without a line: StartSlot 2 with 5 buffers
        // binds only slots 2 and 3. A null array unbinds the range.
        for (UINT i = 0; i < NumBuffers && StartSlot + i < kConstantBufferSlots; ++i)
            Replace(vsConstantBuffers_[StartSlot + i],
                    ppConstantBuffers ? static_cast<D3D11Buffer*>(ppConstantBuffers[i]) : nullptr);
    });
}

void D3D11DeviceContext::PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppConstantBuffers) {
    Guarded("PSSetConstantBuffers", [&] {
        for (UINT i = 0; i < NumBuffers && StartSlot + i < kConstantBufferSlots; ++i)
            Replace(psConstantBuffers_[StartSlot + i],
                    ppConstantBuffers ? static_cast<D3D11Buffer*>(ppConstantBuffers[i]) : nullptr);
    });
}

void D3D11DeviceContext::PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                              ID3D11ShaderResourceView* const* ppShaderResourceViews) {
    Guarded("PSSetShaderResources", [&] {
        // Texture slots stop at kTextureSlots, the t0..t7 that PushDescriptors writes.
        for (UINT i = 0; i < NumViews && StartSlot + i < kTextureSlots; ++i)
            Replace(psResources_[StartSlot + i],
                    ppShaderResourceViews ? static_cast<D3D11ShaderResourceView*>(ppShaderResourceViews[i]) : nullptr);
    });
}

void D3D11DeviceContext::PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) {
    Guarded("PSSetSamplers", [&] {
        // Samplers are clamped the same way, at kSamplerSlots.
        for (UINT i = 0; i < NumSamplers && StartSlot + i < kSamplerSlots; ++i)
            Replace(psSamplers_[StartSlot + i], ppSamplers ? static_cast<D3D11SamplerState*>(ppSamplers[i]) : nullptr);
    });
}

void D3D11DeviceContext::IASetInputLayout(ID3D11InputLayout* pInputLayout) {
    Guarded("IASetInputLayout", [&] { Replace(inputLayout_, static_cast<D3D11InputLayout*>(pInputLayout)); });
}

void D3D11DeviceContext::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppVertexBuffers,
                                            const UINT* pStrides, const UINT* pOffsets) {
    Guarded("IASetVertexBuffers", [&] {
        // A null stride or offset array stores 0 for each slot in the range.
        for (UINT i = 0; i < NumBuffers && StartSlot + i < kMaxVertexBuffers; ++i) {
            VertexBufferBinding& binding = vertexBuffers_[StartSlot + i];
            Replace(binding.buffer, ppVertexBuffers ? static_cast<D3D11Buffer*>(ppVertexBuffers[i]) : nullptr);
            binding.stride = pStrides ? pStrides[i] : 0;
            binding.offset = pOffsets ? pOffsets[i] : 0;
        }
    });
}

// An unsupported topology is stored as MAX_ENUM, which blocks draws until a supported one is set.
void D3D11DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) { topology_ = ToVulkan(Topology); }

void D3D11DeviceContext::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                            ID3D11DepthStencilView*) {
    Guarded("OMSetRenderTargets", [&] {
        const auto refuse = [&](const char* reason) { device_->Refuse("OMSetRenderTargets", reason); };
        // Checked before anything is replaced, so a refused call leaves every binding as it was.
        if (NumViews > kMaxRenderTargets) return refuse("more views than render-target slots");
        std::array<D3D11RenderTargetView*, kMaxRenderTargets> views{};
        // Slots from NumViews on stay null, so binding fewer views unbinds the rest.
        if (ppRenderTargetViews)
            for (UINT i = 0; i < NumViews; ++i) views[i] = static_cast<D3D11RenderTargetView*>(ppRenderTargetViews[i]);
        // Targets drawn together are one size, and no texture is in two slots;
        // a set that breaks either is not bound and the binding stays.
        TargetFormats formats{};
        VkExtent2D extent{};
        for (UINT i = 0; i < NumViews; ++i) {
            if (!views[i]) continue;
            const D3D11Texture2D& texture = views[i]->Texture();
            // Compares textures, not views, so two views of one texture in different slots are
            // refused.
            for (UINT j = 0; j < i; ++j)
                if (views[j] && &views[j]->Texture() == &texture) return refuse("one texture in two slots");
            const VkExtent2D size = texture.Extent();
            // The first non-null view sets the extent that every later one must match. Example: an
            // 800x600 view followed by a 1024x768 one is refused.
            if (extent.width == 0) extent = size;
            if (size.width != extent.width || size.height != extent.height)
                return refuse("render targets of different sizes");
            // Formats keep their slot positions, and empty slots stay zero in the key.
            formats[i] = texture.Format().format;
        }
        // The device may allow fewer color attachments than there are slots.
        if (TargetCount(formats) > core_.Limits().maxColorAttachments)
            return refuse("more views than render-target slots");
        // Every slot is replaced, which unbinds those past NumViews.
        for (UINT i = 0; i < kMaxRenderTargets; ++i) Replace(renderTargets_[i], views[i]);
        targetFormats_ = formats;
        targetExtent_ = extent;
        // A view alone at slot 0 brings its own pass; sets are looked up at the next draw.
        const bool alone = TargetCount(formats) == 1;
        targetsRenderPass_ = alone ? views[0]->RenderPass() : VK_NULL_HANDLE;
        // A null framebuffer makes ResolveTargets look the set up at the next draw. With no views
        // both stay null, and ReadyToDraw blocks drawing.
        targetsFramebuffer_ = alone ? views[0]->Framebuffer() : VK_NULL_HANDLE;
    });
}

void D3D11DeviceContext::OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4], UINT) {
    Guarded("OMSetBlendState", [&] {
        // A null blend factor resets to all ones.
        Replace(blendState_, static_cast<D3D11BlendState*>(pBlendState));
        if (BlendFactor)
            std::copy(BlendFactor, BlendFactor + 4, blendFactor_.begin());
        else
            blendFactor_ = {1.0f, 1.0f, 1.0f, 1.0f};
    });
}

void D3D11DeviceContext::RSSetState(ID3D11RasterizerState* pRasterizerState) {
    Guarded("RSSetState", [&] { Replace(rasterizerState_, static_cast<D3D11RasterizerState*>(pRasterizerState)); });
}

void D3D11DeviceContext::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) {
    // Only the first viewport is kept. With none, draws are blocked by ReadyToDraw.
    hasViewport_ = NumViewports > 0 && pViewports;
    if (hasViewport_) viewport_ = pViewports[0];
}

void D3D11DeviceContext::RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) {
    // Only the first rectangle counts. With none, the rectangle is empty, which SetDynamicState
    // turns into a zero-size scissor when scissoring is enabled.
    scissor_ = NumRects > 0 && pRects ? pRects[0] : D3D11_RECT{};
}

void D3D11DeviceContext::ClearState() {
    // Every binding goes through Replace, so objects that pending work used move to kept_ instead
    // of being released under it.
    Guarded("ClearState", [&] {
        Replace<D3D11VertexShader>(vertexShader_, nullptr);
        Replace<D3D11PixelShader>(pixelShader_, nullptr);
        for (auto& slot : vsConstantBuffers_) Replace<D3D11Buffer>(slot, nullptr);
        for (auto& slot : psConstantBuffers_) Replace<D3D11Buffer>(slot, nullptr);
        for (auto& slot : psResources_) Replace<D3D11ShaderResourceView>(slot, nullptr);
        for (auto& slot : psSamplers_) Replace<D3D11SamplerState>(slot, nullptr);
        Replace<D3D11InputLayout>(inputLayout_, nullptr);
        for (auto& binding : vertexBuffers_) {
            Replace<D3D11Buffer>(binding.buffer, nullptr);
            binding.stride = binding.offset = 0;
        }
        for (auto& slot : renderTargets_) Replace<D3D11RenderTargetView>(slot, nullptr);
        targetFormats_ = {};
        targetExtent_ = {};
        targetsRenderPass_ = VK_NULL_HANDLE;
        targetsFramebuffer_ = VK_NULL_HANDLE;
        Replace<D3D11BlendState>(blendState_, nullptr);
        Replace<D3D11RasterizerState>(rasterizerState_, nullptr);
        blendFactor_ = {1.0f, 1.0f, 1.0f, 1.0f};
        // MAX_ENUM and no viewport leave the context unable to draw until both are set again.
        topology_ = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
        hasViewport_ = false;
        scissor_ = D3D11_RECT{};
    });
}

void D3D11DeviceContext::Flush() {
    // Submits and waits; a failure is recorded for the next Finish instead of returned.
    Guarded("Flush", [&] { Submit(); });
}

// ---- Draw ----

bool D3D11DeviceContext::ReadyToDraw() const {
    // A draw needs both shaders, at least one target, a viewport and a supported topology. A
    // missing input layout, blend state or rasterizer state enters the pipeline key as id 0.
    return vertexShader_.object && pixelShader_.object && TargetCount(targetFormats_) > 0 &&
           hasViewport_ && topology_ != VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
}

// A set whose framebuffer is known needs nothing, whether it is a lone view's own or one looked up
// at an earlier draw. Otherwise the device finds or makes the render pass for the formats and the
// framebuffer for the views.
void D3D11DeviceContext::ResolveTargets() {
    if (targetsFramebuffer_) return;
    std::array<D3D11RenderTargetView*, kMaxRenderTargets> views{};
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i) views[i] = renderTargets_[i].object.Get();
    targetsRenderPass_ = device_->RenderPassFor(targetFormats_);
    targetsFramebuffer_ = device_->FramebufferFor(views, targetsRenderPass_, targetExtent_);
}

void D3D11DeviceContext::PrepareTextures() {
    // Buffer copies recorded since the last draw are made visible first, outside any pass.
    AfterBufferWrites();
    for (auto& slot : psResources_) {
        if (!slot.object) continue;
        // A texture bound both ways would be read while written; Direct3D
        // unbinds the view in that case, and so do we.
        const D3D11Texture2D& read = slot.object->Texture();
        const bool target = std::any_of(renderTargets_.begin(), renderTargets_.end(), [&](const auto& bound) {
            return bound.object && &bound.object->Texture() == &read;
        });
        // Unbinding goes through Replace, so the view stays alive in kept_ if an earlier draw used
        // it.
        if (target)
            Replace<D3D11ShaderResourceView>(slot, nullptr);
        else
            Transition(slot.object->Texture(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    // Drawing on in the open pass needs no barrier; a new pass orders its
    // targets after whatever wrote them before.
    if (activeFramebuffer_ == targetsFramebuffer_) return;
    // Also reached when a texture transition above ended the open pass, since EndRenderPass clears
    // activeFramebuffer_. The targets, now marked written, then get barriers, and the same set
    // reopens in BeginRenderPass.
    EndRenderPass();
    for (auto& slot : renderTargets_)
        if (slot.object) Transition(slot.object->Texture(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}

// Opens a pass only when the target set differs from the open one, so consecutive draws to the
// same targets share a pass.
void D3D11DeviceContext::BeginRenderPass() {
    if (activeFramebuffer_ == targetsFramebuffer_) return;
    EndRenderPass();
    auto info = VkStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    info.renderPass = targetsRenderPass_;
    info.framebuffer = targetsFramebuffer_;
    info.renderArea = {{0, 0}, targetExtent_};
    vkCmdBeginRenderPass(Commands(), &info, VK_SUBPASS_CONTENTS_INLINE);
    // activeTargets_ lists the textures, so EndRenderPass can mark them written.
    for (auto& slot : renderTargets_)
        if (slot.object) activeTargets_[activeTargetCount_++] = &slot.object->Texture();
    activeFramebuffer_ = targetsFramebuffer_;
}

void D3D11DeviceContext::BindPipeline() {
    // Objects enter the key by id, and the key also holds the vertex strides, so a new stride
    // picks a different pipeline. The same combination returns the cached one.
    PipelineKey key;
    key.vertexShader = vertexShader_.object->Id();
    key.pixelShader = pixelShader_.object->Id();
    key.inputLayout = inputLayout_.object ? inputLayout_.object->Id() : 0;
    key.blendState = blendState_.object ? blendState_.object->Id() : 0;
    key.rasterizerState = rasterizerState_.object ? rasterizerState_.object->Id() : 0;
    key.targetFormats = targetFormats_;
    key.topology = topology_;
    if (inputLayout_.object)
        for (const VertexAttribute& a : inputLayout_.object->Attributes())
            key.strides[a.slot] = vertexBuffers_[a.slot].stride;
    const PipelineSources sources{vertexShader_.object.Get(), pixelShader_.object.Get(), inputLayout_.object.Get(),
                                  blendState_.object.Get(), rasterizerState_.object.Get()};
    const VkPipeline pipeline = device_->Pipelines().Get(key, sources, targetsRenderPass_);
    // Rebinding is skipped when the cache returns the pipeline already bound in this recording.
    if (pipeline == boundPipeline_) return;
    vkCmdBindPipeline(Commands(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    boundPipeline_ = pipeline;
}

void D3D11DeviceContext::SetDynamicState() {
    // Direct3D's y axis points up in clip space and down on the target; a
    // negative height maps one onto the other without touching the shaders.
    VkViewport viewport{};
    viewport.x = viewport_.TopLeftX;
    // Example: a viewport at y 0 with height 600 becomes y 600 and height -600, so clip-space y 1
    // lands at row 0 and y -1 at row 600.
    viewport.y = viewport_.TopLeftY + viewport_.Height;
    viewport.width = viewport_.Width;
    viewport.height = -viewport_.Height;
    // Depths are clamped into 0..1, the range core Vulkan accepts for viewport depth.
    viewport.minDepth = std::clamp(viewport_.MinDepth, 0.0f, 1.0f);
    viewport.maxDepth = std::clamp(viewport_.MaxDepth, 0.0f, 1.0f);
    VkCommandBuffer cmd = Commands();
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    const VkExtent2D extent = targetExtent_;
    // With scissoring off, the rectangle is the whole target.
    VkRect2D scissor{{0, 0}, extent};
    if (rasterizerState_.object && rasterizerState_.object->Desc().ScissorEnable) {
        // Clipped to the target: Vulkan takes no rectangle that reaches past it.
        const auto clamp = [](LONG v, uint32_t limit) { return std::clamp<int64_t>(v, 0, limit); };
        // Example: on an 800x600 target, the rect {-10, 20, 900, 10} becomes left 0, top 20, right
        // 800 and bottom max(20, 10) = 20, an 800x0 scissor.
        const int64_t left = clamp(scissor_.left, extent.width), top = clamp(scissor_.top, extent.height);
        const int64_t right = std::max(left, clamp(scissor_.right, extent.width));
        const int64_t bottom = std::max(top, clamp(scissor_.bottom, extent.height));
        scissor = {{int32_t(left), int32_t(top)}, {uint32_t(right - left), uint32_t(bottom - top)}};
    }
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    // Blend constants are set on every draw, whatever the blend state.
    vkCmdSetBlendConstants(cmd, blendFactor_.data());
}

// Writes all 20 bindings on every draw: 8 constant buffers, 4 samplers and 8 textures. Empty slots
// get the zero buffer, default sampler or zero image, so shaders never read an unwritten
// descriptor.
void D3D11DeviceContext::PushDescriptors() {
    uint32_t count = 0;
    const auto addBuffer = [&](uint32_t binding, const Bound<D3D11Buffer>& slot, uint32_t info) {
        // A bound constant buffer is described whole, from offset 0.
        bufferInfos_[info] = slot.object ? VkDescriptorBufferInfo{slot.object->Buffer(), 0, slot.object->Size()}
                                         : VkDescriptorBufferInfo{zeroBuffer_.Get(), 0, VK_WHOLE_SIZE};
        VkWriteDescriptorSet& write = writes_[count++];
        write = VkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstBinding = binding;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        // Each write points at its own entry in a member array, indexed apart from the write
        // counter, so the pointers still hold when the push reads them.
        write.pBufferInfo = &bufferInfos_[info];
    };
    const auto addImage = [&](uint32_t binding, VkDescriptorType type, VkDescriptorImageInfo image, uint32_t info) {
        imageInfos_[info] = image;
        VkWriteDescriptorSet& write = writes_[count++];
        write = VkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstBinding = binding;
        write.descriptorCount = 1;
        write.descriptorType = type;
        write.pImageInfo = &imageInfos_[info];
    };
    for (uint32_t i = 0; i < kConstantBufferSlots; ++i) {
        // Pixel buffers use info entries 0..3 and vertex buffers 4..7. Example: vertex slot b2
        // goes to binding 4 + 2 = 6, with info entry 6.
        addBuffer(kPixelConstantBufferBinding + i, psConstantBuffers_[i], i);
        addBuffer(kVertexConstantBufferBinding + i, vsConstantBuffers_[i], kConstantBufferSlots + i);
    }
    for (uint32_t i = 0; i < kSamplerSlots; ++i) {
        const auto& slot = psSamplers_[i];
        const VkSampler sampler = slot.object ? slot.object->Sampler() : defaultSampler_.Get();
        // Samplers take image entries 0..3, and textures take 4..11.
        addImage(kSamplerBinding + i, VK_DESCRIPTOR_TYPE_SAMPLER, {sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED},
                 i);
    }
    for (uint32_t i = 0; i < kTextureSlots; ++i) {
        const auto& slot = psResources_[i];
        const VkImageView view = slot.object ? slot.object->View() : zeroView_.Get();
        // Textures are described in SHADER_READ_ONLY_OPTIMAL. PrepareTextures moved bound ones
        // there, and the zero image has stayed there since CreateDefaults.
        addImage(kTextureBinding + i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                 {VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}, kSamplerSlots + i);
    }
    // Set 0 of the device's pipeline layout is written straight into the command buffer through
    // the core's push-descriptor entry point, so no descriptor set is allocated.
    core_.PushDescriptorSet()(Commands(), VK_PIPELINE_BIND_POINT_GRAPHICS, device_->PipelineLayout(), 0, count,
                              writes_.data());
}

// Binds one buffer for each vertex slot the input layout reads. Slots that no attribute names are
// left as they were.
void D3D11DeviceContext::BindVertexBuffers() {
    if (!inputLayout_.object) return;
    uint32_t bound = 0;
    for (const VertexAttribute& a : inputLayout_.object->Attributes()) {
        // bound is a bitmask of slots already bound, so two attributes reading slot 1 bind it only
        // once.
        if (bound & (1u << a.slot)) continue;
        bound |= 1u << a.slot;
        const VertexBufferBinding& binding = vertexBuffers_[a.slot];
        // An unbound slot reads the zero buffer from offset 0, so its attributes read zeros.
        const VkBuffer buffer = binding.buffer.object ? binding.buffer.object->Buffer() : zeroBuffer_.Get();
        const VkDeviceSize offset = binding.buffer.object ? binding.offset : 0;
        vkCmdBindVertexBuffers(Commands(), a.slot, 1, &buffer, &offset);
    }
}

// Steps run in a fixed order. Used marks come first, then target resolution, then barriers and
// layout changes outside the pass, then the pass, then the state recorded inside it.
void D3D11DeviceContext::Draw(UINT VertexCount, UINT StartVertexLocation) {
    Guarded("Draw", [&] {
        if (VertexCount == 0 || !ReadyToDraw()) return;
        if (device_->Removed()) return;
        // Kept from the first barrier on, in case the draw fails half recorded.
        MarkAllUsed();
        ResolveTargets();
        // Must precede BeginRenderPass, because it records barriers, and these may end an open
        // pass.
        PrepareTextures();
        BeginRenderPass();
        BindPipeline();
        SetDynamicState();
        PushDescriptors();
        BindVertexBuffers();
        // Draws one instance, starting at vertex StartVertexLocation.
        vkCmdDraw(Commands(), VertexCount, 1, StartVertexLocation, 0);
    });
}

}  // namespace d3d11vk
