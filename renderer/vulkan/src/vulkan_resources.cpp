#include <algorithm>

#include "vulkan_backend.h"

namespace PRISMO {

namespace {

bool validSampleCount(uint32_t count) { return count >= 1 && count <= 64 && (count & (count - 1)) == 0; }

vkmem::AllocationCreateInfo allocationFor(RenderHeapType heapType, bool committed, VulkanPool* pool) {
    vkmem::AllocationCreateInfo info;
    switch (heapType) {
        case RenderHeapType::DEFAULT:
            info.preferDeviceLocal = true;
            break;
        case RenderHeapType::UPLOAD:
            info.flags |= vkmem::ALLOCATION_HOST_SEQUENTIAL_WRITE;
            break;
        case RenderHeapType::READBACK:
            info.flags |= vkmem::ALLOCATION_HOST_RANDOM;
            break;
        default:
            break;
    }
    if (committed) info.flags |= vkmem::ALLOCATION_DEDICATED;
    if (pool != nullptr) info.pool = pool->vk;
    return info;
}

}  // namespace

VulkanBuffer::VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc)
    : device(device), pool(pool), desc(desc) {
    if (uint32_t(desc.heapType) > uint32_t(RenderHeapType::READBACK)) {
        fprintf(stderr, "[renderer] Buffer with unknown heap type %u refused.\n", unsigned(desc.heapType));
        return;
    }
    if (desc.size == 0) {
        fprintf(stderr, "[renderer] Buffer of size 0 refused.\n");
        return;
    }
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = desc.size;
    bufferInfo.usage = toVkBufferUsage(desc.flags, desc.heapType);
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkDeviceSize minAlignment = 0;
    if ((desc.flags & RenderBufferFlag::SHADER_BINDING_TABLE) &&
        device->rtPipelineProperties.shaderGroupBaseAlignment > 0) {
        minAlignment = device->rtPipelineProperties.shaderGroupBaseAlignment;
    }
    // Acceleration structures sit at 256-byte offsets, and builds read scratch memory at the device's alignment.
    if (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE) minAlignment = std::max<VkDeviceSize>(minAlignment, 256);
    if (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) {
        minAlignment =
            std::max<VkDeviceSize>(minAlignment, device->asProperties.minAccelerationStructureScratchOffsetAlignment);
    }
    vkmem::AllocationCreateInfo allocationInfo = allocationFor(desc.heapType, desc.committed, pool);
    const VkResult result = device->allocator->createBuffer(bufferInfo, allocationInfo, minAlignment, &vk, &allocation);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateBuffer", result);
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
    }
}

VulkanBuffer::~VulkanBuffer() {
    if (vk != VK_NULL_HANDLE) device->allocator->destroyBuffer(vk, allocation);
}

void* VulkanBuffer::map(uint32_t subresource, const RenderRange* readRange) {
    VkDeviceSize offset = 0;
    VkDeviceSize size = VK_WHOLE_SIZE;
    if (readRange != nullptr) {
        offset = readRange->begin;
        size = readRange->end > readRange->begin ? readRange->end - readRange->begin : 0;
    }
    void* data = nullptr;
    const VkResult result = device->allocator->map(allocation, &data, offset, size);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaMapMemory", result);
        return nullptr;
    }
    return data;
}

void VulkanBuffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    VkDeviceSize offset = 0;
    VkDeviceSize size = VK_WHOLE_SIZE;
    if (writtenRange != nullptr) {
        offset = writtenRange->begin;
        size = writtenRange->end > writtenRange->begin ? writtenRange->end - writtenRange->begin : 0;
    }
    device->allocator->unmap(allocation, offset, size);
}

std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    auto view = std::make_unique<VulkanBufferFormattedView>(this, format);
    if (view->vk == VK_NULL_HANDLE) return nullptr;
    return view;
}

VkDeviceAddress VulkanBuffer::deviceAddress() const {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format) : buffer(buffer) {
    const VkFormat vkFormat = toVk(format);
    if (vkFormat == VK_FORMAT_UNDEFINED) {
        fprintf(stderr, "[renderer] Formatted view with unknown format %u refused.\n", unsigned(format));
        return;
    }
    VkBufferViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    viewInfo.buffer = buffer->vk;
    viewInfo.format = vkFormat;
    viewInfo.offset = 0;
    viewInfo.range = buffer->desc.size;
    const VkResult result = vkCreateBufferView(buffer->device->vk, &viewInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateBufferView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (vk != VK_NULL_HANDLE) vkDestroyBufferView(buffer->device->vk, vk, nullptr);
}

VulkanTexture::VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), ownership(true), desc(desc) {
    const auto imageType = toVkImageType(desc.dimension);
    const auto tiling = toVkTiling(desc.tiling);
    const VkFormat format = toVk(desc.format);
    const char* refusal = nullptr;
    if (!imageType)
        refusal = "unknown dimension";
    else if (!tiling)
        refusal = "unknown tiling";
    else if (format == VK_FORMAT_UNDEFINED)
        refusal = "unknown format";
    else if (!validSampleCount(desc.multisampling.sampleCount))
        refusal = "invalid sample count";
    else if (desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.mipLevels == 0)
        refusal = "empty extent";
    if (refusal != nullptr) {
        fprintf(stderr, "[renderer] Texture refused: %s.\n", refusal);
        return;
    }
    imageFormat = format;
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = *imageType;
    imageInfo.format = format;
    imageInfo.extent = {desc.width, desc.height, desc.depth};
    imageInfo.mipLevels = desc.mipLevels;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    imageInfo.tiling = *tiling;
    imageInfo.usage = toVkImageUsage(desc.flags);
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        imageInfo.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    vkmem::AllocationCreateInfo allocationInfo = allocationFor(RenderHeapType::DEFAULT, desc.committed, pool);
    VkResult result = device->allocator->createImage(imageInfo, allocationInfo, &vk, &allocation);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreateImage", result);
        vk = VK_NULL_HANDLE;
        allocation = nullptr;
        return;
    }
    fillSubresourceRange();
    result = createImageView(imageFormat);
    if (result != VK_SUCCESS) reportVulkanFailure("vkCreateImageView", result);
}

