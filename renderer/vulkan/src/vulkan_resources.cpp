/*
 * Creates and destroys the Vulkan objects behind buffers, textures, views, acceleration
 * structures, memory pools, fences and semaphores. The create functions refuse unusable
 * descriptions, fill a Vulkan create structure and return null if the Vulkan call fails; the
 * matching destructor gives the handle back. Buffer and texture memory comes from the device's
 * allocator, either directly or through a VulkanPool, which passes itself to the same create
 * functions. Objects keep plain pointers to their device or parent resource and use them on
 * destruction, so the device must outlive them all and a resource must outlive its views.
 */
#include <algorithm>

#include "base/platform/log.h"
#include "vulkan_backend.h"

namespace PRISMO {

namespace {

// Turns a heap type into allocator preferences. Buffers, textures and pools share it, so a pool's
// memory type is chosen by the same rules as a standalone allocation. Upload memory is requested
// for sequential host writes, readback memory for host access in any order. A value outside the
// three cases adds no preference; the buffer and pool creators reject values above READBACK before
// calling this.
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
    // A committed resource gets a memory block of its own instead of a share of a larger one.
    if (committed) info.flags |= vkmem::ALLOCATION_DEDICATED;
    if (pool != nullptr) info.pool = pool->vk;
    return info;
}

}  // namespace

// Checks the description, derives usage and alignment, then obtains the VkBuffer and its memory
// from one allocator call; the returned object owns both. A null pool means the allocation is not
// tied to a pool.
std::unique_ptr<VulkanBuffer> VulkanBuffer::create(VulkanDevice* device, VulkanPool* pool,
                                                   const RenderBufferDesc& desc) {
    if (uint32_t(desc.heapType) > uint32_t(RenderHeapType::READBACK)) {
        platform::log::print(platform::log::Area::Renderer, "Buffer with unknown heap type %u refused.",
                             unsigned(desc.heapType));
        return nullptr;
    }
    // Vulkan requires a buffer size greater than zero, so an empty request is stopped before the
    // call.
    if (desc.size == 0) {
        platform::log::print(platform::log::Area::Renderer, "Buffer of size 0 refused.");
        return nullptr;
    }
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = desc.size;
    bufferInfo.usage = toVkBufferUsage(desc.flags, desc.heapType);
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Zero means no demand beyond what the driver reports for the buffer. The flags can only raise
    // it, and because Vulkan alignments are powers of two the largest one satisfies the others as
    // well: a shader binding table with a base alignment of 64 that also stores acceleration
    // structures ends up with 256.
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
    VkBuffer buffer = VK_NULL_HANDLE;
    vkmem::Allocation* allocation = nullptr;
    const VkResult result =
        device->allocator->createBuffer(bufferInfo, allocationInfo, minAlignment, &buffer, &allocation);
    if (!vulkanSucceeded("vkCreateBuffer", result)) return nullptr;
    return std::unique_ptr<VulkanBuffer>(new VulkanBuffer(device, pool, desc, buffer, allocation));
}

VulkanBuffer::~VulkanBuffer() { device->allocator->destroyBuffer(vk, allocation); }

// Maps the buffer and returns null if the allocator fails. A null readRange covers the whole
// buffer, while a range from 256 to 1024 becomes offset 256 and size 768. The subresource argument
// has no effect, since a buffer has just one.
void* VulkanBuffer::map(uint32_t subresource, const RenderRange* readRange) {
    VkDeviceSize offset = 0;
    VkDeviceSize size = VK_WHOLE_SIZE;
    if (readRange != nullptr) {
        offset = readRange->begin;
        // An empty or reversed range becomes size 0. Without the comparison, a reversed range
        // would turn into a huge value in the unsigned VkDeviceSize.
        size = readRange->end > readRange->begin ? readRange->end - readRange->begin : 0;
    }
    void* data = nullptr;
    if (!vulkanSucceeded("vmaMapMemory", device->allocator->map(allocation, &data, offset, size))) return nullptr;
    return data;
}

// Counterpart of map(): the range now names the bytes the CPU wrote, and null stands for the whole
// buffer. A caller that wrote nothing can pass an empty range, which reaches the allocator as size
// 0.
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
    return VulkanBufferFormattedView::create(this, format);
}

// Resolves a buffer reference to a GPU address. An absent buffer gives 0 and its offset is
// ignored; otherwise the offset is added in bytes, so a buffer at 0x10000 with offset 0x200 gives
// 0x10200.
VkDeviceAddress addressOf(const RenderBufferReference& reference) {
    if (reference.ref == nullptr) return 0;
    return static_cast<const VulkanBuffer*>(reference.ref)->deviceAddress() + reference.offset;
}

