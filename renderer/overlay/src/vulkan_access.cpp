/*
 * Unwraps the renderer's abstract objects into raw Vulkan handles for the overlay, and creates and
 * destroys the render pass and descriptor pool it draws with. Only vulkanOverlayTarget checks the
 * back end; the other functions cast unchecked, so they need objects from the Vulkan back end. On
 * teardown, wait for the queue before destroying the objects.
 */
#include "vulkan_access.h"

#include <cassert>

#include "vulkan_backend.h"

namespace PRISMO {

std::optional<VulkanOverlayTarget> vulkanOverlayTarget(RenderDevice* device, const RenderSwapChain* swapChain) {
    auto* vulkanDevice = dynamic_cast<VulkanDevice*>(device);
    auto* vulkanSwapChain = dynamic_cast<const VulkanSwapChain*>(swapChain);
    // The pointer casts yield null for another back end and for a null argument alike, so both
    // cases end here.
    if (vulkanDevice == nullptr || vulkanSwapChain == nullptr) return std::nullopt;
    VulkanOverlayTarget target;
    target.getInstanceProcAddr = vkGetInstanceProcAddr;
    target.instance = vulkanDevice->renderInterface->instance;
    target.physicalDevice = vulkanDevice->physicalDevice;
    target.device = vulkanDevice->vk;
    target.queueFamily = vulkanSwapChain->commandQueue->familyIndex;
    target.queue = vulkanSwapChain->commandQueue->queue->vk;
    // This is a borrowed pointer: the target does not keep the mutex alive and must not be used
    // after the swap chain's queue is gone.
    target.queueMutex = vulkanSwapChain->commandQueue->queue->mutex.get();
    target.format = vulkanSwapChain->pickedSurfaceFormat.format;
    return target;
}

VkRenderPass createOverlayRenderPass(RenderDevice* device, VkFormat format) {
    return VulkanGraphicsPipeline::createRenderPass(static_cast<VulkanDevice*>(device), &format, 1, VK_FORMAT_UNDEFINED,
                                                    VK_SAMPLE_COUNT_1_BIT);
}

VkDescriptorPool createOverlayDescriptorPool(RenderDevice* device) {
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // One set with one descriptor is the whole capacity. No flags are set, so a set cannot be
    // freed individually, only by resetting or destroying the pool.
    info.maxSets = 1;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = vkCreateDescriptorPool(static_cast<VulkanDevice*>(device)->vk, &info, nullptr, &pool);
    return vulkanSucceeded("vkCreateDescriptorPool", result) ? pool : VK_NULL_HANDLE;
}

void waitForOverlayQueue(const VulkanOverlayTarget& target) {
    assert(target.queueMutex != nullptr);
    // Vulkan requires external synchronisation of the queue during the wait, so other threads that
    // submit under this mutex block until the queue is idle.
    std::lock_guard lock(*target.queueMutex);
    vulkanSucceeded("vkQueueWaitIdle", vkQueueWaitIdle(target.queue));
}

void destroyOverlayObjects(RenderDevice* device, VkRenderPass renderPass, VkDescriptorPool descriptorPool) {
    const VkDevice vk = static_cast<VulkanDevice*>(device)->vk;
    // Each handle is tested separately, so a partly completed setup can be torn down too.
    if (renderPass != VK_NULL_HANDLE) vkDestroyRenderPass(vk, renderPass, nullptr);
    if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(vk, descriptorPool, nullptr);
}

VkCommandBuffer commandBufferOutsideRenderPass(RenderCommandList* commandList) {
    auto* list = static_cast<VulkanCommandList*>(commandList);
    // Vulkan forbids copy commands such as buffer-to-image uploads inside a render pass, so an
    // open one is ended first.
    list->endActiveRenderPass();
    return list->vk;
}

VkCommandBuffer commandBufferInsideRenderPass(RenderCommandList* commandList) {
    auto* list = static_cast<VulkanCommandList*>(commandList);
    list->checkActiveRenderPass();
    return list->vk;
}

}  // namespace PRISMO
