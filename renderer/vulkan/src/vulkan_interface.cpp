/*
 * Brings up the Vulkan loader and instance, optionally with the validation layer, and creates
 * devices from it. Creation loads the entry points, settles the extensions, then the layers, which
 * may add an extension, and finally makes the instance. Missing required extensions stop creation,
 * whereas a missing validation layer is only logged. Messages from the layer come back through a
 * callback that is handed the interface object, so that object must stay at its address while the
 * instance lives. Two device queries on queue families and sample counts are here as well.
 */
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "base/platform/log.h"
#include "vulkan_backend.h"

namespace PRISMO {

namespace {

const char* ValidationLayerName = "VK_LAYER_KHRONOS_validation";

// Receives the layer's messages and passes them to the callback in the options, or to the log if
// none is set. Only warnings and errors are subscribed to in createInstance, so whatever is not an
// error is labelled a warning.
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
        platform::log::print(platform::log::Area::Renderer, "Vulkan %s", message.c_str());
    }
    // False lets the Vulkan call that triggered the message carry on; true would ask for it to be
    // aborted.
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
    // Passing the layer's name lists the extensions that this layer provides, which a query with a
    // null name need not include.
    vkEnumerateInstanceExtensionProperties(ValidationLayerName, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateInstanceExtensionProperties(ValidationLayerName, &count, offered.data());
    const bool found = std::any_of(offered.begin(), offered.end(), [](const VkExtensionProperties& e) {
        return strcmp(e.extensionName, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME) == 0;
    });
    if (!found) {
        platform::log::print(platform::log::Area::Renderer,
                             "The Vulkan validation layer cannot check synchronization.");
        return false;
    }
    enabledExtensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    return true;
}

}  // namespace

// The result is printed as unsigned hex, so negative error codes appear in two's complement:
// VK_ERROR_DEVICE_LOST, which is -4, shows as 0xFFFFFFFC.
void reportVulkanFailure(const char* call, VkResult result) {
    platform::log::print(platform::log::Area::Untagged, "%s failed with error code 0x%X.", call, unsigned(result));
}

// Only VK_SUCCESS passes. Positive status codes such as VK_INCOMPLETE are reported and treated as
// failures too.
bool vulkanSucceeded(const char* call, VkResult result) {
    if (result == VK_SUCCESS) return true;
    reportVulkanFailure(call, result);
    return false;
}

// volkInitialize has to come first, because even the enumeration calls used by the next steps are
// pointers it loads. On any failure the partly built object is released and null is returned.
std::unique_ptr<VulkanInterface> VulkanInterface::create(const RenderInterfaceOptions& options) {
    if (!vulkanSucceeded("volkInitialize", volkInitialize())) return nullptr;
    // The messenger is handed the interface's address before the instance exists, so the object comes first.
    std::unique_ptr<VulkanInterface> renderInterface(new VulkanInterface(options));
    // Holds bare pointers to names, which must stay valid until createInstance has used them.
    std::vector<const char*> enabled;
    if (!renderInterface->chooseExtensions(enabled)) return nullptr;
    bool synchronizationChecks = false;
    const std::vector<const char*> layers = renderInterface->chooseLayers(enabled, &synchronizationChecks);
    if (!renderInterface->createInstance(enabled, layers, synchronizationChecks)) return nullptr;
    renderInterface->capabilities.shaderFormat = RenderShaderFormat::SPIRV;
    return renderInterface;
}

