// Device creation in its steps: the physical device, its extensions and features, the queues, the logical device
// and the memory allocator, then what the device can do as the render interface reports it.
#include <algorithm>

#include "base/platform/log.h"
#include "vulkan_backend.h"

namespace PRISMO {

namespace {

// Each name here must be offered: chooseExtensions refuses the device if one is missing, and
// createLogicalDevice enables the whole list. The features behind scalar block layout and
// descriptor indexing are still checked separately, since having the extension does not settle
// which of its feature bits are set.
const std::vector<const char*> RequiredDeviceExtensions = {
    VK_KHR_SWAPCHAIN_EXTENSION_NAME,
    VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME,
    VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME,
};

// A name listed here is enabled whenever the device offers it, unless chooseExtensions or
// chooseFeatures erases it again. An extension that also has a feature struct needs that struct
// handled in queryFeatures or chooseFeatures, because naming the extension alone does not turn its
// feature on.
const std::vector<const char*> OptionalDeviceExtensions = {
    VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
    VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME,
    VK_KHR_PIPELINE_LIBRARY_EXTENSION_NAME,
    VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME,
    VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME,
    VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME,
    VK_KHR_PRESENT_ID_EXTENSION_NAME,
    VK_KHR_PRESENT_WAIT_EXTENSION_NAME,
    VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME,
    VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME,
    VK_EXT_MEMORY_BUDGET_EXTENSION_NAME,
};

// Gives a typed Vulkan struct the common shape that chain() links. It works because extensible
// Vulkan structs begin with sType and pNext, the layout of VkBaseOutStructure. The result points
// into the caller's record, which must stay in place while the chain is in use.
template <typename Record>
VkBaseOutStructure* base(Record& record) {
    return reinterpret_cast<VkBaseOutStructure*>(&record);
}

// Links the records into one pNext chain and returns its head (null for none).
void* chain(const std::vector<VkBaseOutStructure*>& records) {
    // Every link is rewritten, the last one to null, so a record that sat in an earlier chain
    // carries no stale pointer into the new one. Three records a, b, c become a -> b -> c -> null.
    for (size_t i = 0; i < records.size(); i++) {
        records[i]->pNext = i + 1 < records.size() ? records[i + 1] : nullptr;
    }
    return records.empty() ? nullptr : records.front();
}

}  // namespace

// Working state that the creation steps hand to one another. It lives on the stack of create, and
// enabledFeatures holds addresses of its own members, so it must not be copied or moved once
// chooseFeatures has run.
struct VulkanDevice::Setup {
    std::unordered_set<std::string> optionalExtensions;  // offered by the device and to be enabled
    // True only when the ray tracing pipeline, acceleration structure and deferred host operations
    // extensions are all offered. It later decides the features, the allocator's address flag and
    // the reported capability together.
    bool raytracing = false;
    // Says only that both present extensions are offered; presentWaitEnabled additionally needs
    // the feature bits the device reports.
    bool presentExtensions = false;
    bool uint8Extension = false;
    bool presentWaitEnabled = false;
    bool descriptorIndexingEnabled = false;
    bool scalarBlockLayoutEnabled = false;

