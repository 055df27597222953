/*
 * Supplies Vulkan device memory for buffers and images, cutting small requests out of shared
 * blocks and giving large or dedicated ones a memory object of their own. createBuffer and
 * createImage query the driver for requirements, pass them to allocate, which picks a memory type
 * and then a place, and finally bind the result. Driver memory is taken and returned through
 * allocateMemory and freeMemory, which keeps the per-heap byte counts in step. One non-recursive
 * mutex guards block lists, map counts and counters; helpers such as allocateFromBlocks and
 * syncRange expect the caller to hold it already.
 */
#include "base/vk_memory/vk_memory.h"

#include <algorithm>

namespace vkmem {

// A span of bytes inside one block, measured from the start of its memory object. Padding added
// for alignment is not part of the span, so it shows up as a gap.
struct Range {
    VkDeviceSize offset;
    VkDeviceSize size;
};

// One driver memory object shared by several allocations. Allocations keep a raw pointer to their
// Block, so it lives behind a unique_ptr and its address survives growth of the vector that holds
// it.
struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryTypeIndex = 0;
    bool linearResources = true;  // buffers and images never share a block, so granularity cannot bite
    std::vector<Range> used;      // sorted by offset
    // Base address of the whole memory object while it is mapped, null otherwise. Vulkan allows a
    // memory object to be mapped only once at a time, so allocations in the block share this
    // pointer.
    void* mapped = nullptr;
    // Sum of the outstanding maps of the allocations in this block; the block is unmapped when it
    // falls to zero.
    uint32_t mapCount = 0;
};

// A caller-configured set of blocks of a single memory type. Its blocks stay until destroyPool or
// the allocator's destructor releases them, even when nothing is placed in them.
class Pool {
public:
    PoolCreateInfo info;
    std::vector<std::unique_ptr<Block>> blocks;
};

// Uses division rather than bit masks, so the alignment need not be a power of two. An alignment
// of 0 or 1 returns the value unchanged, which also avoids dividing by zero. For example, 300 at
// alignment 256 becomes 555 / 256 * 256 = 512.
static VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

static VkDeviceSize alignDown(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment > 1 ? value / alignment * alignment : value;
}

