/*
 * Keeps one Vulkan instance, and one logical device per physical device, for the whole process
 * behind a mutex, and hands them out as shared VulkanCore objects. Acquire makes the instance on
 * first use and picks the first physical device of the wanted kind that supports enough push
 * descriptors. It reuses that device's core unless the device was lost. Each VulkanCore holds a
 * reference to the instance and creates a device with one graphics queue and whatever image
 * robustness it can get. It also submits work and waits for it, and allocates memory by type.
 * Counters of validation messages, instances and devices are exposed for tests.
 */
#include "vulkan_core.h"

#include "vulkan_faults.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace d3d11vk {

// Any result other than VK_SUCCESS throws, positive status codes such as VK_INCOMPLETE included.
void Check(VkResult result) {
    if (result != VK_SUCCESS) throw VulkanError(result);
}

// Names the common results for messages. Every other code gets the same generic text.
const char* ResultName(VkResult result) {
    switch (result) {
        case VK_SUCCESS:
            return "VK_SUCCESS";
        case VK_ERROR_OUT_OF_HOST_MEMORY:
            return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED:
            return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST:
            return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_MEMORY_MAP_FAILED:
            return "VK_ERROR_MEMORY_MAP_FAILED";
        case VK_ERROR_EXTENSION_NOT_PRESENT:
            return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT:
            return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_TOO_MANY_OBJECTS:
            return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_FORMAT_NOT_SUPPORTED:
            return "VK_ERROR_FORMAT_NOT_SUPPORTED";
        default:
            return "VK_ERROR (other)";
    }
}

namespace {

std::atomic<uint64_t> validationMessages{0};
std::atomic<uint64_t> instancesMade{0};
std::atomic<uint64_t> devicesMade{0};
// When set, a CPU device also matches requests for hardware adapters (see Matches).
std::atomic<bool> cpuCountsAsHardware{false};

VKAPI_ATTR VkBool32 VKAPI_CALL OnDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT types,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // Counts and prints warnings and errors. Messages whose only type is performance are dropped,
    // but a performance message that also carries another type still counts. Returning VK_FALSE
    // lets the call that raised the message carry on.
    const bool serious = severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    const bool performanceOnly = types == VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    if (serious && !performanceOnly) {
        ++validationMessages;
        std::fprintf(stderr, "[d3d11 over vulkan] %s\n", data && data->pMessage ? data->pMessage : "");
    }
    return VK_FALSE;
}

// The validation layer is enabled from outside, through the loader's
// environment; ask for the messenger only then, so that production runs pay
// nothing for it.
bool ValidationRequested() {
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    return layers && std::string_view(layers).find("VK_LAYER_KHRONOS_validation") != std::string_view::npos;
}

// Uses the two-call enumeration. Results are not checked, so a failed count call leaves the list
// empty and the answer false.
bool HasInstanceExtension(const char* name) {
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> all(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, all.data());
    for (const auto& e : all)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// The same pattern, applied to one physical device's extensions.
bool HasDeviceExtension(VkPhysicalDevice physical, const char* name) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> all(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, all.data());
    for (const auto& e : all)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

}  // namespace

uint64_t ValidationMessageCount() { return validationMessages.load(); }
uint64_t InstancesMade() { return instancesMade.load(); }
uint64_t DevicesMade() { return devicesMade.load(); }
void SetCpuCountsAsHardware(bool enabled) { cpuCountsAsHardware = enabled; }

class VulkanInstance {
public:
    VulkanInstance() {
        auto app = VkStruct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
        app.pApplicationName = "facemosaic";
        app.pEngineName = "facemosaic d3d11";
        app.apiVersion = VK_API_VERSION_1_1;
        // The array always holds the debug-utils name. Its count is zero unless validation was
        // requested and the loader offers the extension.
        const bool debug = ValidationRequested() && HasInstanceExtension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME};
        auto info = VkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        info.pApplicationInfo = &app;
        info.enabledExtensionCount = debug ? 1 : 0;
        info.ppEnabledExtensionNames = extensions;
        // A failed creation throws out of the constructor, so the destructor never runs without an
        // instance.
        Check(vkCreateInstance(&info, nullptr, &instance_));
        if (debug) InstallMessenger();
    }
    ~VulkanInstance() {
        // The messenger belongs to the instance and must be destroyed before it.
        if (messenger_) {
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroy) destroy(instance_, messenger_, nullptr);
        }
        vkDestroyInstance(instance_, nullptr);
    }
    VulkanInstance(const VulkanInstance&) = delete;
    VulkanInstance& operator=(const VulkanInstance&) = delete;

    VkInstance Get() const { return instance_; }

