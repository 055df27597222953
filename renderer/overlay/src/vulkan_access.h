#pragma once
// The Vulkan objects behind the renderer's device, swap chain and command lists that the overlay's library
// back end draws with, and the two objects the overlay makes for it; null results for any other back end.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <mutex>
#include <optional>

#include "renderer/interface/render_interface.h"

namespace PRISMO {

struct VulkanOverlayTarget {
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkQueue queue = VK_NULL_HANDLE;
    // Guards the queue against the renderer's other submissions.
    std::mutex* queueMutex = nullptr;
    VkFormat format = VK_FORMAT_UNDEFINED;
};

std::optional<VulkanOverlayTarget> vulkanOverlayTarget(RenderDevice* device, const RenderSwapChain* swapChain);

// One colour attachment of the format, no depth, one sample; compatible with the swap chain's framebuffers.
VkRenderPass createOverlayRenderPass(RenderDevice* device, VkFormat format);
// Room for exactly one combined image-sampler descriptor.
VkDescriptorPool createOverlayDescriptorPool(RenderDevice* device);
// Returns once the work submitted to the target's queue (the overlay's last recordings among it) has finished.
void waitForOverlayQueue(const VulkanOverlayTarget& target);
void destroyOverlayObjects(RenderDevice* device, VkRenderPass renderPass, VkDescriptorPool descriptorPool);

// The list's command buffer, outside any render pass (for uploads) or inside the render pass of the framebuffer
// it has set (for drawing).
VkCommandBuffer commandBufferOutsideRenderPass(RenderCommandList* commandList);
VkCommandBuffer commandBufferInsideRenderPass(RenderCommandList* commandList);

}  // namespace PRISMO