    // These structs serve twice: queryFeatures lets the driver write what it supports into them,
    // and the chosen ones are then passed to vkCreateDevice unchanged. A chosen struct therefore
    // enables every bit the device reported in it, not just the bits that were tested.
    VkPhysicalDeviceFeatures2 features2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDevicePresentIdFeaturesKHR presentId{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWait{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockLayout{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDeviceDescriptorIndexingFeatures descriptorIndexing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT indexTypeUint8{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT};
    // This struct and the next two are not part of the query. They stay zeroed until
    // chooseFeatures sets one bit in each.
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructure{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddress{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipeline{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    // Addresses of the feature structs above, in the order createLogicalDevice will chain them.
    std::vector<VkBaseOutStructure*> enabledFeatures;
    std::vector<VkDeviceQueueCreateInfo> queueInfos;

    // Answers for the set as it stands now, so a name erased by an earlier step reads as
    // unsupported even if the device offers it.
    bool supports(const char* name) const { return optionalExtensions.count(name) != 0; }
};

// Runs the steps in a fixed order, because each reads what the previous ones left in Setup or in
// the device: the extension choice decides which structs are queried, the answers decide the
// features, and the allocator needs the logical device. Any refusal returns null.
std::unique_ptr<VulkanDevice> VulkanDevice::create(VulkanInterface* renderInterface) {
    // Each step keeps what it made in the device, so a later refusal releases it with the device.
    std::unique_ptr<VulkanDevice> device(new VulkanDevice(renderInterface));
    Setup setup;
    if (!device->selectPhysicalDevice() || !device->chooseExtensions(setup)) return nullptr;
    device->queryFeatures(setup);
    // This must follow queryFeatures, since until then the core feature fields are all zero and
    // would look absent. A null answer means nothing is missing.
    if (const char* missing = missingRequiredFeature(setup.features2.features)) {
        fprintf(stderr, "The device lacks the %s feature the raster pipelines need.\n", missing);
        return nullptr;
    }
    device->queryProperties(setup);
    device->chooseFeatures(setup);
    // The short-circuit order matters: createLogicalDevice consumes the queue infos from
    // chooseQueues, and createAllocator needs the device handle that createLogicalDevice stores.
    if (!device->chooseQueues(setup) || !device->createLogicalDevice(setup) || !device->createAllocator(setup)) {
        return nullptr;
    }
    device->fillCapabilities(setup);
    return device;
}

// Picks one physical device by handing the properties of all of them to choosePhysicalDevice, then
// records its handle, properties and description. An empty list or a negative choice is logged and
// refused.
bool VulkanDevice::selectPhysicalDevice() {
    VkInstance instance = renderInterface->instance;
    uint32_t deviceCount = 0;
    // With a null array the call only writes the count; the second call fills an array of that
    // size.
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    if (deviceCount == 0) {
        platform::log::print(platform::log::Area::Untagged, "Unable to find devices that support Vulkan.");
        return false;
    }
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    // Kept parallel to physicalDevices, so the single index that comes back selects both the
    // handle and its properties.
    std::vector<VkPhysicalDeviceProperties> properties(deviceCount);
    for (uint32_t i = 0; i < deviceCount; i++) vkGetPhysicalDeviceProperties(physicalDevices[i], &properties[i]);
    const int chosen = choosePhysicalDevice(properties);
    if (chosen < 0) {
        platform::log::print(platform::log::Area::Untagged, "Unable to find a device with the required features.");
        return false;
    }
    physicalDevice = physicalDevices[size_t(chosen)];
    physicalDeviceProperties = properties[size_t(chosen)];
    description.name = physicalDeviceProperties.deviceName;
    description.vendor = physicalDeviceProperties.vendorID;
    // Stored as the raw number: Vulkan leaves the packing of driverVersion to each vendor, so it
    // cannot be split like an API version.
    description.driverVersion = physicalDeviceProperties.driverVersion;
    return true;
}

// Fills Setup with the optional extensions to enable and the flags derived from them. It returns
// false only when a required extension is missing.
bool VulkanDevice::chooseExtensions(Setup& setup) const {
    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, available.data());
    std::unordered_set<std::string> availableNames;
    for (const VkExtensionProperties& e : available) availableNames.insert(e.extensionName);
    // The loop does not stop at the first gap, so the log names every missing extension before the
    // device is refused.
    bool missing = false;
    for (const char* name : RequiredDeviceExtensions) {
        if (!availableNames.count(name)) {
            platform::log::print(platform::log::Area::Untagged, "Missing required extension: %s.", name);
            missing = true;
        }
    }
    if (missing) {
        platform::log::print(platform::log::Area::Untagged,
                             "Unable to create device. Required extensions are missing.");
        return false;
    }
    for (const char* name : OptionalDeviceExtensions) {
        if (availableNames.count(name)) setup.optionalExtensions.insert(name);
    }
    // Ray tracing needs its whole family of extensions; enabling part of it would fail device creation.
    setup.raytracing = setup.supports(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) &&
                       setup.supports(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) &&
                       setup.supports(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    // Only these two names are withdrawn; deferred host operations and pipeline library may stay
    // enabled on their own. For example, a device offering the ray tracing pipeline and deferred
    // host operations but no acceleration structures ends with raytracing false and only deferred
    // host operations left of the three.
    if (!setup.raytracing) {
        setup.optionalExtensions.erase(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
        setup.optionalExtensions.erase(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
    }
    // The two work as a pair, because waiting for a present refers to it by the id that the other
    // extension attaches.
    setup.presentExtensions =
        setup.supports(VK_KHR_PRESENT_ID_EXTENSION_NAME) && setup.supports(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    setup.uint8Extension = setup.supports(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME);
    return true;
}

// Asks the driver for the core features and the extension features in one call, by chaining the
// structs behind features2. The structs of extensions that were not offered are left out and stay
// zeroed, so chooseFeatures reads them as unsupported.
void VulkanDevice::queryFeatures(Setup& setup) const {
    std::vector<VkBaseOutStructure*> queried;
    if (setup.presentExtensions) {
        queried.push_back(base(setup.presentWait));
        queried.push_back(base(setup.presentId));
    }
    // Chained without a check because their extensions are required, so chooseExtensions has
    // already refused any device without them.
    queried.push_back(base(setup.scalarBlockLayout));
    queried.push_back(base(setup.descriptorIndexing));
    if (setup.uint8Extension) queried.push_back(base(setup.indexTypeUint8));
    setup.features2.pNext = chain(queried);
    vkGetPhysicalDeviceFeatures2(physicalDevice, &setup.features2);
    // From here on only features2.features is read. The chained structs keep their old links until
    // chain() relinks the chosen ones for device creation.
    setup.features2.pNext = nullptr;
}

// Reads limits that belong to optional extensions into members of the device, where they outlive
// Setup. Each sType must be set before the call, because that is how the driver recognises a
// chained struct.
void VulkanDevice::queryProperties(const Setup& setup) {
    if (setup.raytracing) {
        rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
        asProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR;
        rtPipelineProperties.pNext = &asProperties;
        VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2.pNext = &rtPipelineProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        // Unlinks the stored records, so neither carries a pointer into a finished query.
        rtPipelineProperties.pNext = nullptr;
        asProperties.pNext = nullptr;
    }
    // Queried on its own, since a device may offer sample locations without ray tracing.
    if (setup.supports(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME)) {
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        sampleLocationProperties.pNext = nullptr;
    }
}

// Turns what was offered and reported into what will be enabled, and collects the matching structs
// for vkCreateDevice. It must run after queryFeatures, whose answers it reads.
void VulkanDevice::chooseFeatures(Setup& setup) {
    setup.presentWaitEnabled = setup.presentExtensions && setup.presentId.presentId && setup.presentWait.presentWait;
    // All three bits are needed together. If partially bound and variable count are reported but
    // runtimeDescriptorArray is not, the result is false and the whole struct is left out, so none
    // of its features is enabled.
    setup.descriptorIndexingEnabled = setup.descriptorIndexing.descriptorBindingPartiallyBound &&
                                      setup.descriptorIndexing.descriptorBindingVariableDescriptorCount &&
                                      setup.descriptorIndexing.runtimeDescriptorArray;
    setup.scalarBlockLayoutEnabled = setup.scalarBlockLayout.scalarBlockLayout;
    uint8IndexSupported = setup.uint8Extension && setup.indexTypeUint8.indexTypeUint8;

    std::vector<VkBaseOutStructure*>& enabled = setup.enabledFeatures;
    if (setup.presentWaitEnabled) {
        enabled.push_back(base(setup.presentWait));
        enabled.push_back(base(setup.presentId));
    }
    if (setup.scalarBlockLayoutEnabled) enabled.push_back(base(setup.scalarBlockLayout));
    if (setup.descriptorIndexingEnabled) enabled.push_back(base(setup.descriptorIndexing));
    if (uint8IndexSupported) enabled.push_back(base(setup.indexTypeUint8));
    // Only the base bit of each struct is set, so further options such as capture and replay stay
    // off. The buffer device address bit has to agree with the flag given to the allocator, and
    // both follow setup.raytracing.
    if (setup.raytracing) {
        setup.accelerationStructure.accelerationStructure = VK_TRUE;
        setup.bufferDeviceAddress.bufferDeviceAddress = VK_TRUE;
        setup.rtPipeline.rayTracingPipeline = VK_TRUE;
        enabled.push_back(base(setup.accelerationStructure));
        enabled.push_back(base(setup.bufferDeviceAddress));
        enabled.push_back(base(setup.rtPipeline));
    }
    // Withdraws the extension when its feature bit is not set, so createLogicalDevice does not
    // name an extension that cannot be used.
    if (!uint8IndexSupported) setup.optionalExtensions.erase(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME);
}

// Picks the families for direct, compute and copy work, then prepares one create info and empty
// queue slots for each distinct family. No queue exists until createLogicalDevice has run.
bool VulkanDevice::chooseQueues(Setup& setup) {
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    const QueueFamilyChoice choice = chooseQueueFamilies(families);
    if (!choice.found) {
        platform::log::print(platform::log::Area::Untagged,
                             "Unable to find a queue family that supports graphics and compute work.");
        return false;
    }
    // The slot order is a contract with familyIndexFor: 0 is direct, 1 is compute and 2 is copy.
    queueFamilyIndices[0] = choice.direct;
    queueFamilyIndices[1] = choice.compute;
    queueFamilyIndices[2] = choice.copy;
    // Sized for every family, chosen or not, so a Vulkan family index can be used directly as the
    // subscript. Families that were not chosen keep their flags but have no queues.
    queueFamilies.resize(familyCount);
    // Static because the create infos keep this pointer and vkCreateDevice reads it after this
    // method has returned. It has four entries, so the count requested for a family must not
    // exceed four.
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t family = 0; family < familyCount; family++) {
        queueFamilies[family].flags = families[family].queueFlags;
        // Walking by family rather than by role yields one create info when roles share a family,
        // as Vulkan requires. With direct 0, compute 0 and copy 1, there are two infos, not three.
        if (family != choice.direct && family != choice.compute && family != choice.copy) continue;
        const uint32_t count = queueCountToRequest(families[family].queueCount);
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = count;
        queueInfo.pQueuePriorities = priorities;
        setup.queueInfos.push_back(queueInfo);
        queueFamilies[family].queues.resize(count);
    }
    return true;
}

// Creates the device from the extensions, features and queue infos collected in Setup, then
// fetches the queue handles into the slots that chooseQueues sized.
bool VulkanDevice::createLogicalDevice(Setup& setup) {
    std::vector<const char*> enabledExtensions(RequiredDeviceExtensions.begin(), RequiredDeviceExtensions.end());
    // Goes through the constant list rather than the set, so the pointers are those of the static
    // names and the order does not depend on hashing.
    for (const char* name : OptionalDeviceExtensions) {
        if (setup.supports(name)) enabledExtensions.push_back(name);
    }
    // Every core feature the device has is enabled.
    const VkPhysicalDeviceFeatures coreFeatures = setup.features2.features;
    VkDeviceCreateInfo createInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // Links only the chosen structs, replacing the links left by the query. features2 is not among
    // them, because Vulkan does not accept it in this chain together with a non-null
    // pEnabledFeatures.
    createInfo.pNext = chain(setup.enabledFeatures);
    createInfo.queueCreateInfoCount = uint32_t(setup.queueInfos.size());
    createInfo.pQueueCreateInfos = setup.queueInfos.data();
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    createInfo.pEnabledFeatures = &coreFeatures;
    VkDevice created = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateDevice", vkCreateDevice(physicalDevice, &createInfo, nullptr, &created)))
        return false;
    // Stored only after success, so the destructor never sees a handle from a failed call.
    vk = created;
    // Families with no requested queues have an empty list and are skipped; vkGetDeviceQueue may
    // only be asked for families and indices named at creation.
    for (uint32_t family = 0; family < queueFamilies.size(); family++) {
        for (uint32_t q = 0; q < queueFamilies[family].queues.size(); q++) {
            vkGetDeviceQueue(vk, family, q, &queueFamilies[family].queues[q].vk);
        }
    }
    return true;
}

// Creates the memory allocator for the new device. Its flags must match what was enabled there, so
// they come from the same Setup values.
bool VulkanDevice::createAllocator(const Setup& setup) {
    vkmem::AllocatorCreateInfo allocatorInfo;
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = vk;
    allocatorInfo.bufferDeviceAddress = setup.raytracing;
    allocatorInfo.memoryBudgetExtension = setup.supports(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    // With volk these names are function pointers that are loaded at run time, so they can be
    // copied here only once volkLoadInstance has filled them.
    vkmem::Functions& f = allocatorInfo.functions;
    f.vkGetPhysicalDeviceProperties = vkGetPhysicalDeviceProperties;
    f.vkGetPhysicalDeviceMemoryProperties = vkGetPhysicalDeviceMemoryProperties;
    f.vkGetPhysicalDeviceMemoryProperties2 = vkGetPhysicalDeviceMemoryProperties2;
    f.vkAllocateMemory = vkAllocateMemory;
    f.vkFreeMemory = vkFreeMemory;
    f.vkMapMemory = vkMapMemory;
    f.vkUnmapMemory = vkUnmapMemory;
    f.vkFlushMappedMemoryRanges = vkFlushMappedMemoryRanges;
    f.vkInvalidateMappedMemoryRanges = vkInvalidateMappedMemoryRanges;
    f.vkBindBufferMemory = vkBindBufferMemory;
    f.vkBindImageMemory = vkBindImageMemory;
    f.vkGetBufferMemoryRequirements = vkGetBufferMemoryRequirements;
    f.vkGetImageMemoryRequirements = vkGetImageMemoryRequirements;
    f.vkCreateBuffer = vkCreateBuffer;
    f.vkDestroyBuffer = vkDestroyBuffer;
    f.vkCreateImage = vkCreateImage;
    f.vkDestroyImage = vkDestroyImage;
    return vulkanSucceeded("vkmem::Allocator::create", vkmem::Allocator::create(allocatorInfo, &allocator));
}

// Translates what was enabled and the device limits into the fields the render interface reports.
// It needs the allocator, from which it reads the memory heaps.
void VulkanDevice::fillCapabilities(const Setup& setup) {
    const VkPhysicalDeviceMemoryProperties& memoryProperties = allocator->memoryProperties();
    // Takes the largest device-local heap, not the sum. Heaps of 8 GiB local, 16 GiB not local and
    // 256 MiB local give 8 GiB.
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; i++) {
        if (memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            description.dedicatedVideoMemory =
                std::max<uint64_t>(description.dedicatedVideoMemory, memoryProperties.memoryHeaps[i].size);
        }
    }
    const VkPhysicalDeviceFeatures& coreFeatures = setup.features2.features;
    const VkPhysicalDeviceLimits& limits = physicalDeviceProperties.limits;
    capabilities.raytracing = setup.raytracing;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = setup.supports(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME);
    capabilities.descriptorIndexing = setup.descriptorIndexingEnabled;
    capabilities.scalarBlockLayout = setup.scalarBlockLayoutEnabled;
    capabilities.presentWait = setup.presentWaitEnabled;
    capabilities.displayTiming = setup.supports(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
    capabilities.maxTextureSize = limits.maxImageDimension2D;
    capabilities.storageImageWithoutFormat =
        coreFeatures.shaderStorageImageReadWithoutFormat && coreFeatures.shaderStorageImageWriteWithoutFormat;
    // A shader stage is bound by both limits, so the smaller one counts: 1000000 per stage with
    // 500000 per set gives 500000.
    capabilities.maxSampledImagesPerStage =
        std::min(limits.maxPerStageDescriptorSampledImages, limits.maxDescriptorSetSampledImages);
    // The threshold is 512 MiB, or 536870912 bytes, and a heap of exactly that size does not pass.
    // The heap loop above must have run first.
    capabilities.preferHDR = description.dedicatedVideoMemory > (512ull << 20);
    // Read by describeDepthAttachment when it picks the load and store operations of a read-only
    // depth attachment.
    loadStoreOpNoneSupported = setup.supports(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);
}

// The allocator must go first, because it frees its memory through the device. Left to the member
// destructors, that would happen after vkDestroyDevice. The null check covers a device refused
// before createLogicalDevice succeeded.
VulkanDevice::~VulkanDevice() {
    allocator.reset();
    if (vk != VK_NULL_HANDLE) vkDestroyDevice(vk, nullptr);
}

}  // namespace PRISMO
