/*
 * Checks the heap that guest code and the host share inside RDRAM. init_heap has to run first on a
 * window; after that the guest entries take their argument from r4 and return the block in r2,
 * while host code calls alloc and free with real pointers. The last test checks that the guest
 * entries can be found by name.
 */
#include "console/runtime/heap.h"

#include <gtest/gtest.h>

#include "console/os/rdram.h"
#include "console/runtime/abi_services.h"
#include "console/runtime/overlays.h"

namespace {

TEST(GuestHeap, PlacesTheArenaOnA16ByteBoundary) {
    palimon::RdramWindow window;
    testing::internal::CaptureStdout();
    // 0x81000005 is rounded up to 0x81000010, offset 0x01000010. Adding the size 0x1EFFFFF0 gives
    // 0x20000000, so the rounding shortens the arena and does not move its end.
    vantic::init_heap(window.get(), 0x81000005u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Initializing vantic heap at offset 0x01000010 with size 0x1EFFFFF0\n");
}

TEST(GuestHeap, GuestEntriesAllocateAndFree) {
    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    testing::internal::CaptureStdout();
    vantic::init_heap(rdram, 0x81000000u);
    testing::internal::GetCapturedStdout();
    vantic_context ctx;
    vantic::prepare_context(&ctx);

    ctx.r4 = 16;
    vantic_alloc(rdram, &ctx);
    const std::int64_t first = static_cast<std::int64_t>(ctx.r2);
    EXPECT_GE(first, static_cast<std::int32_t>(0x81000000u));
    EXPECT_LT(first, static_cast<std::int32_t>(0xA0000000u));
    // The address is negative as a signed value, but the remainder of a multiple of 16 is 0 for
    // either sign.
    EXPECT_EQ(first % 16, 0);
    EXPECT_LT(first, 0) << "guest addresses are sign-extended";

    ctx.r4 = 0;
    vantic_free(rdram, &ctx);  // no block: nothing happens
    ctx.r4 = static_cast<gpr>(first);
    vantic_free(rdram, &ctx);
    ctx.r4 = 16;
    vantic_alloc(rdram, &ctx);
    EXPECT_EQ(static_cast<std::int64_t>(ctx.r2), first) << "the freed block is reused";

    // A request the heap cannot meet gives 0, which guest code can tell from a block.
    ctx.r4 = 0x7FFFFFFF;
    // A leftover value in r2 ensures that the 0 checked below was written by the call.
    ctx.r2 = 0x1234;
    vantic_alloc(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);

    // Host allocations come from the same arena.
    void* block = vantic::alloc(rdram, 100);
    ASSERT_NE(block, nullptr);
    // Host pointers are offsets into the window: guest address 0x81000000 is rdram + 0x01000000.
    EXPECT_GE(static_cast<std::uint8_t*>(block), rdram + 0x01000000);
    vantic::free(rdram, block);
}

TEST(GuestHeap, ExportsAreRegisteredByName) {
    // Clears earlier registrations, so the lookups can succeed only through the call that follows.
    vantic::overlays::reset_overlays();
    vantic::register_heap_exports();
    EXPECT_EQ(vantic::overlays::get_base_export("vantic_alloc"), vantic_alloc);
    EXPECT_EQ(vantic::overlays::get_base_export("vantic_free"), vantic_free);
}

}  // namespace