private:
    void InstallMessenger() {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
        // Without this entry point no messenger is made, and no message is counted.
        if (!create) return;
        auto info =
            VkStruct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
        // Performance messages are asked for here and filtered out in OnDebugMessage.
        info.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        info.pfnUserCallback = OnDebugMessage;
        // Cleared on failure, so the destructor does not destroy a messenger that was never made.
        if (create(instance_, &info, nullptr, &messenger_) != VK_SUCCESS) messenger_ = VK_NULL_HANDLE;
    }

    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
};

namespace {

// The instance and the devices stay once made, for the life of the process
// (or of the library, when a host unloads it), whether or not a Direct3D
// device uses them: an instance takes tens of milliseconds to make, and the
// CPU driver keeps some memory of every instance it destroys (the code it
// compiled for it among it), so that a host making its effect objects one
// after another would otherwise grow by tens of kilobytes each time. A lost
// device is replaced, never handed out again.
struct Kept {
    std::shared_ptr<VulkanInstance> instance;
    std::map<VkPhysicalDevice, std::shared_ptr<VulkanCore>> cores;
    // Destroyed last, at unload, only when no device was ever made.
    ~Kept() { Release(); }
    // Cores go first. Each core holds its own reference to the instance, so the instance is
    // destroyed only once every core using it is gone.
    void Release() {
        cores.clear();
        instance.reset();
    }
};

std::mutex keptMutex;
Kept kept;

// Drops what is kept; a device still held by a Direct3D object goes with the
// last one. Registered once the first device is made, and so after whatever
// the loader and the driver registered while making it: exit handlers run in
// the reverse order, ours first, while the driver still has all it needs to
// destroy a device. A library unloaded by its host runs its own handlers
// at that moment, the loader and the driver still loaded.
void ReleaseKept() {
    std::lock_guard lock(keptMutex);
    kept.Release();
}

// Every draw pushes all of its descriptors: four constant buffers per stage,
// the samplers and the textures.
constexpr uint32_t kPushedDescriptors = 20;

// A device qualifies only if it has Vulkan 1.1, the push-descriptor extension, and room for all 20
// descriptors a draw pushes.
bool Usable(VkPhysicalDevice physical) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    if (properties.apiVersion < VK_API_VERSION_1_1) return false;
    if (!HasDeviceExtension(physical, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) return false;
    auto push = VkStruct<VkPhysicalDevicePushDescriptorPropertiesKHR>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR);
    auto all = VkStruct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    all.pNext = &push;
    vkGetPhysicalDeviceProperties2(physical, &all);
    return push.maxPushDescriptors >= kPushedDescriptors;
}

// A CPU request takes only CPU devices. Any other request takes the rest, and CPU devices too
// after SetCpuCountsAsHardware(true).
bool Matches(VkPhysicalDevice physical, AdapterKind kind) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    const bool cpu = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    if (kind == AdapterKind::Cpu) return cpu;
    return !cpu || cpuCountsAsHardware.load();
}

VkPhysicalDevice Pick(VkInstance instance, AdapterKind kind) {
    uint32_t count = 0;
    // The count call must succeed. The second call also accepts VK_INCOMPLETE, which is
    // non-negative, and gives up only on errors.
    if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS) return VK_NULL_HANDLE;
    std::vector<VkPhysicalDevice> all(count);
    if (vkEnumeratePhysicalDevices(instance, &count, all.data()) < 0) return VK_NULL_HANDLE;
    // The first device in the driver's order that matches and is usable is chosen. There is no
    // ranking by type or memory.
    for (VkPhysicalDevice physical : all)
        if (Matches(physical, kind) && Usable(physical)) return physical;
    return VK_NULL_HANDLE;
}

}  // namespace

