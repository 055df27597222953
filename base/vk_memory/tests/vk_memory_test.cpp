/*
 * Exercises the allocator against a fake device whose memory objects are plain host allocations.
 * The fakes count live allocations and maps and record flushed and invalidated ranges in g, while
 * uses notes two threads touching one memory object at once. Fixture tests call make with a table
 * of memory types, create resources through the allocator and compare offsets, ranges and
 * counters. SetUp resets g, and TearDown destroys the allocator before checking that nothing is
 * still allocated or mapped.
 */
#include "base/vk_memory/vk_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// A host-memory stand-in for a device, so every memory-type layout (including non-coherent ones this machine's
// driver does not have) can be exercised.
namespace {

// What the fakes have seen since the last SetUp. The two counters go up and down, so they hold
// live objects rather than totals. They are not atomic: the threaded test depends on the allocator
// calling the memory fakes with its mutex held.
struct FakeDevice {
    int allocations = 0;
    int maps = 0;
    std::vector<VkMappedMemoryRange> flushes;
    std::vector<VkMappedMemoryRange> invalidates;
    VkDeviceSize bufferAlignment = 256;
    bool lastAllocateHadDeviceAddress = false;
} g;

// Vulkan lets no other thread use a memory object while it is mapped or unmapped; the fakes note any overlap.
struct MemoryUse {
    std::mutex lock;
    std::set<VkDeviceMemory> busy;
    std::atomic<int> overlaps{0};
} uses;

// Marks a memory object as busy for the length of one fake driver call. The lock covers only the
// set update, not the call itself; holding it throughout would serialise the fakes and hide the
// overlaps being looked for.
struct UsingMemory {
    explicit UsingMemory(VkDeviceMemory memory) : memory(memory) {
        {
            std::lock_guard guard(uses.lock);
            // The insert fails when the handle is already in the set, meaning that another call on
            // the same memory has not finished.
            if (!uses.busy.insert(memory).second) uses.overlaps++;
        }
        // Gives other threads a chance to run while the handle is marked, which makes a missing
        // lock far more likely to show.
        std::this_thread::yield();
    }
    ~UsingMemory() {
        std::lock_guard guard(uses.lock);
        uses.busy.erase(memory);
    }
    VkDeviceMemory memory;
};

// What a fake buffer or image handle points to. The size is kept so the requirements fakes can
// report it later.
struct FakeResource {
    VkDeviceSize size;
};

VKAPI_ATTR VkResult VKAPI_CALL fakeAllocate(VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*,
                                            VkDeviceMemory* memory) {
    g.allocations++;
    // The allocator chains a structure here only when device addresses are enabled, so a non-null
    // pointer is enough to tell.
    g.lastAllocateHadDeviceAddress = info->pNext != nullptr;
    *memory = reinterpret_cast<VkDeviceMemory>(std::calloc(1, size_t(info->allocationSize)));
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fakeFree(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*) {
    g.allocations--;
    std::free(reinterpret_cast<void*>(memory));
}
VKAPI_ATTR VkResult VKAPI_CALL fakeMap(VkDevice, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize,
                                       VkMemoryMapFlags, void** data) {
    UsingMemory use(memory);
    g.maps++;
    *data = reinterpret_cast<uint8_t*>(memory) + offset;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fakeUnmap(VkDevice, VkDeviceMemory memory) {
    UsingMemory use(memory);
    g.maps--;
}
VKAPI_ATTR VkResult VKAPI_CALL fakeFlush(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges) {
    // Only the first range's memory is marked, which is enough because syncRange passes one range
    // per call.
    UsingMemory use(ranges[0].memory);
    g.flushes.insert(g.flushes.end(), ranges, ranges + count);
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fakeInvalidate(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges) {
    UsingMemory use(ranges[0].memory);
    g.invalidates.insert(g.invalidates.end(), ranges, ranges + count);
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fakeBindBuffer(VkDevice, VkBuffer, VkDeviceMemory memory, VkDeviceSize) {
    UsingMemory use(memory);
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fakeBindImage(VkDevice, VkImage, VkDeviceMemory memory, VkDeviceSize) {
    UsingMemory use(memory);
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fakeCreateBuffer(VkDevice, const VkBufferCreateInfo* info, const VkAllocationCallbacks*,
                                                VkBuffer* buffer) {
    *buffer = reinterpret_cast<VkBuffer>(new FakeResource{info->size});
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fakeDestroyBuffer(VkDevice, VkBuffer buffer, const VkAllocationCallbacks*) {
    delete reinterpret_cast<FakeResource*>(buffer);
}
VKAPI_ATTR void VKAPI_CALL fakeBufferRequirements(VkDevice, VkBuffer buffer, VkMemoryRequirements* requirements) {
    requirements->size = reinterpret_cast<FakeResource*>(buffer)->size;
    requirements->alignment = g.bufferAlignment;
    // Every memory type is allowed, so the choice depends only on the requested access and the
    // table given to make.
    requirements->memoryTypeBits = ~0u;
}
VKAPI_ATTR VkResult VKAPI_CALL fakeCreateImage(VkDevice, const VkImageCreateInfo* info, const VkAllocationCallbacks*,
                                               VkImage* image) {
    *image = reinterpret_cast<VkImage>(new FakeResource{VkDeviceSize(info->extent.width) * info->extent.height * 4});
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL fakeDestroyImage(VkDevice, VkImage image, const VkAllocationCallbacks*) {
    delete reinterpret_cast<FakeResource*>(image);
}
VKAPI_ATTR void VKAPI_CALL fakeImageRequirements(VkDevice, VkImage image, VkMemoryRequirements* requirements) {
    requirements->size = reinterpret_cast<FakeResource*>(image)->size;
    requirements->alignment = 4096;
    requirements->memoryTypeBits = ~0u;
}

// Fills in the device-level functions the allocator calls. The physical-device queries are not set
// here, so make has to supply the memory properties and the atom size itself.
vkmem::Functions fakeFunctions() {
    vkmem::Functions f;
    f.vkAllocateMemory = fakeAllocate;
    f.vkFreeMemory = fakeFree;
    f.vkMapMemory = fakeMap;
    f.vkUnmapMemory = fakeUnmap;
    f.vkFlushMappedMemoryRanges = fakeFlush;
    f.vkInvalidateMappedMemoryRanges = fakeInvalidate;
    f.vkBindBufferMemory = fakeBindBuffer;
    f.vkBindImageMemory = fakeBindImage;
    f.vkCreateBuffer = fakeCreateBuffer;
    f.vkDestroyBuffer = fakeDestroyBuffer;
    f.vkGetBufferMemoryRequirements = fakeBufferRequirements;
    f.vkCreateImage = fakeCreateImage;
    f.vkDestroyImage = fakeDestroyImage;
    f.vkGetImageMemoryRequirements = fakeImageRequirements;
    return f;
}

constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags CA = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Builds a device with two heaps of equal size, placing device-local types in heap 0 and the rest
// in heap 1. Type indices follow the order of the list, which the expected values in the tests
// rely on.
VkPhysicalDeviceMemoryProperties table(std::initializer_list<VkMemoryPropertyFlags> types,
                                       VkDeviceSize heapSize = 1ull << 30) {
    VkPhysicalDeviceMemoryProperties p{};
    p.memoryHeapCount = 2;
    p.memoryHeaps[0] = {heapSize, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    p.memoryHeaps[1] = {heapSize, 0};
    for (VkMemoryPropertyFlags flags : types) {
        p.memoryTypes[p.memoryTypeCount++] = {flags, (flags & DL) ? 0u : 1u};
    }
    return p;
}

// Owns the allocator under test. make is not called from SetUp because each test needs its own
// memory layout, so it has to be a test's first step.
class VkMemoryTest : public ::testing::Test {
protected:
    void make(const VkPhysicalDeviceMemoryProperties& properties, VkDeviceSize blockSize = 1 << 20,
              VkDeviceSize atom = 64) {
        props = properties;
        vkmem::AllocatorCreateInfo info;
        info.functions = fakeFunctions();
        info.preferredBlockSize = blockSize;
        info.memoryPropertiesOverride = &props;
        info.nonCoherentAtomSizeOverride = atom;
        ASSERT_EQ(vkmem::Allocator::create(info, &allocator), VK_SUCCESS);
    }
    void SetUp() override { g = FakeDevice(); }
    void TearDown() override {
        // Has to precede the checks, since destroying the allocator is what returns blocks still
        // held by its lists. A dedicated allocation that was never freed would still be counted.
        allocator.reset();
        EXPECT_EQ(g.allocations, 0) << "device memory leaked";
        EXPECT_EQ(g.maps, 0) << "memory left mapped";
    }
    // Creates a buffer and checks the result code. When a failure is expected, the returned handle
    // is null and there is nothing to destroy.
    VkBuffer buffer(VkDeviceSize size, const vkmem::AllocationCreateInfo& info, vkmem::Allocation** allocation,
                    VkResult expected = VK_SUCCESS) {
        VkBufferCreateInfo create{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        create.size = size;
        VkBuffer result = VK_NULL_HANDLE;
        EXPECT_EQ(allocator->createBuffer(create, info, 0, &result, allocation), expected);
        return result;
    }

    VkPhysicalDeviceMemoryProperties props{};
    std::unique_ptr<vkmem::Allocator> allocator;
};

}  // namespace

// Calls chooseMemoryType directly, without an allocator or a fake device.
TEST(VkMemoryChoice, MemoryTypeByIntendedAccess) {
    struct Case {
        const char* what;
        VkPhysicalDeviceMemoryProperties properties;
        uint32_t typeBits;
        uint32_t flags;
        bool preferDeviceLocal;
        int expected;
    };
    // For upload, types 1, 2 and 3 are all coherent and cost 0, so the lowest index wins. For
    // readback, types 1 and 3 lack the cached flag and cost 4 each, which leaves type 2.
    const auto discrete = table({DL, HV | HC, HV | HC | CA, DL | HV | HC});
    const auto unified = table({DL | HV | HC | CA});
    // Type 1 misses both the cached and the coherent flag and costs 8, yet it is chosen because
    // type 0 is not host-visible at all.
    const auto nonCoherent = table({DL, HV});
    // The masks select by index: 0b1000 leaves only type 3, and 0b0001 leaves only type 0, which
    // cannot serve host access and so yields -1.
    const Case cases[] = {
        {"device memory on a discrete card", discrete, ~0u, 0, true, 0},
        {"upload memory is coherent", discrete, ~0u, vkmem::ALLOCATION_HOST_SEQUENTIAL_WRITE, false, 1},
        {"readback memory is cached", discrete, ~0u, vkmem::ALLOCATION_HOST_RANDOM, false, 2},
        {"type bits exclude device-only memory", discrete, 0b1000, 0, true, 3},
        {"host access never gets device-only memory", discrete, 0b0001, vkmem::ALLOCATION_HOST_RANDOM, false, -1},
        {"one unified type serves everything", unified, ~0u, vkmem::ALLOCATION_HOST_RANDOM, false, 0},
        {"non-coherent host memory is still host memory", nonCoherent, ~0u, vkmem::ALLOCATION_HOST_RANDOM, false, 1},
        {"no allowed type", discrete, 0, 0, true, -1},
    };
    for (const Case& c : cases) {
        vkmem::AllocationCreateInfo info;
        info.flags = c.flags;
        info.preferDeviceLocal = c.preferDeviceLocal;
        EXPECT_EQ(vkmem::chooseMemoryType(c.properties, c.typeBits, info), c.expected) << c.what;
    }
}

TEST_F(VkMemoryTest, SmallResourcesShareBlocksAndDedicatedOnesDoNot) {
    make(table({DL | HV | HC}));
    vkmem::AllocationCreateInfo info;
    info.preferDeviceLocal = true;
    vkmem::Allocation *a = nullptr, *b = nullptr, *c = nullptr;
    VkBuffer ba = buffer(100, info, &a);
    VkBuffer bb = buffer(300, info, &b);
    // The first buffer takes bytes 0 to 100; the second starts at the next multiple of 256, so
    // both sit in one 1 MiB block.
    EXPECT_EQ(a->memory, b->memory);
    EXPECT_EQ(b->offset % 256, 0u);
    EXPECT_GE(b->offset, a->offset + 100);
    EXPECT_EQ(g.allocations, 1);
    info.flags = vkmem::ALLOCATION_DEDICATED;
    VkBuffer bc = buffer(100, info, &c);
    EXPECT_NE(c->memory, a->memory);
    EXPECT_EQ(c->offset, 0u);
    EXPECT_EQ(g.allocations, 2);
    // An image never lands in a block that holds buffers.
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.extent = {16, 16, 1};
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    VkImage image;
    vkmem::Allocation* d = nullptr;
    info.flags = 0;
    ASSERT_EQ(allocator->createImage(imageInfo, info, &image, &d), VK_SUCCESS);
    // The image would fit into the space left in the buffers' block, so a different memory object
    // shows that the resource kind keeps them apart.
    EXPECT_NE(d->memory, a->memory);
    allocator->destroyImage(image, d);
    allocator->destroyBuffer(ba, a);
    // The freed place is reused.
    vkmem::Allocation* e = nullptr;
    // The gap before the second buffer runs from 0 to 256, and first fit takes it before looking
    // at the tail.
    VkBuffer be = buffer(64, {}, &e);
    EXPECT_EQ(e->memory, b->memory);
    EXPECT_EQ(e->offset, 0u);
    allocator->destroyBuffer(bb, b);
    allocator->destroyBuffer(bc, c);
    allocator->destroyBuffer(be, e);
    // The shared block goes back to the driver with its last buffer, so the count reaches zero
    // while the allocator is still alive.
    EXPECT_EQ(g.allocations, 0);
}

TEST_F(VkMemoryTest, NonCoherentMemoryIsInvalidatedOnMapAndFlushedOnUnmap) {
    make(table({DL, HV}), 1 << 20, 64);
    vkmem::AllocationCreateInfo info;
    info.flags = vkmem::ALLOCATION_HOST_RANDOM;
    vkmem::Allocation *first = nullptr, *second = nullptr;
    VkBuffer b1 = buffer(1000, info, &first);
    VkBuffer b2 = buffer(1000, info, &second);
    // 1000 rounded up to the buffer alignment of 256. The offsets checked below build on this
    // value.
    ASSERT_EQ(second->offset, 1024u);

    void* data = nullptr;
    ASSERT_EQ(allocator->map(second, &data, 10, 20), VK_SUCCESS);
    ASSERT_EQ(g.invalidates.size(), 1u);
    EXPECT_EQ(g.invalidates[0].offset, 1024u);  // 1034 widened down to a whole atom
    EXPECT_EQ(g.invalidates[0].size, 64u);
    std::memset(data, 0xAB, 1000);
    allocator->unmap(second, 100, 900);
    ASSERT_EQ(g.flushes.size(), 1u);
    // The written range starts at 1024 + 100 = 1124, which rounds down to 1088, and ends at 2024,
    // which rounds up to 2048.
    EXPECT_EQ(g.flushes[0].offset, 1088u);
    EXPECT_EQ(g.flushes[0].size, 2048u - 1088u);  // up to the allocation's end, atom-aligned

    // Whole-range maps cover the allocation.
    ASSERT_EQ(allocator->map(first, &data), VK_SUCCESS);
    EXPECT_EQ(g.invalidates.back().offset, 0u);
    // The 1000 bytes round up to 1024, well inside the 1 MiB block, so an exact size is passed
    // instead of VK_WHOLE_SIZE.
    EXPECT_EQ(g.invalidates.back().size, 1024u);
    allocator->unmap(first);
    EXPECT_EQ(g.flushes.back().size, 1024u);
    allocator->destroyBuffer(b1, first);
    allocator->destroyBuffer(b2, second);
}

TEST_F(VkMemoryTest, CoherentMemoryNeedsNoFlush) {
    make(table({DL | HV | HC}));
    vkmem::Allocation* a = nullptr;
    VkBuffer b = buffer(128, {vkmem::ALLOCATION_HOST_SEQUENTIAL_WRITE}, &a);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(allocator->map(a, &first), VK_SUCCESS);
    ASSERT_EQ(allocator->map(a, &second), VK_SUCCESS);  // maps nest
    EXPECT_EQ(first, second);
    allocator->unmap(a);
    // The first unmap only lowers the count; this one brings it to zero and ends the driver
    // mapping.
    allocator->unmap(a);
    EXPECT_TRUE(g.flushes.empty());
    EXPECT_TRUE(g.invalidates.empty());
    allocator->destroyBuffer(b, a);
}

TEST_F(VkMemoryTest, PoolsHonourBlockLimitsAndLinearPlacement) {
    make(table({DL | HV | HC}));
    vkmem::PoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = 0;
    poolInfo.blockSize = 1024;
    poolInfo.minBlockCount = 1;
    poolInfo.maxBlockCount = 1;
    poolInfo.linearAlgorithm = true;
    vkmem::Pool* pool = nullptr;
    ASSERT_EQ(allocator->createPool(poolInfo, &pool), VK_SUCCESS);
    // The minimum block is allocated by createPool itself, before any buffer asks for memory.
    EXPECT_EQ(g.allocations, 1);
    vkmem::AllocationCreateInfo info;
    info.pool = pool;
    vkmem::Allocation *a = nullptr, *b = nullptr, *c = nullptr;
    VkBuffer ba = buffer(512, info, &a);
    VkBuffer bb = buffer(512, info, &b);
    EXPECT_EQ(a->offset, 0u);
    EXPECT_EQ(b->offset, 512u);
    // Both 512-byte buffers fill the block: 1024 + 16 exceeds 1024, and the limit of one block
    // forbids another. The refusal comes from the allocator, since fakeAllocate never returns an
    // error.
    buffer(16, info, &c, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(g.allocations, 1);
    allocator->destroyBuffer(ba, a);
    allocator->destroyBuffer(bb, b);
    EXPECT_EQ(g.allocations, 1);  // pools keep their blocks
    allocator->destroyPool(pool);
    EXPECT_EQ(g.allocations, 0);
}

// Uses heaps of 16 MiB with 1 MiB blocks, small enough for a request to exceed a whole heap.
TEST_F(VkMemoryTest, BudgetTracksBlocksAndOversizedRequestsNeverReachTheDriver) {
    make(table({DL, HV | HC}, 1ull << 24), 1 << 20);
    vkmem::Allocation* a = nullptr;
    VkBuffer b = buffer(4096, {0, true}, &a);
    auto budgets = allocator->getBudget();
    ASSERT_EQ(budgets.size(), 2u);
    // The 4096-byte buffer costs the heap a full block, while only its own size counts as handed
    // out.
    EXPECT_EQ(budgets[0].blockBytes, 1u << 20);
    EXPECT_EQ(budgets[0].allocationBytes, 4096u);
    // The fallback estimate of 80%, written with the same order of division and multiplication as
    // the allocator so that the rounding matches.
    EXPECT_EQ(budgets[0].budget, (1ull << 24) / 10 * 8);
    EXPECT_EQ(budgets[1].blockBytes, 0u);

    const int before = g.allocations;
    vkmem::Allocation* huge = nullptr;
    // 32 MiB against a 16 MiB heap. The unchanged allocation count afterwards shows that the
    // request was refused before the driver call.
    buffer(1ull << 25, {vkmem::ALLOCATION_DEDICATED, true}, &huge, VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(g.allocations, before);
    allocator->destroyBuffer(b, a);
    EXPECT_EQ(allocator->getBudget()[0].blockBytes, 0u);
}

// Threads creating, mapping and destroying buffers in one shared non-coherent block never use its memory object at
// the same time (the validation layer's threading check rejects a map beside another thread's bind or flush).
TEST_F(VkMemoryTest, ThreadsSharingABlockNeverUseItsMemoryAtOnce) {
    // The only type is host-visible but not coherent, so maps and unmaps also invalidate and
    // flush, giving the threads more calls that could collide.
    make(table({HV}));
    // SetUp resets g but not uses, so the count is cleared here.
    uses.overlaps = 0;
    vkmem::AllocationCreateInfo info;
    info.flags = vkmem::ALLOCATION_HOST_RANDOM;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; i++) {
                vkmem::Allocation* allocation = nullptr;
                VkBufferCreateInfo create{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
                create.size = 1024;
                VkBuffer created = VK_NULL_HANDLE;
                // A failed create has already cleaned up after itself, so the round can simply be
                // skipped.
                if (allocator->createBuffer(create, info, 0, &created, &allocation) != VK_SUCCESS) continue;
                void* data = nullptr;
                if (allocator->map(allocation, &data, 0, VK_WHOLE_SIZE) == VK_SUCCESS) {
                    std::memset(data, i, 16);
                    allocator->unmap(allocation, 0, 16);
                }
                // When no thread holds a buffer, this empties the block and returns it to the
                // driver, so block creation and release are exercised alongside mapping.
                allocator->destroyBuffer(created, allocation);
            }
        });
    }
    // The threads use the fixture's allocator and this function's locals by reference, so they
    // must finish before the count is read and the test returns.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(uses.overlaps.load(), 0);
}