VulkanTexture::VulkanTexture(VulkanDevice* device, VkImage image) : vk(image), device(device), ownership(false) {}

VulkanTexture::~VulkanTexture() {
    releaseImageView();
    if (ownership && vk != VK_NULL_HANDLE) device->allocator->destroyImage(vk, allocation);
}

void VulkanTexture::fillSubresourceRange() {
    imageSubresourceRange.aspectMask =
        (desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    imageSubresourceRange.layerCount = 1;
}

VkResult VulkanTexture::createImageView(VkFormat format) {
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = vk;
    viewInfo.viewType =
        toVkImageViewType(RenderTextureViewDimension(uint32_t(desc.dimension))).value_or(VK_IMAGE_VIEW_TYPE_2D);
    viewInfo.format = format;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = imageSubresourceRange;
    const VkResult result = vkCreateImageView(device->vk, &viewInfo, nullptr, &imageView);
    if (result != VK_SUCCESS) imageView = VK_NULL_HANDLE;
    return result;
}

void VulkanTexture::releaseImageView() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
        imageView = VK_NULL_HANDLE;
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    auto view = std::make_unique<VulkanTextureView>(this, viewDesc);
    if (view->vk == VK_NULL_HANDLE) return nullptr;
    return view;
}

VulkanTextureView::VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc) : texture(texture) {
    const auto viewType = toVkImageViewType(desc.dimension);
    const VkFormat format = toVk(desc.format);
    if (!viewType || format == VK_FORMAT_UNDEFINED || desc.mipLevels == 0) {
        fprintf(stderr, "[renderer] Texture view refused: unknown dimension or format, or no mip levels.\n");
        return;
    }
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = texture->vk;
    viewInfo.viewType = *viewType;
    viewInfo.format = format;
    viewInfo.components = {toVk(desc.componentMapping.r), toVk(desc.componentMapping.g), toVk(desc.componentMapping.b),
                           toVk(desc.componentMapping.a)};
    viewInfo.subresourceRange.aspectMask = texture->imageSubresourceRange.aspectMask;
    viewInfo.subresourceRange.baseMipLevel = desc.mipSlice;
    viewInfo.subresourceRange.levelCount = desc.mipLevels;
    viewInfo.subresourceRange.baseArrayLayer = 0;
    viewInfo.subresourceRange.layerCount = 1;
    const VkResult result = vkCreateImageView(texture->device->vk, &viewInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateImageView", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) vkDestroyImageView(texture->device->vk, vk, nullptr);
}

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* device,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(device), type(desc.type) {
    const auto vkType = toVk(desc.type);
    if (!vkType || desc.buffer.ref == nullptr) {
        fprintf(stderr, "[renderer] Acceleration structure refused: unknown type or no buffer.\n");
        return;
    }
    VkAccelerationStructureCreateInfoKHR createInfo{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    createInfo.buffer = static_cast<const VulkanBuffer*>(desc.buffer.ref)->vk;
    createInfo.offset = desc.buffer.offset;
    createInfo.size = desc.size;
    createInfo.type = *vkType;
    const VkResult result = vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateAccelerationStructureKHR", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
}

VulkanPool::VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc) : device(device) {
    if (uint32_t(desc.heapType) > uint32_t(RenderHeapType::READBACK)) {
        fprintf(stderr, "[renderer] Pool with unknown heap type %u refused.\n", unsigned(desc.heapType));
        return;
    }
    vkmem::AllocationCreateInfo request = allocationFor(desc.heapType, false, nullptr);
    uint32_t memoryTypeIndex = 0;
    VkResult result = device->allocator->findMemoryTypeIndex(~0u, request, &memoryTypeIndex);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaFindMemoryTypeIndex", result);
        return;
    }
    vkmem::PoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = memoryTypeIndex;
    poolInfo.linearAlgorithm = desc.useLinearAlgorithm;
    poolInfo.minBlockCount = desc.minBlockCount;
    poolInfo.maxBlockCount = desc.maxBlockCount;
    result = device->allocator->createPool(poolInfo, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vmaCreatePool", result);
        vk = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    if (vk != nullptr) device->allocator->destroyPool(vk);
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    auto buffer = std::make_unique<VulkanBuffer>(device, this, desc);
    if (!buffer->isValid()) return nullptr;
    return buffer;
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<VulkanTexture>(device, this, desc);
    if (!texture->isValid()) return nullptr;
    return texture;
}

VulkanCommandFence::VulkanCommandFence(VulkanDevice* device) : device(device) {
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    const VkResult result = vkCreateFence(device->vk, &fenceInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateFence", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) vkDestroyFence(device->vk, vk, nullptr);
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* device) : device(device) {
    VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    const VkResult result = vkCreateSemaphore(device->vk, &semaphoreInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateSemaphore", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) vkDestroySemaphore(device->vk, vk, nullptr);
}

}  // namespace PRISMO
