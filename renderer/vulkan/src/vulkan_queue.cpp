/*
 * Shares a device's Vulkan queues among command queues, submits their work and waits for it on the
 * CPU. A VulkanCommandQueue joins its queue family when constructed and leaves it when destroyed.
 * Several of them may end up on the same Vulkan queue, so submission goes through a mutex kept
 * with that queue. A lost device is recorded in the shared VulkanDevice.
 */
#include "base/platform/log.h"
#include "vulkan_backend.h"

namespace PRISMO {

// Picks the queue with the fewest users, the lowest index winning a tie: with 2, 1 and 1 users it
// takes index 1. The family must have at least one queue. The command queue keeps a pointer into
// queues, so that list must not be reallocated while anyone is registered.
void VulkanQueueFamily::add(VulkanCommandQueue* commandQueue) {
    size_t best = 0;
    for (size_t i = 1; i < queues.size(); i++) {
        if (queues[i].virtualQueues.size() < queues[best].virtualQueues.size()) best = i;
    }
    VulkanQueue& queue = queues[best];
    // Created for the first user and then shared by all command queues placed here; it stays when
    // they leave.
    if (!queue.mutex) queue.mutex = std::make_unique<std::mutex>();
    commandQueue->queue = &queue;
    commandQueue->queueIndex = uint32_t(best);
    queue.virtualQueues.insert(commandQueue);
}

void VulkanQueueFamily::remove(VulkanCommandQueue* commandQueue) {
    if (commandQueue->queueIndex < queues.size()) queues[commandQueue->queueIndex].virtualQueues.erase(commandQueue);
}

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type) : device(device) {
    familyIndex = device->familyIndexFor(type);
    device->queueFamilies[familyIndex].add(this);
}

VulkanCommandQueue::~VulkanCommandQueue() { device->queueFamilies[familyIndex].remove(this); }

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList(RenderCommandListType type) {
    return VulkanCommandList::create(device, type);
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(RenderWindow window, uint32_t textureCount,
                                                                     RenderFormat format) {
    return VulkanSwapChain::create(this, window, textureCount, format);
}

void VulkanCommandQueue::executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                                             RenderCommandFence* signalFence) {
    // Kept per thread so that repeated submissions reuse the capacity and concurrent callers do
    // not share lists. The contents survive between calls, hence the clearing below.
    thread_local std::vector<VkSemaphore> waits;
    thread_local std::vector<VkPipelineStageFlags> waitStages;
    thread_local std::vector<VkSemaphore> signals;
    thread_local std::vector<VkCommandBuffer> commandBuffers;
    waits.clear();
    waitStages.clear();
    signals.clear();
    commandBuffers.clear();
    // Depends on what the queue family can do; the same mask is used for every wait semaphore.
    const VkPipelineStageFlags waitStage = semaphoreWaitStage(device->queueFamilies[familyIndex].flags);
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        waitStages.push_back(waitStage);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        commandBuffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->vk);
    }
    VkSubmitInfo submitInfo{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submitInfo.waitSemaphoreCount = uint32_t(waits.size());
    submitInfo.pWaitSemaphores = waits.empty() ? nullptr : waits.data();
    submitInfo.pWaitDstStageMask = waits.empty() ? nullptr : waitStages.data();
    submitInfo.commandBufferCount = uint32_t(commandBuffers.size());
    submitInfo.pCommandBuffers = commandBuffers.empty() ? nullptr : commandBuffers.data();
    submitInfo.signalSemaphoreCount = uint32_t(signals.size());
    submitInfo.pSignalSemaphores = signals.empty() ? nullptr : signals.data();
    const VkFence fence = signalFence != nullptr ? static_cast<VulkanCommandFence*>(signalFence)->vk : VK_NULL_HANDLE;
    VkResult result;
    {
        // Vulkan forbids concurrent submissions to one queue. The lock covers only this call,
        // since the lists above belong to the thread.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        result = vkQueueSubmit(queue->vk, 1, &submitInfo, fence);
    }
    // Nothing is returned to the caller, so a lost device is passed on through this flag.
    if (!vulkanSucceeded("vkQueueSubmit", result) && result == VK_ERROR_DEVICE_LOST) device->deviceLost = true;
}

// Blocks for at most the device's configured timeout and returns true only if the fence was
// signalled.
bool VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* vulkanFence = static_cast<VulkanCommandFence*>(fence);
    const VkResult result = vkWaitForFences(device->vk, 1, &vulkanFence->vk, VK_TRUE, device->fenceTimeoutNanoseconds);
    if (result == VK_SUCCESS) {
        // Reset only after success, which readies the fence for the next submission. After a
        // timeout the GPU may still be using it, so it is left alone.
        vkResetFences(device->vk, 1, &vulkanFence->vk);
        return true;
    }
    if (result == VK_TIMEOUT) {
        platform::log::print(platform::log::Area::Renderer, "The GPU did not finish its work in time.");
    } else {
        reportVulkanFailure("vkWaitForFences", result);
        if (result == VK_ERROR_DEVICE_LOST) {
            device->deviceLost = true;
            platform::log::print(platform::log::Area::Renderer, "The graphics device was lost.");
        }
    }
    return false;
}

}  // namespace PRISMO