// Vulkan permits this query only for buffers created with the device address usage bit.
// toVkBufferUsage() sets that bit for acceleration structure storage, build input, scratch and
// shader binding table buffers, so the buffer needs at least one of those flags.
VkDeviceAddress VulkanBuffer::deviceAddress() const {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = vk;
    return vkGetBufferDeviceAddress(device->vk, &info);
}

// Makes a typed view over the whole buffer, from offset 0 to the size in its description. The
// buffer must carry the FORMATTED flag, because that is what gives it the texel buffer usage
// Vulkan demands here.
std::unique_ptr<VulkanBufferFormattedView> VulkanBufferFormattedView::create(VulkanBuffer* buffer,
                                                                             RenderFormat format) {
    const VkFormat vkFormat = toVk(format);
    if (vkFormat == VK_FORMAT_UNDEFINED) {
        platform::log::print(platform::log::Area::Renderer, "Formatted view with unknown format %u refused.",
                             unsigned(format));
        return nullptr;
    }
    VkBufferViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    viewInfo.buffer = buffer->vk;
    viewInfo.format = vkFormat;
    viewInfo.offset = 0;
    viewInfo.range = buffer->desc.size;
    VkBufferView view = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateBufferView", vkCreateBufferView(buffer->device->vk, &viewInfo, nullptr, &view))) {
        return nullptr;
    }
    return std::unique_ptr<VulkanBufferFormattedView>(new VulkanBufferFormattedView(buffer, view));
}

// The device is reached through the buffer object, which therefore has to be alive still.
VulkanBufferFormattedView::~VulkanBufferFormattedView() { vkDestroyBufferView(buffer->device->vk, vk, nullptr); }

// Builds a single-layer image in device-preferred memory together with a default view of all its
// mip levels. Every check comes before the first allocation, so a refusal has nothing to undo.
std::unique_ptr<VulkanTexture> VulkanTexture::create(VulkanDevice* device, VulkanPool* pool,
                                                     const RenderTextureDesc& desc) {
    const auto imageType = toVkImageType(desc.dimension);
    const auto tiling = toVkTiling(desc.tiling);
    const VkFormat format = toVk(desc.format);
    // Holds the first reason that applies, or null when the description is usable. The optionals
    // for image type and tiling are dereferenced further down, which is valid only because empty
    // ones are turned away here.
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
        platform::log::print(platform::log::Area::Renderer, "Texture refused: %s.", refusal);
        return nullptr;
    }
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = *imageType;
    imageInfo.format = format;
    imageInfo.extent = {desc.width, desc.height, desc.depth};
    imageInfo.mipLevels = desc.mipLevels;
    imageInfo.arrayLayers = 1;
    // The cast works because each Vulkan sample count bit has the value of the count itself: 4
    // samples is VK_SAMPLE_COUNT_4_BIT, which equals 4. validSampleCount() has already run on the
    // number.
    imageInfo.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    imageInfo.tiling = *tiling;
    imageInfo.usage = toVkImageUsage(desc.flags);
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image starts without defined contents, so it needs a layout transition before its first
    // use.
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Vulkan wants this flag on depth images that are rendered with custom sample positions, and
    // it can be given only at creation.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        imageInfo.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    // A texture description's heap is not consulted: textures ask for DEFAULT memory, and only the
    // pool can direct them elsewhere.
    vkmem::AllocationCreateInfo allocationInfo = allocationFor(RenderHeapType::DEFAULT, desc.committed, pool);
    VkImage image = VK_NULL_HANDLE;
    vkmem::Allocation* allocation = nullptr;
    if (!vulkanSucceeded("vmaCreateImage",
                         device->allocator->createImage(imageInfo, allocationInfo, &image, &allocation))) {
        return nullptr;
    }
    // The texture owns the image from here on, so a failed view releases it again.
    std::unique_ptr<VulkanTexture> texture(new VulkanTexture(device, pool, desc, image, allocation, format, true));
    if (!vulkanSucceeded("vkCreateImageView", texture->createImageView())) return nullptr;
    return texture;
}

