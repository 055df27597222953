#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "vulkan_backend.h"

namespace PRISMO {

namespace {

const std::vector<const char*> RequiredDeviceExtensions = {
    VK_KHR_SWAPCHAIN_EXTENSION_NAME,
    VK_EXT_SCALAR_BLOCK_LAYOUT_EXTENSION_NAME,
    VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME,
};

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

const char* ValidationLayerName = "VK_LAYER_KHRONOS_validation";

VKAPI_ATTR VkBool32 VKAPI_CALL debugMessengerCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                      VkDebugUtilsMessageTypeFlagsEXT types,
                                                      const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                      void* userData) {
    auto* renderInterface = static_cast<VulkanInterface*>(userData);
    std::string message = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) ? "error: " : "warning: ";
    if (data->pMessageIdName != nullptr) message += std::string("[") + data->pMessageIdName + "] ";
    message += data->pMessage != nullptr ? data->pMessage : "";
    if (renderInterface->options.debugMessageCallback) {
        renderInterface->options.debugMessageCallback(message);
    } else {
        fprintf(stderr, "[renderer] Vulkan %s\n", message.c_str());
    }
    return VK_FALSE;
}

bool validationLayerInstalled() {
    uint32_t layerCount = 0;
    vkEnumerateInstanceLayerProperties(&layerCount, nullptr);
    std::vector<VkLayerProperties> layerProperties(layerCount);
    vkEnumerateInstanceLayerProperties(&layerCount, layerProperties.data());
    return std::any_of(layerProperties.begin(), layerProperties.end(),
                       [](const VkLayerProperties& l) { return strcmp(l.layerName, ValidationLayerName) == 0; });
}

// The layer's synchronization checks are switched on through an extension the layer itself offers.
bool enableSynchronizationChecks(std::vector<const char*>& enabledExtensions) {
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(ValidationLayerName, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateInstanceExtensionProperties(ValidationLayerName, &count, offered.data());
    const bool found = std::any_of(offered.begin(), offered.end(), [](const VkExtensionProperties& e) {
        return strcmp(e.extensionName, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME) == 0;
    });
    if (!found) {
        fprintf(stderr, "[renderer] The Vulkan validation layer cannot check synchronization.\n");
        return false;
    }
    enabledExtensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    return true;
}

}  // namespace

void reportVulkanFailure(const char* call, VkResult result) {
    fprintf(stderr, "%s failed with error code 0x%X.\n", call, unsigned(result));
}