// Builds the list of instance extensions in two tiers: required ones, whose absence is logged by
// name and refuses the instance, and platform surface ones, which are added only if available.
bool VulkanInterface::chooseExtensions(std::vector<const char*>& enabled) const {
    uint32_t extensionCount = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, available.data());
    auto has = [&](const char* name) {
        return std::any_of(available.begin(), available.end(),
                           [&](const VkExtensionProperties& e) { return strcmp(e.extensionName, name) == 0; });
    };
    auto listed = [](const std::vector<const char*>& names, const char* name) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return strcmp(n, name) == 0; });
    };

    std::vector<const char*> required = {VK_KHR_SURFACE_EXTENSION_NAME};
    // When a window system is up, the extensions it needs for surfaces are required too.
    for (const char* name : windowInstanceExtensions()) {
        // The window system's list may repeat the surface extension already present, so duplicates
        // are dropped.
        if (!listed(required, name)) required.push_back(name);
    }
    // Required with validation, because createInstance chains a messenger struct and later calls a
    // function from this extension.
    if (options.debugValidation) required.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    bool missing = false;
    for (const char* name : required) {
        if (!has(name)) {
            platform::log::print(platform::log::Area::Untagged, "Missing required extension: %s.", name);
            missing = true;
        }
    }
    if (missing) {
        platform::log::print(platform::log::Area::Untagged,
                             "Unable to create instance. Required extensions are missing.");
        return false;
    }
    // This replaces whatever the caller's list held, so chooseLayers, which appends to it, must
    // run afterwards.
    enabled = required;
    for (const char* name : platformSurfaceExtensions()) {
        if (!listed(enabled, name) && has(name)) enabled.push_back(name);
    }
    return true;
}

// Never refuses creation: without validation or without the layer it returns an empty list and
// leaves the checks off. The checks are looked up only if the option asks for them, and then the
// enabled extension list grows by one.
std::vector<const char*> VulkanInterface::chooseLayers(std::vector<const char*>& enabled,
                                                       bool* synchronizationChecks) const {
    std::vector<const char*> layers;
    *synchronizationChecks = false;
    if (!options.debugValidation) return layers;
    if (!validationLayerInstalled()) {
        platform::log::print(platform::log::Area::Renderer, "The Vulkan validation layer is not installed.");
        return layers;
    }
    layers.push_back(ValidationLayerName);
    *synchronizationChecks = options.debugSynchronizationValidation && enableSynchronizationChecks(enabled);
    return layers;
}

bool VulkanInterface::createInstance(const std::vector<const char*>& enabled, const std::vector<const char*>& layers,
                                     bool synchronizationChecks) {
    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "PRISMO";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "PRISMO";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    // Version 1.2 makes buffer device address part of the core, which is why device setup can
    // enable that feature without naming an extension for it.
    appInfo.apiVersion = VK_API_VERSION_1_2;

    // Used twice: chained into the instance info it covers vkCreateInstance and vkDestroyInstance,
    // when no messenger object exists, and afterwards it creates the messenger for everything in
    // between.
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
    // Keeps the messenger info reachable when this struct becomes the head of the chain. With
    // synchronization checks the chain is validationFeatures -> messengerInfo; with plain
    // validation it is messengerInfo alone.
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
    VkInstance created = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateInstance", vkCreateInstance(&createInfo, nullptr, &created))) return false;
    // Set only after success, so the destructor can tell whether there is an instance to destroy.
    instance = created;
    // Device calls go through the loader's dispatch, so several devices can live side by side.
    volkLoadInstance(instance);
    for (const char* name : enabled) enabledInstanceExtensions.insert(name);
    // A failure here is logged by vulkanSucceeded but does not undo the instance, since rendering
    // does not depend on the messenger.
    if (options.debugValidation) {
        vulkanSucceeded("vkCreateDebugUtilsMessengerEXT",
                        vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &debugMessenger));
    }
    return true;
}

// The messenger is a child of the instance and must be destroyed before it. The checks cover an
// object dropped before createInstance succeeded.
VulkanInterface::~VulkanInterface() {
    if (debugMessenger != VK_NULL_HANDLE) vkDestroyDebugUtilsMessengerEXT(instance, debugMessenger, nullptr);
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// The device is made from this interface's instance, so it has to be released before the interface
// is.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice() { return VulkanDevice::create(this); }

std::unique_ptr<RenderInterface> CreateVulkanInterface(const RenderInterfaceOptions& options) {
    return VulkanInterface::create(options);
}

// Reads the slots that chooseQueues filled, so it is valid only on a fully created device.
// Different types may return the same family, and any type other than copy or compute gets the
// direct one.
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

// Returns a mask in which each bit's value is a sample count: 1, 4 and 8 samples give 13. The
// limits are device-wide, so the format only decides between the depth and the colour mask.
RenderSampleCounts VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    if (RenderFormatIsDepth(format)) return physicalDeviceProperties.limits.framebufferDepthSampleCounts;
    return physicalDeviceProperties.limits.framebufferColorSampleCounts;
}

}  // namespace PRISMO
