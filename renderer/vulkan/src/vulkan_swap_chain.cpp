/*
 * Manages an SDL window's Vulkan surface and the swap chain presented to it. create() makes the
 * surface and picks alpha mode, image count and format, but no images exist until resize() has
 * succeeded. A frame then runs through acquireTexture(), rendering, present() and, where
 * supported, wait(). An out-of-date chain or a vsync change is only recorded, in outOfDate or
 * requiredPresentMode; needsResize() reports it and the next resize() rebuilds the chain.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include "base/platform/log.h"
#include "vulkan_backend.h"

namespace PRISMO {

// Lists the instance extensions SDL needs for presenting. The list is empty if SDL video is not
// running, no Vulkan library loads or the query fails, so callers can treat an empty result as
// having no window support.
std::vector<const char*> windowInstanceExtensions() {
    std::vector<const char*> names;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return names;
    // Without a window SDL asks the video driver directly, through a null entry for drivers without Vulkan (the
    // dummy driver); loading the library first is how SDL tells whether the driver has any.
    if (SDL_Vulkan_LoadLibrary(nullptr) != 0) return names;
    // SDL is asked twice, first for the number of names and then for the names. If the second call
    // fails, count drops to 0, so the list does not come back filled with null pointers.
    unsigned count = 0;
    if (SDL_Vulkan_GetInstanceExtensions(nullptr, &count, nullptr)) {
        names.resize(count);
        if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &count, names.data())) count = 0;
        names.resize(count);
    }
    // Balances the load above; SDL counts loads and unloads of the library.
    SDL_Vulkan_UnloadLibrary();
    return names;
}

// The surface comes first because the capability and format queries need it. The chain enters the
// queue's swapChains set only when every step has succeeded, and the destructor takes it out
// again.
std::unique_ptr<VulkanSwapChain> VulkanSwapChain::create(VulkanCommandQueue* commandQueue, RenderWindow renderWindow,
                                                         uint32_t textureCount, RenderFormat format) {
    // The surface belongs to the chain from its first step, so a refusal later releases it again.
    std::unique_ptr<VulkanSwapChain> swapChain(new VulkanSwapChain(commandQueue, renderWindow, format));
    if (!swapChain->createSurface() || !swapChain->chooseAlphaModeAndImageCount(textureCount) ||
        !swapChain->chooseSurfaceFormat()) {
        return nullptr;
    }
    commandQueue->swapChains.insert(swapChain.get());
    return swapChain;
}

// Creates the window surface and confirms that this queue's family can present to it. Support
// depends on the pairing of family and surface, so it cannot be checked before the surface exists.
// When a later check fails, the surface is left for the destructor to release.
bool VulkanSwapChain::createSurface() {
    VulkanDevice* device = commandQueue->device;
    VkInstance instance = device->renderInterface->instance;
    if (renderWindow == nullptr || !SDL_Vulkan_CreateSurface(renderWindow, instance, &surface)) {
        platform::log::print(platform::log::Area::Untagged, "SDL_Vulkan_CreateSurface failed: %s",
                             renderWindow ? SDL_GetError() : "no window");
        surface = VK_NULL_HANDLE;
        return false;
    }
    VkBool32 supported = VK_FALSE;
    const VkResult result =
        vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface, &supported);
    if (!vulkanSucceeded("vkGetPhysicalDeviceSurfaceSupportKHR", result)) return false;
    if (!supported) {
        platform::log::print(platform::log::Area::Untagged, "Command queue does not support present.");
        return false;
    }
    return true;
}

bool VulkanSwapChain::chooseAlphaModeAndImageCount(uint32_t requestedCount) {
    VkSurfaceCapabilitiesKHR surfaceCapabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(commandQueue->device->physicalDevice, surface, &surfaceCapabilities);
    // Opaque is preferred because the desktop then ignores the alpha in the image. Inherit leaves
    // the blending to the window system and is only the second choice.
    if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (surfaceCapabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        platform::log::print(platform::log::Area::Untagged, "No known supported alpha compositing mode");
        return false;
    }
    textureCount =
        clampSwapChainImageCount(requestedCount, surfaceCapabilities.minImageCount, surfaceCapabilities.maxImageCount);
    return true;
}

// Takes the first surface format that equals the requested one, along with the colour space listed
// beside it, and fails if there is none. It also records whether immediate presentation exists,
// which setVsyncEnabled() needs to know.
bool VulkanSwapChain::chooseSurfaceFormat() {
    VkPhysicalDevice physicalDevice = commandQueue->device->physicalDevice;
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> surfaceFormats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, surfaceFormats.data());
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> presentModes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &modeCount, presentModes.data());
    for (VkPresentModeKHR mode : presentModes) {
        if (mode == VK_PRESENT_MODE_IMMEDIATE_KHR) immediatePresentModeSupported = true;
    }
    const VkFormat wanted = toVk(format);
    for (const VkSurfaceFormatKHR& surfaceFormat : surfaceFormats) {
        if (surfaceFormat.format == wanted) {
            pickedSurfaceFormat = surfaceFormat;
            // Vulkan guarantees FIFO on surfaces that can present, so the chain starts with vsync
            // on and needs no search for the mode.
            requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
            createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
            return true;
        }
    }
    platform::log::print(platform::log::Area::Untagged, "No compatible surface formats were found.");
    return false;
}

// The order follows the dependencies: views refer to the chain's images, the chain refers to the
// surface, and the surface belongs to the instance. The textures can be cleared last because they
// do not own their images and their views are already null.
VulkanSwapChain::~VulkanSwapChain() {
    releaseImageViews();
    releaseSwapChain();
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(commandQueue->device->renderInterface->instance, surface, nullptr);
    }
    commandQueue->swapChains.erase(this);
    textures.clear();
}

// Reports the drawable area in pixels, which can exceed the window size on high-density displays.
// Without a window, or with one that shows nothing, both values are 0.
void VulkanSwapChain::getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const {
    int w = 0, h = 0;
    if (renderWindow != nullptr) {
        // A minimised or hidden window reports its last size; it has nothing to draw into.
        if (SDL_GetWindowFlags(renderWindow) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) {
            windowWidth = windowHeight = 0;
            return;
        }
        SDL_Vulkan_GetDrawableSize(renderWindow, &w, &h);
    }
    windowWidth = uint32_t(std::max(w, 0));
    windowHeight = uint32_t(std::max(h, 0));
}

void VulkanSwapChain::releaseImageViews() {
    for (auto& texture : textures) texture->releaseImageView();
}

void VulkanSwapChain::releaseSwapChain() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(commandQueue->device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

// Rebuilds the chain for the current window size. Nothing here waits for the GPU, so the caller
// must make sure the old images are no longer in use. Texture pointers obtained from getTexture()
// before the call must not be used after it.
bool VulkanSwapChain::resize() {
    getWindowSize(width, height);
    // The zero size has already been stored, so isEmpty() now returns true, and once the window is
    // restored its size differs from the stored one and needsResize() asks for another attempt.
    if (width == 0 || height == 0) return false;
    releaseImageViews();
    fitExtentToSurface();
    return recreateChain() && wrapImages();
}

void VulkanSwapChain::fitExtentToSurface() {
    VkSurfaceCapabilitiesKHR surfaceCapabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(commandQueue->device->physicalDevice, surface, &surfaceCapabilities);
    // The surface may fix its extent; the chain must then match it.
    if (surfaceCapabilities.currentExtent.width != UINT32_MAX) {
        width = std::clamp(width, surfaceCapabilities.minImageExtent.width, surfaceCapabilities.maxImageExtent.width);
        height =
            std::clamp(height, surfaceCapabilities.minImageExtent.height, surfaceCapabilities.maxImageExtent.height);
    }
}

// Creates a chain from the choices made earlier and swaps it in. If creation fails, vk and
// createdPresentMode keep their former values.
bool VulkanSwapChain::recreateChain() {
    createInfo = VkSwapchainCreateInfoKHR{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    createInfo.surface = surface;
    createInfo.minImageCount = textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    // Images can be rendered to and can also be the target of copies.
    createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Handing over the old chain lets the driver reuse its resources; on the first call it is
    // null, which Vulkan accepts. The old handle must stay valid during the creation call, so it
    // is destroyed only afterwards.
    createInfo.oldSwapchain = vk;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(commandQueue->device->vk, &createInfo, nullptr, &created);
    if (!vulkanSucceeded("vkCreateSwapchainKHR", result)) return false;
    createdPresentMode = requiredPresentMode;
    releaseSwapChain();
    vk = created;
    outOfDate = false;
    return true;
}

// Fetches the new chain's images and wraps each one in a texture that does not own it. On failure
// the chain is released, so isEmpty() returns true and needsResize() asks for a rebuild.
bool VulkanSwapChain::wrapImages() {
    VulkanDevice* device = commandQueue->device;
    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    // The driver may create more images than the minimum requested. With 3 requested and 4
    // returned, textureCount becomes 4; fewer than requested is treated as an error.
    if (imageCount < textureCount) {
        releaseSwapChain();
        platform::log::print(platform::log::Area::Untagged, "Image count differs from the texture count.");
        return false;
    }
    textureCount = imageCount;
    std::vector<VkImage> images(imageCount);
    const VkResult result = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (result != VK_SUCCESS) {
        releaseSwapChain();
        reportVulkanFailure("vkGetSwapchainImagesKHR", result);
        return false;
    }
    textures.resize(imageCount);
    for (uint32_t i = 0; i < imageCount; i++) {
        RenderTextureDesc desc =
            RenderTextureDesc::Texture2D(width, height, 1, format, RenderTextureFlag::RENDER_TARGET);
        // Assigning replaces the wrapper from the previous chain. Its view was released in
        // resize() and it never owned its image, so dropping it after that chain's destruction
        // touches no dead handle.
        textures[i] = VulkanTexture::wrapSwapChainImage(device, images[i], desc, pickedSurfaceFormat.format);
    }
    return true;
}

// Tells the caller whether resize() is due: no chain yet, a chain reported as out of date, a
// changed window size, or a present mode other than the one the chain was created with.
bool VulkanSwapChain::needsResize() const {
    uint32_t windowWidth = 0, windowHeight = 0;
    getWindowSize(windowWidth, windowHeight);
    // Nothing can be rebuilt while the window has no area.
    if (windowWidth == 0 || windowHeight == 0) return false;
    if (vk == VK_NULL_HANDLE || outOfDate) return true;
    return windowWidth != width || windowHeight != height || requiredPresentMode != createdPresentMode;
}

// Only records the wish, since the present mode is fixed when a chain is created. If the surface
// has no immediate mode the call does nothing and vsync stays on.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    if (!immediatePresentModeSupported) return;
    requiredPresentMode = vsyncEnabled ? VK_PRESENT_MODE_FIFO_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

// Answers for the existing chain, so after setVsyncEnabled() the result changes only once resize()
// has succeeded.
bool VulkanSwapChain::isVsyncEnabled() const { return createdPresentMode == VK_PRESENT_MODE_FIFO_KHR; }

RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

// Asks for the next image and has signalSemaphore signalled when it is ready for rendering. A
// false result means there is no image to use, whether through a timeout or an error, so the frame
// must not be rendered or presented.
bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (vk == VK_NULL_HANDLE) return false;
    const VkSemaphore semaphore =
        signalSemaphore != nullptr ? static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk : VK_NULL_HANDLE;
    // A bounded wait: a presentation engine that never hands an image back must not hang the present thread.
    const VkResult result =
        vkAcquireNextImageKHR(commandQueue->device->vk, vk, commandQueue->device->acquireTimeoutNanoseconds, semaphore,
                              VK_NULL_HANDLE, textureIndex);
    // A suboptimal chain has still delivered an image and will signal the semaphore, so it counts
    // as success.
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) return true;
    if (result == VK_ERROR_OUT_OF_DATE_KHR) outOfDate = true;
    if (result == VK_ERROR_DEVICE_LOST) commandQueue->device->deviceLost = true;
    return false;
}

// Queues an image for display once the given semaphores are signalled. The result is false when
// there is no chain or when the queue rejects the image.
bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE) return false;
    // Each thread keeps its own list, whose capacity survives between calls, so presenting does
    // not normally allocate every frame.
    thread_local std::vector<VkSemaphore> waits;
    waits.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR presentInfo{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    presentInfo.waitSemaphoreCount = uint32_t(waits.size());
    presentInfo.pWaitSemaphores = waits.empty() ? nullptr : waits.data();
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &vk;
    presentInfo.pImageIndices = &textureIndex;
    // Declared outside the condition because presentInfo points to it until the present call
    // returns. The ids increase by one with each present and let wait() name an earlier frame.
    VkPresentIdKHR presentId{VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    if (commandQueue->device->capabilities.presentWait) {
        currentPresentId++;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &currentPresentId;
        presentInfo.pNext = &presentId;
    }
    VkResult result;
    {
        // Vulkan requires that a queue is used by one thread at a time, so presenting takes the
        // mutex stored with the queue.
        std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
        result = vkQueuePresentKHR(commandQueue->queue->vk, &presentInfo);
    }
    if (result == VK_ERROR_OUT_OF_DATE_KHR) outOfDate = true;
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

// Paces the caller by waiting for the present before the latest one: after id 5 it waits for id 4.
// With fewer than two presents there is no earlier one. The wait ends after 100 milliseconds at
// the latest, and its result is ignored, so a stalled display delays a frame but does not stop it.
void VulkanSwapChain::wait() {
    if (!commandQueue->device->capabilities.presentWait || currentPresentId < 2 || vk == VK_NULL_HANDLE) return;
    vkWaitForPresentKHR(commandQueue->device->vk, vk, currentPresentId - 1, 100000000);
}

bool VulkanSwapChain::isEmpty() const { return vk == VK_NULL_HANDLE || width == 0 || height == 0; }

// Returns the display's rate in whole hertz, or 0 if the timing extension, the chain or the query
// is unavailable.
uint32_t VulkanSwapChain::getRefreshRate() const {
    if (!commandQueue->device->capabilities.displayTiming || vk == VK_NULL_HANDLE) return 0;
    VkRefreshCycleDurationGOOGLE duration{};
    const VkResult result = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration);
    if (!vulkanSucceeded("vkGetRefreshCycleDurationGOOGLE", result)) return 0;
    return refreshRateFromDuration(duration.refreshDuration);
}

}  // namespace PRISMO
