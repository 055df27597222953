#pragma once
// The packaged ImGui Vulkan back end reaches Vulkan through a table of our own (see tools/imgui_vulkan_shim.py).
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

namespace PRISMO {

// Fills the back end's table from the instance; false when a call it draws with is missing.
bool loadImGuiVulkanFunctions(PFN_vkGetInstanceProcAddr getInstanceProcAddr, VkInstance instance);

}  // namespace PRISMO