VulkanInterface::VulkanInterface(const RenderInterfaceOptions& options) : options(options) {
    VkResult result = volkInitialize();
    if (result != VK_SUCCESS) {
        reportVulkanFailure("volkInitialize", result);
        return;
    }

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "PRISMO";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "PRISMO";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    uint32_t extensionCount = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, available.data());
    auto has = [&](const char* name) {
        return std::any_of(available.begin(), available.end(),
                           [&](const VkExtensionProperties& e) { return strcmp(e.extensionName, name) == 0; });
    };

    std::vector<const char*> required = {VK_KHR_SURFACE_EXTENSION_NAME};
    // When a window system is up, the extensions it needs for surfaces are required too.
    for (const char* name : windowInstanceExtensions()) {
        if (std::none_of(required.begin(), required.end(), [&](const char* r) { return strcmp(r, name) == 0; })) {
            required.push_back(name);
        }
    }
    if (options.debugValidation) required.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    bool missing = false;
    for (const char* name : required) {
        if (!has(name)) {
            fprintf(stderr, "Missing required extension: %s.\n", name);
            missing = true;
        }
    }
    if (missing) {
        fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }
    std::vector<const char*> enabled = required;
    for (const char* name : platformSurfaceExtensions()) {
        const bool already =
            std::any_of(enabled.begin(), enabled.end(), [&](const char* e) { return strcmp(e, name) == 0; });
        if (!already && has(name)) enabled.push_back(name);
    }

    std::vector<const char*> layers;
    bool synchronizationChecks = false;
    if (options.debugValidation) {
        if (validationLayerInstalled()) {
            layers.push_back(ValidationLayerName);
            synchronizationChecks = options.debugSynchronizationValidation && enableSynchronizationChecks(enabled);
        } else {
            fprintf(stderr, "[renderer] The Vulkan validation layer is not installed.\n");
        }
    }

    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = debugMessengerCallback;
    messengerInfo.pUserData = this;

    const VkValidationFeatureEnableEXT synchronization = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT validationFeatures{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    validationFeatures.pNext = &messengerInfo;
    validationFeatures.enabledValidationFeatureCount = 1;
    validationFeatures.pEnabledValidationFeatures = &synchronization;

    VkInstanceCreateInfo createInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    createInfo.pNext = options.debugValidation ? &messengerInfo : nullptr;
    if (synchronizationChecks) createInfo.pNext = &validationFeatures;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = uint32_t(enabled.size());
    createInfo.ppEnabledExtensionNames = enabled.data();
    createInfo.enabledLayerCount = uint32_t(layers.size());
    createInfo.ppEnabledLayerNames = layers.empty() ? nullptr : layers.data();
    result = vkCreateInstance(&createInfo, nullptr, &instance);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateInstance", result);
        instance = VK_NULL_HANDLE;
        return;
    }
    // Device calls go through the loader's dispatch, so several devices can live side by side.
    volkLoadInstance(instance);
    for (const char* name : enabled) enabledInstanceExtensions.insert(name);
    if (options.debugValidation) {
        result = vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &debugMessenger);
        if (result != VK_SUCCESS) reportVulkanFailure("vkCreateDebugUtilsMessengerEXT", result);
    }
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;
}