std::shared_ptr<VulkanCore> VulkanCore::Acquire(AdapterKind kind) {
    // Everything below runs under keptMutex, so two threads never make two instances, or two
    // devices for the same physical device.
    std::lock_guard lock(keptMutex);
    if (!kept.instance) {
        kept.instance = std::make_shared<VulkanInstance>();
        ++instancesMade;
    }
    VkPhysicalDevice physical = Pick(kept.instance->Get(), kind);
    if (physical == VK_NULL_HANDLE) return nullptr;
    // The map entry is created empty the first time a physical device is seen.
    std::shared_ptr<VulkanCore>& core = kept.cores[physical];
    if (core && !core->Lost()) return core;
    // A lost device goes with the last Direct3D device still on it.
    core.reset();
    // If this throws, the entry stays empty and the next Acquire tries again.
    core = std::make_shared<VulkanCore>(kept.instance, physical);
    // Only the first device ever made registers the exit handler. Later replacements find it
    // already registered.
    if (devicesMade++ == 0) std::atexit(ReleaseKept);
    return core;
}

VulkanCore::VulkanCore(std::shared_ptr<VulkanInstance> instance, VkPhysicalDevice physical)
    : instance_(std::move(instance)), physical_(physical) {
    vkGetPhysicalDeviceProperties(physical_, &properties_);
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    CreateDevice();
}

VulkanCore::~VulkanCore() {
    if (device_) {
        // Nothing can be done about a failed wait here: the device goes anyway.
        (void)Call(FaultSite::Wait, vkDeviceWaitIdle, device_);
        vkDestroyDevice(device_, nullptr);
    }
}

void VulkanCore::CreateDevice() {
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &familyCount, families.data());
    // familyCount marks "not found", since it is never a valid index.
    queueFamily_ = familyCount;
    for (uint32_t i = 0; i < familyCount; ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
            queueFamily_ = i;
            break;
        }
    // Only the first family with graphics is used. A device without one fails.
    if (queueFamily_ == familyCount) throw VulkanError(VK_ERROR_INITIALIZATION_FAILED);

    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(physical_, &supported);
    // Out-of-range loads and reads of unbound data return zero in Direct3D;
    // robust access gives the same without clamping in the shaders.
    auto enabled = VkStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    enabled.features.robustBufferAccess = supported.robustBufferAccess;
    enabled.features.depthClamp = supported.depthClamp;
    enabled.features.fillModeNonSolid = supported.fillModeNonSolid;
    enabled.features.independentBlend = supported.independentBlend;
    // Each optional feature is enabled exactly when it is supported. The kept flags let later code
    // fall back, as Rasterization does for depth clamp and wireframe.
    depthClamp_ = supported.depthClamp;
    fillModeNonSolid_ = supported.fillModeNonSolid;
    independentBlend_ = supported.independentBlend;

    std::vector<const char*> extensions{VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
    auto robustness2 =
        VkStruct<VkPhysicalDeviceRobustness2FeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
    auto imageRobustness = VkStruct<VkPhysicalDeviceImageRobustnessFeaturesEXT>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_ROBUSTNESS_FEATURES_EXT);
    // robustImageAccess2 comes first. It is chained in only if a features query through a separate
    // structure reports it, so the structure passed to creation asks for that one feature alone.
    if (supported.robustBufferAccess && HasDeviceExtension(physical_, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME)) {
        auto query = VkStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
        auto available = VkStruct<VkPhysicalDeviceRobustness2FeaturesEXT>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
        query.pNext = &available;
        vkGetPhysicalDeviceFeatures2(physical_, &query);
        if (available.robustImageAccess2) {
            robustness2.robustImageAccess2 = VK_TRUE;
            extensions.push_back(VK_EXT_ROBUSTNESS_2_EXTENSION_NAME);
            enabled.pNext = &robustness2;
        }
    }
    // An empty pNext means robustness2 was not taken, so image robustness is the fallback. A
    // device with neither gets buffer robustness only, and only when it supports that.
    if (!enabled.pNext && HasDeviceExtension(physical_, VK_EXT_IMAGE_ROBUSTNESS_EXTENSION_NAME)) {
        imageRobustness.robustImageAccess = VK_TRUE;
        extensions.push_back(VK_EXT_IMAGE_ROBUSTNESS_EXTENSION_NAME);
        enabled.pNext = &imageRobustness;
    }

    // One queue from the chosen family, at the highest priority.
    const float priority = 1.0f;
    auto queueInfo = VkStruct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = queueFamily_;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    auto info = VkStruct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    info.pNext = &enabled;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queueInfo;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    Check(vkCreateDevice(physical_, &info, nullptr, &device_));
    vkGetDeviceQueue(device_, queueFamily_, 0, &queue_);
    pushDescriptorSet_ =
        reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR"));
    // Every draw pushes descriptors through this entry point, so a missing one fails the device
    // like a missing extension.
    if (!pushDescriptorSet_) throw VulkanError(VK_ERROR_EXTENSION_NOT_PRESENT);
}

