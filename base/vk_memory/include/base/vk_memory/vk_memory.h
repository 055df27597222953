#pragma once
// Device memory for Vulkan buffers and images: memory-type choice by intended host access, dedicated
// allocations on request, sub-allocation of small resources from larger blocks, custom pools, mapping with
// flush/invalidate on memory that is not host-coherent, and per-heap budget queries.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vkmem {

// Entry points the allocator calls; the caller fills them from its loader.
struct Functions {
    PFN_vkGetPhysicalDeviceProperties vkGetPhysicalDeviceProperties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties vkGetPhysicalDeviceMemoryProperties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties2 vkGetPhysicalDeviceMemoryProperties2 = nullptr;  // optional
    PFN_vkAllocateMemory vkAllocateMemory = nullptr;
    PFN_vkFreeMemory vkFreeMemory = nullptr;
    PFN_vkMapMemory vkMapMemory = nullptr;
    PFN_vkUnmapMemory vkUnmapMemory = nullptr;
    PFN_vkFlushMappedMemoryRanges vkFlushMappedMemoryRanges = nullptr;
    PFN_vkInvalidateMappedMemoryRanges vkInvalidateMappedMemoryRanges = nullptr;
    PFN_vkBindBufferMemory vkBindBufferMemory = nullptr;
    PFN_vkBindImageMemory vkBindImageMemory = nullptr;
    PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements = nullptr;
    PFN_vkGetImageMemoryRequirements vkGetImageMemoryRequirements = nullptr;
    PFN_vkCreateBuffer vkCreateBuffer = nullptr;
    PFN_vkDestroyBuffer vkDestroyBuffer = nullptr;
    PFN_vkCreateImage vkCreateImage = nullptr;
    PFN_vkDestroyImage vkDestroyImage = nullptr;
};

enum AllocationFlags : uint32_t {
    ALLOCATION_DEDICATED = 0x1,              // memory of its own instead of a place in a block
    ALLOCATION_HOST_SEQUENTIAL_WRITE = 0x2,  // the host writes it front to back (upload)
    ALLOCATION_HOST_RANDOM = 0x4,            // the host reads it (readback)
    ALLOCATION_DEVICE_ADDRESS = 0x8,         // memory is allocated with the device-address flag
};

class Pool;

struct AllocationCreateInfo {
    uint32_t flags = 0;
    bool preferDeviceLocal = false;
    Pool* pool = nullptr;  // memory comes from this pool's blocks
};

struct AllocatorCreateInfo {
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    Functions functions;
    VkDeviceSize preferredBlockSize = 64ull << 20;
    bool memoryBudgetExtension = false;  // VK_EXT_memory_budget is enabled
    bool bufferDeviceAddress = false;    // blocks carry the device-address allocation flag
    // Tests may describe memory that the machine does not have; null reads the physical device.
    const VkPhysicalDeviceMemoryProperties* memoryPropertiesOverride = nullptr;
    VkDeviceSize nonCoherentAtomSizeOverride = 0;
};

struct PoolCreateInfo {
    uint32_t memoryTypeIndex = 0;
    bool linearAlgorithm = false;
    VkDeviceSize blockSize = 0;  // 0: the allocator's preferred block size
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;  // 0: no limit
};

struct Budget {
    VkDeviceSize blockBytes = 0;       // bytes of device memory this allocator holds in the heap
    VkDeviceSize allocationBytes = 0;  // bytes handed out of them
    VkDeviceSize usage = 0;            // what the whole process uses, as the driver reports it (or an estimate)
    VkDeviceSize budget = 0;           // what it may use
};

struct Block;

struct Allocation {
    Block* block = nullptr;  // null for dedicated allocations
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    uint32_t memoryTypeIndex = 0;
    void* dedicatedMapped = nullptr;
    uint32_t mapCount = 0;
};

class Allocator {
public:
    static VkResult create(const AllocatorCreateInfo& info, std::unique_ptr<Allocator>* out);
    ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // The first memory type allowed by typeBits that fits the request, best match first.
    VkResult findMemoryTypeIndex(uint32_t typeBits, const AllocationCreateInfo& info, uint32_t* out) const;

    VkResult createBuffer(const VkBufferCreateInfo& bufferInfo, const AllocationCreateInfo& info,
                          VkDeviceSize minAlignment, VkBuffer* buffer, Allocation** allocation);
    void destroyBuffer(VkBuffer buffer, Allocation* allocation);
    VkResult createImage(const VkImageCreateInfo& imageInfo, const AllocationCreateInfo& info, VkImage* image,
                         Allocation** allocation);
    void destroyImage(VkImage image, Allocation* allocation);

    // Raw allocation and release for a given requirement (buffers and images use these).
    VkResult allocate(const VkMemoryRequirements& requirements, const AllocationCreateInfo& info, bool linearResource,
                      Allocation** allocation);
    void free(Allocation* allocation);

    VkResult createPool(const PoolCreateInfo& info, Pool** pool);
    void destroyPool(Pool* pool);

    // Maps the allocation; on memory that is not host-coherent, [readOffset, readOffset + readSize) is
    // invalidated first (VK_WHOLE_SIZE: all of it) so the host sees what the device wrote.
    VkResult map(Allocation* allocation, void** data, VkDeviceSize readOffset = 0,
                 VkDeviceSize readSize = VK_WHOLE_SIZE);
    // Unmaps; on memory that is not host-coherent the written range is flushed so the device sees it.
    void unmap(Allocation* allocation, VkDeviceSize writtenOffset = 0, VkDeviceSize writtenSize = VK_WHOLE_SIZE);
    VkResult flush(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size);
    VkResult invalidate(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size);
    bool isHostCoherent(const Allocation* allocation) const;

    std::vector<Budget> getBudget() const;
    const VkPhysicalDeviceMemoryProperties& memoryProperties() const { return memoryProperties_; }

private:
    Allocator() = default;
    VkResult allocateFromBlocks(std::vector<std::unique_ptr<Block>>& blocks, uint32_t memoryTypeIndex,
                                VkDeviceSize blockSize, uint32_t maxBlocks, bool linear,
                                const VkMemoryRequirements& requirements, bool linearResource, Allocation** allocation);
    VkResult allocateMemory(uint32_t memoryTypeIndex, VkDeviceSize size, VkDeviceMemory* memory);
    void freeMemory(uint32_t memoryTypeIndex, VkDeviceSize size, VkDeviceMemory memory);
    // The caller holds mutex_: the memory object may not be in use by another thread meanwhile.
    VkResult syncRange(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size, bool flush);

    VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    Functions fn_;
    VkPhysicalDeviceMemoryProperties memoryProperties_{};
    VkDeviceSize nonCoherentAtomSize_ = 1;
    VkDeviceSize bufferImageGranularity_ = 1;
    VkDeviceSize preferredBlockSize_ = 0;
    bool memoryBudget_ = false;
    bool deviceAddress_ = false;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Block>> defaultBlocks_[VK_MAX_MEMORY_TYPES];
    std::vector<std::unique_ptr<Pool>> pools_;
    VkDeviceSize heapBlockBytes_[VK_MAX_MEMORY_HEAPS] = {};
    VkDeviceSize heapAllocationBytes_[VK_MAX_MEMORY_HEAPS] = {};
};

// Pure choice used by findMemoryTypeIndex; exposed for tests over fabricated memory tables.
int chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                     const AllocationCreateInfo& info);

}  // namespace vkmem