VulkanInterface::~VulkanInterface() {
    if (debugMessenger != VK_NULL_HANDLE) vkDestroyDebugUtilsMessengerEXT(instance, debugMessenger, nullptr);
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

std::unique_ptr<RenderDevice> VulkanInterface::createDevice() {
    auto device = std::make_unique<VulkanDevice>(this);
    if (!device->isValid()) return nullptr;
    return device;
}

std::unique_ptr<RenderInterface> CreateVulkanInterface(const RenderInterfaceOptions& options) {
    auto renderInterface = std::make_unique<VulkanInterface>(options);
    if (!renderInterface->isValid()) return nullptr;
    return renderInterface;
}

VulkanDevice::VulkanDevice(VulkanInterface* renderInterface) : renderInterface(renderInterface) {
    VkInstance instance = renderInterface->instance;
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    if (deviceCount == 0) {
        fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }
    std::vector<VkPhysicalDevice> physicalDevices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, physicalDevices.data());
    std::vector<VkPhysicalDeviceProperties> properties(deviceCount);
    for (uint32_t i = 0; i < deviceCount; i++) vkGetPhysicalDeviceProperties(physicalDevices[i], &properties[i]);
    const int chosen = choosePhysicalDevice(properties);
    if (chosen < 0) {
        fprintf(stderr, "Unable to find a device with the required features.\n");
        return;
    }
    physicalDevice = physicalDevices[size_t(chosen)];
    description.name = properties[size_t(chosen)].deviceName;
    description.vendor = properties[size_t(chosen)].vendorID;
    description.driverVersion = properties[size_t(chosen)].driverVersion;

    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, available.data());
    std::unordered_set<std::string> availableNames;
    for (const VkExtensionProperties& e : available) availableNames.insert(e.extensionName);
    bool missing = false;
    for (const char* name : RequiredDeviceExtensions) {
        if (!availableNames.count(name)) {
            fprintf(stderr, "Missing required extension: %s.\n", name);
            missing = true;
        }
    }
    if (missing) {
        fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    std::unordered_set<std::string> supportedOptional;
    for (const char* name : OptionalDeviceExtensions) {
        if (availableNames.count(name)) supportedOptional.insert(name);
    }
    auto supports = [&](const char* name) { return supportedOptional.count(name) != 0; };
    // Ray tracing needs its whole family of extensions; enabling part of it would fail device creation.
    const bool rtSupported = supports(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) &&
                             supports(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) &&
                             supports(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    if (!rtSupported) {
        supportedOptional.erase(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
        supportedOptional.erase(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
    }
    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);

    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarBlockLayoutFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDeviceDescriptorIndexingFeatures descriptorIndexingFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT indexTypeUint8Features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT};
    const bool presentExtensions =
        supports(VK_KHR_PRESENT_ID_EXTENSION_NAME) && supports(VK_KHR_PRESENT_WAIT_EXTENSION_NAME);
    const bool uint8Extension = supports(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME);

    auto chain = [](std::vector<VkBaseOutStructure*> records) -> void* {
        for (size_t i = 0; i < records.size(); i++) {
            records[i]->pNext = i + 1 < records.size() ? records[i + 1] : nullptr;
        }
        return records.empty() ? nullptr : records.front();
    };
    auto base = [](auto& record) { return reinterpret_cast<VkBaseOutStructure*>(&record); };

    std::vector<VkBaseOutStructure*> queried;
    if (presentExtensions) {
        queried.push_back(base(presentWaitFeatures));
        queried.push_back(base(presentIdFeatures));
    }
    queried.push_back(base(scalarBlockLayoutFeatures));
    queried.push_back(base(descriptorIndexingFeatures));
    if (uint8Extension) queried.push_back(base(indexTypeUint8Features));
    VkPhysicalDeviceFeatures2 features2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features2.pNext = chain(queried);
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features2);

    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddressFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    if (rtSupported) {
        rtPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
        asProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR;
        rtPipelineProperties.pNext = &asProperties;
        VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2.pNext = &rtPipelineProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        rtPipelineProperties.pNext = nullptr;
        asProperties.pNext = nullptr;
        accelerationStructureFeatures.accelerationStructure = VK_TRUE;
        bufferDeviceAddressFeatures.bufferDeviceAddress = VK_TRUE;
        rtPipelineFeatures.rayTracingPipeline = VK_TRUE;
    }
    if (supports(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME)) {
        sampleLocationProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT;
        VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        properties2.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        sampleLocationProperties.pNext = nullptr;
    }

    const bool presentWaitEnabled = presentExtensions && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    const bool descriptorIndexingEnabled = descriptorIndexingFeatures.descriptorBindingPartiallyBound &&
                                           descriptorIndexingFeatures.descriptorBindingVariableDescriptorCount &&
                                           descriptorIndexingFeatures.runtimeDescriptorArray;
    const bool scalarBlockLayoutEnabled = scalarBlockLayoutFeatures.scalarBlockLayout;
    uint8IndexSupported = uint8Extension && indexTypeUint8Features.indexTypeUint8;

    std::vector<VkBaseOutStructure*> enabledChain;
    if (presentWaitEnabled) {
        enabledChain.push_back(base(presentWaitFeatures));
        enabledChain.push_back(base(presentIdFeatures));
    }
    if (scalarBlockLayoutEnabled) enabledChain.push_back(base(scalarBlockLayoutFeatures));
    if (descriptorIndexingEnabled) enabledChain.push_back(base(descriptorIndexingFeatures));
    if (uint8IndexSupported) enabledChain.push_back(base(indexTypeUint8Features));
    if (rtSupported) {
        enabledChain.push_back(base(accelerationStructureFeatures));
        enabledChain.push_back(base(bufferDeviceAddressFeatures));
        enabledChain.push_back(base(rtPipelineFeatures));
    }
    if (!uint8IndexSupported) supportedOptional.erase(VK_EXT_INDEX_TYPE_UINT8_EXTENSION_NAME);

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    const QueueFamilyChoice choice = chooseQueueFamilies(families);
    if (!choice.found) {
        fprintf(stderr, "Unable to find a queue family that supports graphics and compute work.\n");
        return;
    }
    queueFamilyIndices[0] = choice.direct;
    queueFamilyIndices[1] = choice.compute;
    queueFamilyIndices[2] = choice.copy;
    queueFamilies.resize(familyCount);
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (uint32_t family = 0; family < familyCount; family++) {
        queueFamilies[family].flags = families[family].queueFlags;
        if (family != choice.direct && family != choice.compute && family != choice.copy) continue;
        const uint32_t count = queueCountToRequest(families[family].queueCount);
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = count;
        queueInfo.pQueuePriorities = priorities;
        queueInfos.push_back(queueInfo);
        queueFamilies[family].queues.resize(count);
    }

    std::vector<const char*> enabledExtensions(RequiredDeviceExtensions.begin(), RequiredDeviceExtensions.end());
    for (const char* name : OptionalDeviceExtensions) {
        if (supportedOptional.count(name)) enabledExtensions.push_back(name);
    }
    // Every core feature the device has is enabled.
    VkPhysicalDeviceFeatures coreFeatures = features2.features;
    VkDeviceCreateInfo createInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    createInfo.pNext = chain(enabledChain);
    createInfo.queueCreateInfoCount = uint32_t(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = uint32_t(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    createInfo.pEnabledFeatures = &coreFeatures;
    VkResult result = vkCreateDevice(physicalDevice, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDevice", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    for (uint32_t family = 0; family < familyCount; family++) {
        for (uint32_t q = 0; q < queueFamilies[family].queues.size(); q++) {
            vkGetDeviceQueue(vk, family, q, &queueFamilies[family].queues[q].vk);
        }
    }

    vkmem::AllocatorCreateInfo allocatorInfo;
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = vk;
    allocatorInfo.bufferDeviceAddress = rtSupported;
    allocatorInfo.memoryBudgetExtension = supports(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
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
    result = vkmem::Allocator::create(allocatorInfo, &allocator);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkmem::Allocator::create", result);
        release();
        return;
    }

    const VkPhysicalDeviceMemoryProperties& memoryProperties = allocator->memoryProperties();
    for (uint32_t i = 0; i < memoryProperties.memoryHeapCount; i++) {
        if (memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            description.dedicatedVideoMemory =
                std::max<uint64_t>(description.dedicatedVideoMemory, memoryProperties.memoryHeaps[i].size);
        }
    }

    capabilities.raytracing = rtSupported;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = supports(VK_EXT_SAMPLE_LOCATIONS_EXTENSION_NAME);
    capabilities.descriptorIndexing = descriptorIndexingEnabled;
    capabilities.scalarBlockLayout = scalarBlockLayoutEnabled;
    capabilities.presentWait = presentWaitEnabled;
    capabilities.displayTiming = supports(VK_GOOGLE_DISPLAY_TIMING_EXTENSION_NAME);
    capabilities.maxTextureSize = physicalDeviceProperties.limits.maxImageDimension2D;
    capabilities.storageImageWithoutFormat =
        coreFeatures.shaderStorageImageReadWithoutFormat && coreFeatures.shaderStorageImageWriteWithoutFormat;
    capabilities.maxSampledImagesPerStage = std::min(physicalDeviceProperties.limits.maxPerStageDescriptorSampledImages,
                                                     physicalDeviceProperties.limits.maxDescriptorSetSampledImages);
    capabilities.preferHDR = description.dedicatedVideoMemory > (512ull << 20);
    loadStoreOpNoneSupported = supports(VK_EXT_LOAD_STORE_OP_NONE_EXTENSION_NAME);
}

VulkanDevice::~VulkanDevice() { release(); }

void VulkanDevice::release() {
    allocator.reset();
    if (vk != VK_NULL_HANDLE) {
        vkDestroyDevice(vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

uint32_t VulkanDevice::familyIndexFor(RenderCommandListType type) const {
    switch (type) {
        case RenderCommandListType::COPY:
            return queueFamilyIndices[2];
        case RenderCommandListType::COMPUTE:
            return queueFamilyIndices[1];
        default:
            return queueFamilyIndices[0];
    }
}

RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    if (RenderFormatIsDepth(format)) return physicalDeviceProperties.limits.framebufferDepthSampleCounts;
    return physicalDeviceProperties.limits.framebufferColorSampleCounts;
}

}  // namespace PRISMO