// Submits one command buffer, blocks until the fence signals, then resets the fence so it can be
// used again. The queue is shared, so only the submission happens under queueMutex_; the wait does
// not.
Submission VulkanCore::SubmitAndWait(VkCommandBuffer commands, VkFence fence) const {
    auto info = VkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    info.commandBufferCount = 1;
    info.pCommandBuffers = &commands;
    Submission submission;
    // Records the failing result and call, marks the core lost on VK_ERROR_DEVICE_LOST, and
    // returns the submission as filled so far.
    const auto failed = [&](VkResult result, const char* call) {
        submission.result = result;
        submission.failedCall = call;
        if (result == VK_ERROR_DEVICE_LOST) MarkLost();
        return submission;
    };
    // A core that is already lost submits nothing.
    if (Lost()) return failed(VK_ERROR_DEVICE_LOST, "vkQueueSubmit");
    {
        std::lock_guard lock(queueMutex_);
        const VkResult result = Call(FaultSite::Submit, vkQueueSubmit, queue_, 1u, &info, fence);
        if (result != VK_SUCCESS) return failed(result, "vkQueueSubmit");
    }
    // The work is queued from here on, so a later failure still tells the caller that the commands
    // may have run.
    submission.queued = true;
    // UINT64_MAX waits with no timeout.
    if (const VkResult result = Call(FaultSite::Wait, vkWaitForFences, device_, 1u, &fence, VK_TRUE, UINT64_MAX);
        result != VK_SUCCESS)
        return failed(result, "vkWaitForFences");
    if (const VkResult result = vkResetFences(device_, 1, &fence); result != VK_SUCCESS)
        return failed(result, "vkResetFences");
    return submission;
}

// Picks the first allowed memory type that has every required flag and every preferred one;
// failing that, the first with the required flags. Example: required host-visible, preferred
// host-visible and cached, with type 1 visible and coherent and type 2 visible and cached. Type 1
// is kept as the fallback, then type 2 matches fully and wins.
OwnedMemory VulkanCore::Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                                 VkMemoryPropertyFlags preferred) const {
    uint32_t chosen = UINT32_MAX;
    for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
        if (!(requirements.memoryTypeBits & (1u << i))) continue;
        const VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) continue;
        if ((flags & preferred) == preferred) {
            chosen = i;
            break;
        }
        if (chosen == UINT32_MAX) chosen = i;
    }
    // When no allowed type has the required flags, this is reported as out of device memory.
    if (chosen == UINT32_MAX) throw VulkanError(VK_ERROR_OUT_OF_DEVICE_MEMORY);
    auto info = VkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = chosen;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    Check(Call(FaultSite::MemoryAllocation, vkAllocateMemory, device_, &info, nullptr, &memory));
    return OwnedMemory(device_, memory);
}

OwnedMemory VulkanCore::AllocateForImage(VkImage image, VkMemoryPropertyFlags required) const {
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device_, image, &requirements);
    // Preferred equals required, so the first allowed type with those flags is taken.
    OwnedMemory memory = Allocate(requirements, required, required);
    // Bound at offset 0 to an allocation of exactly the required size. If binding throws, the
    // OwnedMemory frees the allocation.
    Check(vkBindImageMemory(device_, image, memory.Get(), 0));
    return memory;
}

OwnedMemory VulkanCore::AllocateForBuffer(VkBuffer buffer, VkMemoryPropertyFlags required,
                                          VkMemoryPropertyFlags preferred, void** mapped) const {
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device_, buffer, &requirements);
    // Preferred flags are only extra: a type without them is still accepted when no type has them
    // all.
    OwnedMemory memory = Allocate(requirements, required, required | preferred);
    Check(vkBindBufferMemory(device_, buffer, memory.Get(), 0));
    // Maps the whole allocation only when the caller asks for a pointer. Mapping needs
    // host-visible memory, so the required flags must then include it.
    if (mapped) Check(Call(FaultSite::Map, vkMapMemory, device_, memory.Get(), 0, VK_WHOLE_SIZE, 0, mapped));
    return memory;
}

}  // namespace d3d11vk