// Wraps an image that belongs to a swap chain. There is no allocation or pool, and ownership is
// false, so the destructor drops the view but leaves the image to the chain. If the view cannot be
// made, the failure is reported and the texture is returned with a null imageView.
std::unique_ptr<VulkanTexture> VulkanTexture::wrapSwapChainImage(VulkanDevice* device, VkImage image,
                                                                 const RenderTextureDesc& desc, VkFormat format) {
    std::unique_ptr<VulkanTexture> texture(new VulkanTexture(device, nullptr, desc, image, nullptr, format, false));
    vulkanSucceeded("vkCreateImageView", texture->createImageView());
    return texture;
}

// Stores the handles and works out the subresource range that createImageView() and later texture
// views read, so it has to be complete before either runs.
VulkanTexture::VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc, VkImage image,
                             vkmem::Allocation* allocation, VkFormat format, bool ownership)
    : vk(image),
      imageFormat(format),
      device(device),
      pool(pool),
      allocation(allocation),
      ownership(ownership),
      desc(desc) {
    // Depth targets are viewed through the depth aspect alone; the format table contains no format
    // with a stencil part.
    imageSubresourceRange.aspectMask =
        (desc.flags & RenderTextureFlag::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    imageSubresourceRange.layerCount = 1;
}

// The view goes first because it refers to the image. Only images made by create() are handed back
// to the allocator.
VulkanTexture::~VulkanTexture() {
    releaseImageView();
    if (ownership) device->allocator->destroyImage(vk, allocation);
}

// Creates the default view with the image's own format and unchanged channels. It overwrites
// imageView without destroying an earlier one, so releaseImageView() must come first if a view
// exists.
VkResult VulkanTexture::createImageView() {
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = vk;
    // The cast relies on the texture and view dimension enums sharing their numbering: in both
    // translation tables 1 is 1D, 2 is 2D and 3 is 3D.
    viewInfo.viewType =
        toVkImageViewType(RenderTextureViewDimension(uint32_t(desc.dimension))).value_or(VK_IMAGE_VIEW_TYPE_2D);
    viewInfo.format = imageFormat;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange = imageSubresourceRange;
    const VkResult result = vkCreateImageView(device->vk, &viewInfo, nullptr, &imageView);
    // A null handle is how releaseImageView() knows that there is nothing to destroy.
    if (result != VK_SUCCESS) imageView = VK_NULL_HANDLE;
    return result;
}

// Can be called repeatedly, because the handle is cleared after the first release. The swap chain
// depends on this: it drops the views before destroying the chain, and the texture destructor
// calls this again later.
void VulkanTexture::releaseImageView() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
        imageView = VK_NULL_HANDLE;
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return VulkanTextureView::create(this, viewDesc);
}

// Creates a view with its own format, mip range and channel mapping. Images are created without
// the mutable format flag, so Vulkan expects the view format to equal the image format. The caller
// must also keep mipSlice + mipLevels within the texture's mip count.
std::unique_ptr<VulkanTextureView> VulkanTextureView::create(VulkanTexture* texture,
                                                             const RenderTextureViewDesc& desc) {
    const auto viewType = toVkImageViewType(desc.dimension);
    const VkFormat format = toVk(desc.format);
    if (!viewType || format == VK_FORMAT_UNDEFINED || desc.mipLevels == 0) {
        platform::log::print(platform::log::Area::Renderer,
                             "Texture view refused: unknown dimension or format, or no mip levels.");
        return nullptr;
    }
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = texture->vk;
    viewInfo.viewType = *viewType;
    viewInfo.format = format;
    // A swizzle value that the table does not know becomes identity, so a default mapping leaves
    // the channels as they are.
    viewInfo.components = {toVk(desc.componentMapping.r), toVk(desc.componentMapping.g), toVk(desc.componentMapping.b),
                           toVk(desc.componentMapping.a)};
    // The aspect is taken from the texture, not from the view format, so a view of a depth target
    // keeps reading depth.
    viewInfo.subresourceRange.aspectMask = texture->imageSubresourceRange.aspectMask;
    // mipSlice is the first level and mipLevels the number of levels: 2 and 3 select levels 2, 3
    // and 4.
    viewInfo.subresourceRange.baseMipLevel = desc.mipSlice;
    viewInfo.subresourceRange.levelCount = desc.mipLevels;
    viewInfo.subresourceRange.baseArrayLayer = 0;
    viewInfo.subresourceRange.layerCount = 1;
    VkImageView view = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateImageView", vkCreateImageView(texture->device->vk, &viewInfo, nullptr, &view))) {
        return nullptr;
    }
    return std::unique_ptr<VulkanTextureView>(new VulkanTextureView(texture, view));
}

VulkanTextureView::~VulkanTextureView() { vkDestroyImageView(texture->device->vk, vk, nullptr); }