// Scores each memory type the resource allows and returns the index of the cheapest, or -1 when
// none qualifies. Required flags exclude a type outright, while preferred and unwanted flags only
// change its cost, so a poorer type is still found when nothing better exists.
int chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                     const AllocationCreateInfo& info) {
    const bool hostAccess = (info.flags & (ALLOCATION_HOST_SEQUENTIAL_WRITE | ALLOCATION_HOST_RANDOM)) != 0;
    VkMemoryPropertyFlags required = hostAccess ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT : 0;
    VkMemoryPropertyFlags preferred = 0;
    VkMemoryPropertyFlags unwanted = VK_MEMORY_PROPERTY_PROTECTED_BIT | VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    // Random access includes reading, which is slow from uncached memory, so cached is preferred
    // here but not for sequential writes. When both host flags are set, this branch wins.
    if (info.flags & ALLOCATION_HOST_RANDOM) {
        preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    } else if (info.flags & ALLOCATION_HOST_SEQUENTIAL_WRITE) {
        preferred |= VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
    // Host-accessed memory is steered to the device heap only on request; without host access,
    // device-local is preferred regardless of preferDeviceLocal.
    if (info.preferDeviceLocal || !hostAccess) preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

    int best = -1;
    int bestCost = 1 << 30;
    for (uint32_t i = 0; i < properties.memoryTypeCount; i++) {
        if (!(typeBits & (1u << i))) continue;
        const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) continue;
        if (flags & VK_MEMORY_PROPERTY_PROTECTED_BIT) continue;
        // Each missing preferred flag costs 4, more than the other two penalties together (2 + 1),
        // so preferences dominate. For a request without host access, plain device-local memory
        // costs 0, device-local and host-visible costs 1, and host-visible memory outside the
        // device costs 4 + 1 = 5.
        int cost = __builtin_popcount(preferred & ~flags) * 4;
        cost += __builtin_popcount(flags & unwanted) * 2;
        // Device-only memory stays free of host mappings when it can.
        if (!hostAccess && (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) cost += 1;
        // The strict comparison keeps the lowest index on a tie, which respects the driver's own
        // ordering of equally suitable types.
        if (cost < bestCost) {
            bestCost = cost;
            best = int(i);
        }
    }
    return best;
}

// Builds the allocator and writes it to out only on success. Memory properties come from the
// override if there is one, otherwise from the driver; with neither source no type could be
// chosen, so creation fails.
VkResult Allocator::create(const AllocatorCreateInfo& info, std::unique_ptr<Allocator>* out) {
    std::unique_ptr<Allocator> allocator(new Allocator());
    allocator->physicalDevice_ = info.physicalDevice;
    allocator->device_ = info.device;
    allocator->fn_ = info.functions;
    allocator->preferredBlockSize_ = info.preferredBlockSize;
    // Both the extension and the query function are needed; if either is absent, getBudget falls
    // back to its own estimate.
    allocator->memoryBudget_ = info.memoryBudgetExtension && info.functions.vkGetPhysicalDeviceMemoryProperties2;
    allocator->deviceAddress_ = info.bufferDeviceAddress;
    if (info.memoryPropertiesOverride != nullptr) {
        allocator->memoryProperties_ = *info.memoryPropertiesOverride;
    } else if (info.functions.vkGetPhysicalDeviceMemoryProperties != nullptr) {
        info.functions.vkGetPhysicalDeviceMemoryProperties(info.physicalDevice, &allocator->memoryProperties_);
    } else {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    if (info.functions.vkGetPhysicalDeviceProperties != nullptr && info.physicalDevice != VK_NULL_HANDLE) {
        VkPhysicalDeviceProperties properties{};
        info.functions.vkGetPhysicalDeviceProperties(info.physicalDevice, &properties);
        allocator->nonCoherentAtomSize_ = std::max<VkDeviceSize>(1, properties.limits.nonCoherentAtomSize);
        allocator->bufferImageGranularity_ = std::max<VkDeviceSize>(1, properties.limits.bufferImageGranularity);
    }
    // Applied after the driver's limits are read, so a non-zero override wins over the reported
    // atom size.
    if (info.nonCoherentAtomSizeOverride != 0) allocator->nonCoherentAtomSize_ = info.nonCoherentAtomSizeOverride;
    *out = std::move(allocator);
    return VK_SUCCESS;
}

// Releases the blocks of the default lists and of pools that still exist. Dedicated memory is in
// neither list, so callers must free those allocations first. No lock is taken: no other thread
// may still be using the allocator.
Allocator::~Allocator() {
    auto release = [this](std::vector<std::unique_ptr<Block>>& blocks) {
        for (auto& block : blocks) {
            if (block->mapped != nullptr) fn_.vkUnmapMemory(device_, block->memory);
            freeMemory(block->memoryTypeIndex, block->size, block->memory);
        }
        blocks.clear();
    };
    for (auto& blocks : defaultBlocks_) release(blocks);
    for (auto& pool : pools_) release(pool->blocks);
}

// Lets callers find a type index, for instance to fill PoolCreateInfo, by the same scoring that
// allocate uses. On failure out is left untouched.
VkResult Allocator::findMemoryTypeIndex(uint32_t typeBits, const AllocationCreateInfo& info, uint32_t* out) const {
    const int index = chooseMemoryType(memoryProperties_, typeBits, info);
    if (index < 0) return VK_ERROR_FEATURE_NOT_PRESENT;
    *out = uint32_t(index);
    return VK_SUCCESS;
}

// Takes memory from the driver and counts it against the type's heap. The counter moves only on
// success, so a failed call needs no undoing. The caller holds mutex_.
VkResult Allocator::allocateMemory(uint32_t memoryTypeIndex, VkDeviceSize size, VkDeviceMemory* memory) {
    const uint32_t heap = memoryProperties_.memoryTypes[memoryTypeIndex].heapIndex;
    // The driver may not be asked for more than the heap holds.
    if (size > memoryProperties_.memoryHeaps[heap].size ||
        heapBlockBytes_[heap] + size > memoryProperties_.memoryHeaps[heap].size) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    VkMemoryAllocateFlagsInfo flagsInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // flagsInfo is a local, but the driver reads the chain only during the call below. Without the
    // device address flag, buffers created for device address use could not be bound to this
    // memory.
    allocateInfo.pNext = deviceAddress_ ? &flagsInfo : nullptr;
    allocateInfo.allocationSize = size;
    allocateInfo.memoryTypeIndex = memoryTypeIndex;
    const VkResult result = fn_.vkAllocateMemory(device_, &allocateInfo, nullptr, memory);
    if (result == VK_SUCCESS) heapBlockBytes_[heap] += size;
    return result;
}

// The counterpart of allocateMemory. The size must be the one the memory was allocated with, or
// the heap counter drifts and later requests are refused or admitted wrongly.
void Allocator::freeMemory(uint32_t memoryTypeIndex, VkDeviceSize size, VkDeviceMemory memory) {
    const uint32_t heap = memoryProperties_.memoryTypes[memoryTypeIndex].heapIndex;
    fn_.vkFreeMemory(device_, memory, nullptr);
    heapBlockBytes_[heap] -= size;
}

// Finds room for size bytes, records the span in block.used and returns its offset, or returns
// false and leaves the block as it was. Both strategies keep block.used sorted by offset.
static bool placeInBlock(Block& block, bool linear, VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize* offset) {
    if (linear) {
        // Linear placement looks only behind the last span. Space freed earlier in the block stays
        // unused until the spans after it are gone too.
        const VkDeviceSize start = block.used.empty() ? 0 : block.used.back().offset + block.used.back().size;
        const VkDeviceSize aligned = alignUp(start, alignment);
        if (aligned + size > block.size) return false;
        *offset = aligned;
        block.used.push_back({aligned, size});
        return true;
    }
    VkDeviceSize cursor = 0;
    // First fit over the gaps between spans; the extra round with i equal to used.size() covers
    // the tail of the block. With one span of 100 bytes at 0, a request for 300 at alignment 256
    // fails in the empty gap before it, then moves the cursor to 100, aligns to 256 and fits in
    // the tail.
    for (size_t i = 0; i <= block.used.size(); i++) {
        const VkDeviceSize gapEnd = i < block.used.size() ? block.used[i].offset : block.size;
        const VkDeviceSize aligned = alignUp(cursor, alignment);
        if (aligned + size <= gapEnd) {
            *offset = aligned;
            // Inserting at i puts the new span before the one that ended the gap, which preserves
            // the sort order that the cursor logic relies on.
            block.used.insert(block.used.begin() + ptrdiff_t(i), Range{aligned, size});
            return true;
        }
        if (i < block.used.size()) cursor = block.used[i].offset + block.used[i].size;
    }
    return false;
}

// Tries the existing blocks in order and adds a new one only when none has room. Here linear
// selects the placement strategy, while linearResource says what kind of resource is stored. A
// maxBlocks of 0 means no limit.
VkResult Allocator::allocateFromBlocks(std::vector<std::unique_ptr<Block>>& blocks, uint32_t memoryTypeIndex,
                                       VkDeviceSize blockSize, uint32_t maxBlocks, bool linear,
                                       const VkMemoryRequirements& requirements, bool linearResource,
                                       Allocation** allocation) {
    // Wraps a placed span in an Allocation and counts the requested size, without padding, as
    // handed out. The heap's block bytes are not touched here because allocateMemory counted them.
    auto finish = [&](Block* block, VkDeviceSize offset) {
        Allocation* result = new Allocation();
        result->block = block;
        result->memory = block->memory;
        result->offset = offset;
        result->size = requirements.size;
        result->memoryTypeIndex = memoryTypeIndex;
        heapAllocationBytes_[memoryProperties_.memoryTypes[memoryTypeIndex].heapIndex] += requirements.size;
        *allocation = result;
        return VK_SUCCESS;
    };
    for (auto& block : blocks) {
        // Blocks of the other resource kind are skipped even if they have room, since
        // bufferImageGranularity applies where linear and optimal resources are neighbours.
        if (block->memoryTypeIndex != memoryTypeIndex || block->linearResources != linearResource) continue;
        VkDeviceSize offset = 0;
        if (placeInBlock(*block, linear, requirements.size, requirements.alignment, &offset)) {
            return finish(block.get(), offset);
        }
    }
    if (maxBlocks != 0 && blocks.size() >= maxBlocks) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    auto block = std::make_unique<Block>();
    // A request larger than the usual block size gets a block grown to fit it, so the placement
    // below, which starts at offset 0 of an empty block, succeeds.
    block->size = std::max(blockSize, alignUp(requirements.size, requirements.alignment));
    block->memoryTypeIndex = memoryTypeIndex;
    block->linearResources = linearResource;
    const VkResult result = allocateMemory(memoryTypeIndex, block->size, &block->memory);
    // The block has not joined the list yet, so a failed driver call leaves nothing behind.
    if (result != VK_SUCCESS) return result;
    VkDeviceSize offset = 0;
    placeInBlock(*block, linear, requirements.size, requirements.alignment, &offset);
    blocks.push_back(std::move(block));
    return finish(blocks.back().get(), offset);
}

// Decides where a resource lives: in the given pool, in memory of its own, or in a default block
// of the chosen type. Takes the mutex, so callers must not hold it. On failure the allocation
// stays null, which the create methods rely on when they clean up.
VkResult Allocator::allocate(const VkMemoryRequirements& requirements, const AllocationCreateInfo& info,
                             bool linearResource, Allocation** allocation) {
    std::lock_guard<std::mutex> lock(mutex_);
    *allocation = nullptr;
    if (info.pool != nullptr) {
        Pool& pool = *info.pool;
        // A pool is tied to one memory type, so a resource that cannot live there is refused
        // rather than moved elsewhere. The pool path ignores the dedicated flag and the size
        // threshold below.
        if (!(requirements.memoryTypeBits & (1u << pool.info.memoryTypeIndex))) return VK_ERROR_FEATURE_NOT_PRESENT;
        const VkDeviceSize blockSize = pool.info.blockSize != 0 ? pool.info.blockSize : preferredBlockSize_;
        return allocateFromBlocks(pool.blocks, pool.info.memoryTypeIndex, blockSize, pool.info.maxBlockCount,
                                  pool.info.linearAlgorithm, requirements, linearResource, allocation);
    }
    uint32_t memoryTypeIndex = 0;
    const int chosen = chooseMemoryType(memoryProperties_, requirements.memoryTypeBits, info);
    if (chosen < 0) return VK_ERROR_FEATURE_NOT_PRESENT;
    memoryTypeIndex = uint32_t(chosen);
    // Large resources get memory of their own, as do those that ask for it.
    if ((info.flags & ALLOCATION_DEDICATED) || requirements.size > preferredBlockSize_ / 2) {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        const VkResult result = allocateMemory(memoryTypeIndex, requirements.size, &memory);
        if (result != VK_SUCCESS) return result;
        // No block is assigned here; free, map, unmap and syncRange take a null block as the sign
        // of dedicated memory. With 1 MiB blocks, requests above 512 KiB end up here.
        Allocation* result_ = new Allocation();
        result_->memory = memory;
        result_->size = requirements.size;
        result_->memoryTypeIndex = memoryTypeIndex;
        heapAllocationBytes_[memoryProperties_.memoryTypes[memoryTypeIndex].heapIndex] += requirements.size;
        *allocation = result_;
        return VK_SUCCESS;
    }
    return allocateFromBlocks(defaultBlocks_[memoryTypeIndex], memoryTypeIndex, preferredBlockSize_, 0, false,
                              requirements, linearResource, allocation);
}

// Returns the allocation's bytes and deletes the object, so the pointer is dead afterwards. Null
// is ignored. Destroy the bound resource first, as destroyBuffer and destroyImage do.
void Allocator::free(Allocation* allocation) {
    if (allocation == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    heapAllocationBytes_[memoryProperties_.memoryTypes[allocation->memoryTypeIndex].heapIndex] -= allocation->size;
    if (allocation->block == nullptr) {
        if (allocation->dedicatedMapped != nullptr) fn_.vkUnmapMemory(device_, allocation->memory);
        freeMemory(allocation->memoryTypeIndex, allocation->size, allocation->memory);
    } else {
        Block* block = allocation->block;
        // An allocation freed while mapped gives back its share of the block's count. If it was
        // mapped twice and the block's count is 3, one map by a neighbour remains and the block
        // stays mapped.
        if (allocation->mapCount > 0) {
            block->mapCount -= allocation->mapCount;
            if (block->mapCount == 0 && block->mapped != nullptr) {
                fn_.vkUnmapMemory(device_, block->memory);
                block->mapped = nullptr;
            }
        }
        // Spans in a block do not overlap, so the offset alone identifies the one to remove.
        auto it = std::find_if(block->used.begin(), block->used.end(),
                               [&](const Range& r) { return r.offset == allocation->offset; });
        if (it != block->used.end()) block->used.erase(it);
        // Empty default blocks go back to the driver; pools keep their blocks for reuse.
        if (block->used.empty()) {
            auto& blocks = defaultBlocks_[block->memoryTypeIndex];
            // A pool's block is not found in the default list, and that is what keeps it alive
            // here. After the erase the block pointer dangles, so nothing below may use it.
            auto owner = std::find_if(blocks.begin(), blocks.end(), [&](auto& b) { return b.get() == block; });
            if (owner != blocks.end()) {
                if (block->mapped != nullptr) fn_.vkUnmapMemory(device_, block->memory);
                freeMemory(block->memoryTypeIndex, block->size, block->memory);
                blocks.erase(owner);
            }
        }
    }
    delete allocation;
}

// Creates the buffer, allocates memory for it and binds the two, undoing everything if a step
// fails so that both outputs end up null. minAlignment can only raise the driver's alignment; 0
// leaves it as it is.
VkResult Allocator::createBuffer(const VkBufferCreateInfo& bufferInfo, const AllocationCreateInfo& info,
                                 VkDeviceSize minAlignment, VkBuffer* buffer, Allocation** allocation) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = fn_.vkCreateBuffer(device_, &bufferInfo, nullptr, buffer);
    if (result != VK_SUCCESS) return result;
    VkMemoryRequirements requirements{};
    fn_.vkGetBufferMemoryRequirements(device_, *buffer, &requirements);
    requirements.alignment = std::max(requirements.alignment, minAlignment);
    result = allocate(requirements, info, true, allocation);
    if (result == VK_SUCCESS) {
        // A shared block may be mapped by another thread meanwhile: every use of its memory object is serialised.
        std::lock_guard<std::mutex> lock(mutex_);
        result = fn_.vkBindBufferMemory(device_, *buffer, (*allocation)->memory, (*allocation)->offset);
    }
    // The lock scope above has ended, as it must, because free locks the same mutex. If allocate
    // itself failed, the allocation is null and free does nothing.
    if (result != VK_SUCCESS) {
        free(*allocation);
        *allocation = nullptr;
        fn_.vkDestroyBuffer(device_, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
    }
    return result;
}

void Allocator::destroyBuffer(VkBuffer buffer, Allocation* allocation) {
    if (buffer != VK_NULL_HANDLE) fn_.vkDestroyBuffer(device_, buffer, nullptr);
    free(allocation);
}

// Follows the same steps and the same undoing as createBuffer, without the extra alignment.
VkResult Allocator::createImage(const VkImageCreateInfo& imageInfo, const AllocationCreateInfo& info, VkImage* image,
                                Allocation** allocation) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = fn_.vkCreateImage(device_, &imageInfo, nullptr, image);
    if (result != VK_SUCCESS) return result;
    VkMemoryRequirements requirements{};
    fn_.vkGetImageMemoryRequirements(device_, *image, &requirements);
    // Images with linear tiling count as linear resources, so they may share blocks with buffers;
    // optimal ones are kept in blocks of their own.
    result = allocate(requirements, info, imageInfo.tiling == VK_IMAGE_TILING_LINEAR, allocation);
    if (result == VK_SUCCESS) {
        std::lock_guard<std::mutex> lock(mutex_);
        result = fn_.vkBindImageMemory(device_, *image, (*allocation)->memory, (*allocation)->offset);
    }
    if (result != VK_SUCCESS) {
        free(*allocation);
        *allocation = nullptr;
        fn_.vkDestroyImage(device_, *image, nullptr);
        *image = VK_NULL_HANDLE;
    }
    return result;
}

void Allocator::destroyImage(VkImage image, Allocation* allocation) {
    if (image != VK_NULL_HANDLE) fn_.vkDestroyImage(device_, image, nullptr);
    free(allocation);
}

// Registers a pool after allocating its minimum number of blocks up front. The allocator owns the
// pool; the returned pointer is valid until destroyPool.
VkResult Allocator::createPool(const PoolCreateInfo& info, Pool** pool) {
    std::lock_guard<std::mutex> lock(mutex_);
    *pool = nullptr;
    // The index is used unchecked to look up the heap in allocateMemory, so it has to be validated
    // here.
    if (info.memoryTypeIndex >= memoryProperties_.memoryTypeCount) return VK_ERROR_FEATURE_NOT_PRESENT;
    auto created = std::make_unique<Pool>();
    created->info = info;
    const VkDeviceSize blockSize = info.blockSize != 0 ? info.blockSize : preferredBlockSize_;
    for (uint32_t i = 0; i < info.minBlockCount; i++) {
        auto block = std::make_unique<Block>();
        block->size = blockSize;
        block->memoryTypeIndex = info.memoryTypeIndex;
        const VkResult result = allocateMemory(info.memoryTypeIndex, blockSize, &block->memory);
        if (result != VK_SUCCESS) {
            // Blocks do not release their memory when destroyed, so the ones already obtained are
            // returned by hand before the unfinished pool is dropped.
            for (auto& b : created->blocks) freeMemory(b->memoryTypeIndex, b->size, b->memory);
            return result;
        }
        created->blocks.push_back(std::move(block));
    }
    *pool = created.get();
    pools_.push_back(std::move(created));
    return VK_SUCCESS;
}

// Releases the pool's memory. Allocations made from it must be freed beforehand, since they point
// into blocks that vanish here. Null, or a pointer that is not in the list, is ignored.
void Allocator::destroyPool(Pool* pool) {
    if (pool == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(pools_.begin(), pools_.end(), [&](auto& p) { return p.get() == pool; });
    if (it == pools_.end()) return;
    for (auto& block : pool->blocks) {
        if (block->mapped != nullptr) fn_.vkUnmapMemory(device_, block->memory);
        freeMemory(block->memoryTypeIndex, block->size, block->memory);
    }
    pools_.erase(it);
}

bool Allocator::isHostCoherent(const Allocation* allocation) const {
    return (memoryProperties_.memoryTypes[allocation->memoryTypeIndex].propertyFlags &
            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}

// Flushes or invalidates part of an allocation, with offset and size relative to its start.
// Coherent memory, empty ranges and offsets past the end succeed without a driver call. The caller
// holds mutex_ and the memory must be mapped.
VkResult Allocator::syncRange(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size, bool flush) {
    if (allocation == nullptr || isHostCoherent(allocation)) return VK_SUCCESS;
    if (offset >= allocation->size) return VK_SUCCESS;
    // VK_WHOLE_SIZE is the largest 64-bit value, so it is tested first; adding an offset to it
    // would wrap around and miss the clamp.
    if (size == VK_WHOLE_SIZE || offset + size > allocation->size) size = allocation->size - offset;
    if (size == 0) return VK_SUCCESS;
    // Ranges are widened to whole atoms and kept inside the memory object.
    const VkDeviceSize memorySize = allocation->block != nullptr ? allocation->block->size : allocation->size;
    // For an allocation at 1024 with atoms of 64, offset 10 and size 20 cover bytes 1034 to 1054,
    // which widen to 1024 up to 1088.
    VkDeviceSize begin = alignDown(allocation->offset + offset, nonCoherentAtomSize_);
    VkDeviceSize end = alignUp(allocation->offset + offset + size, nonCoherentAtomSize_);
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = allocation->memory;
    range.offset = begin;
    // Rounding up can pass the end of the memory object: 1000 dedicated bytes round to 1024.
    // VK_WHOLE_SIZE then stands for the rest of the mapping, which Vulkan accepts even when it is
    // not a multiple of the atom.
    range.size = end >= memorySize ? VK_WHOLE_SIZE : end - begin;
    return flush ? fn_.vkFlushMappedMemoryRanges(device_, 1, &range)
                 : fn_.vkInvalidateMappedMemoryRanges(device_, 1, &range);
}

VkResult Allocator::flush(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size) {
    std::lock_guard<std::mutex> lock(mutex_);
    return syncRange(allocation, offset, size, true);
}

VkResult Allocator::invalidate(Allocation* allocation, VkDeviceSize offset, VkDeviceSize size) {
    std::lock_guard<std::mutex> lock(mutex_);
    return syncRange(allocation, offset, size, false);
}

// Returns a pointer to the allocation's first byte and invalidates the given range, so the host
// sees what the device wrote. Maps nest; each successful one needs its own unmap.
VkResult Allocator::map(Allocation* allocation, void** data, VkDeviceSize readOffset, VkDeviceSize readSize) {
    *data = nullptr;
    if (allocation == nullptr) return VK_ERROR_MEMORY_MAP_FAILED;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!(memoryProperties_.memoryTypes[allocation->memoryTypeIndex].propertyFlags &
              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
            return VK_ERROR_MEMORY_MAP_FAILED;
        }
        void* base = nullptr;
        if (allocation->block == nullptr) {
            if (allocation->dedicatedMapped == nullptr) {
                const VkResult result =
                    fn_.vkMapMemory(device_, allocation->memory, 0, VK_WHOLE_SIZE, 0, &allocation->dedicatedMapped);
                if (result != VK_SUCCESS) return result;
            }
            base = allocation->dedicatedMapped;
        } else {
            Block* block = allocation->block;
            if (block->mapped == nullptr) {
                // The whole object is mapped rather than one span, so neighbours can be mapped
                // later without a second driver call.
                const VkResult result = fn_.vkMapMemory(device_, block->memory, 0, VK_WHOLE_SIZE, 0, &block->mapped);
                if (result != VK_SUCCESS) return result;
            }
            block->mapCount++;
            base = static_cast<uint8_t*>(block->mapped) + allocation->offset;
        }
        allocation->mapCount++;
        *data = base;
        return syncRange(allocation, readOffset, readSize, false);
    }
}

// Flushes the written range and gives back one map. The driver mapping ends only with the last map
// on the memory object, which in a shared block may belong to another allocation.
void Allocator::unmap(Allocation* allocation, VkDeviceSize writtenOffset, VkDeviceSize writtenSize) {
    if (allocation == nullptr || allocation->mapCount == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the unmapping below, because Vulkan flushes only memory that is currently
    // mapped.
    syncRange(allocation, writtenOffset, writtenSize, true);
    allocation->mapCount--;
    if (allocation->block == nullptr) {
        if (allocation->mapCount == 0) {
            fn_.vkUnmapMemory(device_, allocation->memory);
            allocation->dedicatedMapped = nullptr;
        }
    } else {
        Block* block = allocation->block;
        if (--block->mapCount == 0) {
            fn_.vkUnmapMemory(device_, block->memory);
            block->mapped = nullptr;
        }
    }
}

// Reports, per heap, the bytes taken from the driver, the bytes handed out to resources, and an
// estimate of usage and limit. Block bytes minus allocation bytes is the space that is free or
// lost to padding.
std::vector<Budget> Allocator::getBudget() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Budget> budgets(memoryProperties_.memoryHeapCount);
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budgetProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    bool driverBudget = false;
    if (memoryBudget_) {
        VkPhysicalDeviceMemoryProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
        // The driver fills budgetProperties through this chain; it is declared outside the branch
        // because the loop below reads it.
        properties2.pNext = &budgetProperties;
        fn_.vkGetPhysicalDeviceMemoryProperties2(physicalDevice_, &properties2);
        driverBudget = true;
    }
    for (uint32_t i = 0; i < memoryProperties_.memoryHeapCount; i++) {
        Budget& budget = budgets[i];
        budget.blockBytes = heapBlockBytes_[i];
        budget.allocationBytes = heapAllocationBytes_[i];
        if (driverBudget) {
            budget.usage = budgetProperties.heapUsage[i];
            budget.budget = std::min(budgetProperties.heapBudget[i], memoryProperties_.memoryHeaps[i].size);
        } else {
            // Without the driver's numbers: what this allocator holds, against 80% of the heap.
            budget.usage = heapBlockBytes_[i];
            // Dividing first keeps the product from overflowing, at the cost of a few bytes: a
            // heap of 16777216 gives 1677721 * 8 = 13421768.
            budget.budget = memoryProperties_.memoryHeaps[i].size / 10 * 8;
        }
    }
    return budgets;
}

}  // namespace vkmem