// Places an acceleration structure inside an existing buffer. That buffer needs the
// ACCELERATION_STRUCTURE flag, an offset that is a multiple of 256 and room for desc.size bytes
// after it. The new object keeps no reference to the buffer, so the caller must keep the buffer
// alive for as long as the structure is used.
std::unique_ptr<VulkanAccelerationStructure> VulkanAccelerationStructure::create(
    VulkanDevice* device, const RenderAccelerationStructureDesc& desc) {
    const auto vkType = toVk(desc.type);
    if (!vkType || desc.buffer.ref == nullptr) {
        platform::log::print(platform::log::Area::Renderer,
                             "Acceleration structure refused: unknown type or no buffer.");
        return nullptr;
    }
    VkAccelerationStructureCreateInfoKHR createInfo{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    createInfo.buffer = static_cast<const VulkanBuffer*>(desc.buffer.ref)->vk;
    createInfo.offset = desc.buffer.offset;
    createInfo.size = desc.size;
    createInfo.type = *vkType;
    VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
    const VkResult result = vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &structure);
    if (!vulkanSucceeded("vkCreateAccelerationStructureKHR", result)) return nullptr;
    return std::unique_ptr<VulkanAccelerationStructure>(new VulkanAccelerationStructure(device, desc.type, structure));
}

// Only the structure's handle is destroyed; the memory under it stays with the buffer.
VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
}

// Settles on one memory type for the heap and creates a pool of that type, so what is later placed
// in the pool shares its memory properties. The block counts are handed to the allocator
// unchanged.
std::unique_ptr<VulkanPool> VulkanPool::create(VulkanDevice* device, const RenderPoolDesc& desc) {
    if (uint32_t(desc.heapType) > uint32_t(RenderHeapType::READBACK)) {
        platform::log::print(platform::log::Area::Renderer, "Pool with unknown heap type %u refused.",
                             unsigned(desc.heapType));
        return nullptr;
    }
    // The request describes memory for the pool itself, so it is neither committed nor tied to
    // another pool.
    vkmem::AllocationCreateInfo request = allocationFor(desc.heapType, false, nullptr);
    uint32_t memoryTypeIndex = 0;
    // The mask ~0u accepts all memory types, as no particular resource is known yet to narrow the
    // choice; the heap preferences alone decide.
    VkResult result = device->allocator->findMemoryTypeIndex(~0u, request, &memoryTypeIndex);
    if (!vulkanSucceeded("vmaFindMemoryTypeIndex", result)) return nullptr;
    vkmem::PoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = memoryTypeIndex;
    poolInfo.linearAlgorithm = desc.useLinearAlgorithm;
    poolInfo.minBlockCount = desc.minBlockCount;
    poolInfo.maxBlockCount = desc.maxBlockCount;
    vkmem::Pool* pool = nullptr;
    if (!vulkanSucceeded("vmaCreatePool", device->allocator->createPool(poolInfo, &pool))) return nullptr;
    return std::unique_ptr<VulkanPool>(new VulkanPool(device, pool));
}

// Buffers and textures placed in the pool must be gone by now, since their memory lies in the
// pool's blocks.
VulkanPool::~VulkanPool() { device->allocator->destroyPool(vk); }

// Passing this as the pool is the only difference from a buffer created without one; checks and
// failure results are the same.
std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    return VulkanBuffer::create(device, this, desc);
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    return VulkanTexture::create(device, this, desc);
}

// With no flags set the fence starts unsignalled, so a wait blocks until some submission signals
// it.
std::unique_ptr<VulkanCommandFence> VulkanCommandFence::create(VulkanDevice* device) {
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateFence", vkCreateFence(device->vk, &fenceInfo, nullptr, &fence))) return nullptr;
    return std::unique_ptr<VulkanCommandFence>(new VulkanCommandFence(device, fence));
}

VulkanCommandFence::~VulkanCommandFence() { vkDestroyFence(device->vk, vk, nullptr); }

// Makes a binary semaphore, the kind that acquireTexture() signals and present() waits on.
std::unique_ptr<VulkanCommandSemaphore> VulkanCommandSemaphore::create(VulkanDevice* device) {
    VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateSemaphore", vkCreateSemaphore(device->vk, &semaphoreInfo, nullptr, &semaphore))) {
        return nullptr;
    }
    return std::unique_ptr<VulkanCommandSemaphore>(new VulkanCommandSemaphore(device, semaphore));
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() { vkDestroySemaphore(device->vk, vk, nullptr); }

}  // namespace PRISMO
