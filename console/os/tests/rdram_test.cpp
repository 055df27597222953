#include "console/os/rdram.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/os/os_types.h"
#include "vantic_abi.h"

namespace {

// Word, half and byte placement of console addresses in the window.
TEST(RdramWindow, SwizzlesBytesAndHalvesAndKeepsWordsNative) {
    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    vantic_store_word(rdram, 0x80000000u, 0x11223344u);
    std::uint32_t native;
    std::memcpy(&native, rdram, 4);
    EXPECT_EQ(native, 0x11223344u);

    struct Case {
        std::uint32_t address;
        std::uint64_t host_offset;
    };
    const Case bytes[] = {{0x80000000u, 3}, {0x80000001u, 2}, {0x80000002u, 1}, {0x80000003u, 0}, {0x80000107u, 0x104}};
    for (const Case& c : bytes) {
        std::uint8_t* rdram_local = rdram;
        {
            std::uint8_t* rdram = rdram_local;
            MEM_B(0, static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(c.address)))) = 0x5A;
        }
        EXPECT_EQ(rdram[c.host_offset], 0x5A) << std::hex << c.address;
        rdram[c.host_offset] = 0;
    }
    vantic_store_word(rdram, 0x80000000u, 0x11223344u);
    // The half at 0x80000002 is host bytes 0-1, the one at 0x80000000 host bytes 2-3.
    gpr base = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(0x80000000u)));
    MEM_H(2, base) = 0x1234;
    std::uint16_t half;
    std::memcpy(&half, rdram, 2);
    EXPECT_EQ(half, 0x1234);
    EXPECT_EQ(MEM_HU(0, base), 0x1122);
    EXPECT_EQ(MEM_BU(0, base), 0x11);

    // 64-bit values: high word at the lower address.
    SD(0x0102030405060708ull, 8, base);
    EXPECT_EQ(vantic_load_word(rdram, 0x80000008u), 0x01020304u);
    EXPECT_EQ(vantic_load_word(rdram, 0x8000000Cu), 0x05060708u);
    EXPECT_EQ(LD(8, base), 0x0102030405060708ull);

    // Sign-extended and plain 32-bit forms of an address reach the same byte; the last read-write word is usable.
    EXPECT_EQ(VANTIC_HOST_OFFSET(0xFFFFFFFF80000010ull), VANTIC_HOST_OFFSET(0x80000010u));
    vantic_store_word(rdram, 0x9FFFFFFCu, 7);
    EXPECT_EQ(vantic_load_word(rdram, 0x9FFFFFFCu), 7u);
}

TEST(RdramWindow, UnalignedLoadsAndStoresFollowBigEndianRules) {
    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    vantic_store_word(rdram, 0x80000100u, 0x11223344u);
    vantic_store_word(rdram, 0x80000104u, 0x55667788u);
    const gpr base = 0xFFFFFFFF80000100ull;
    struct Case {
        int offset;
        std::uint32_t lwl, lwr;
    };
    // Register starts as 0xAABBCCDD.
    const Case cases[] = {{0, 0x11223344u, 0xAABBCC11u},
                          {1, 0x223344DDu, 0xAABB1122u},
                          {2, 0x3344CCDDu, 0xAA112233u},
                          {3, 0x44BBCCDDu, 0x11223344u}};
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(do_lwl(rdram, 0xAABBCCDDull, c.offset, base)), c.lwl) << c.offset;
        EXPECT_EQ(static_cast<std::uint32_t>(do_lwr(rdram, 0xAABBCCDDull, c.offset, base)), c.lwr) << c.offset;
    }
    do_swl(rdram, 1, base, 0xAABBCCDDull);
    EXPECT_EQ(vantic_load_word(rdram, 0x80000100u), 0x11AABBCCu);
    do_swr(rdram, 1, base, 0xAABBCCDDull);
    EXPECT_EQ(vantic_load_word(rdram, 0x80000100u), 0xCCDDBBCCu);
    vantic_store_word(rdram, 0x80000100u, 0x11223344u);
    EXPECT_EQ(do_ldl(rdram, 0, 0, base), 0x1122334455667788ull);
    EXPECT_EQ(do_ldr(rdram, 0, 7, base), 0x1122334455667788ull);
}

TEST(RdramWindowDeathTest, AccessOutsideTheWindowFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    // Console addresses from 0xA0000000 and below 0x80000000 lie in the inaccessible part of the reservation.
    EXPECT_DEATH({ (void)*reinterpret_cast<volatile std::uint32_t*>(VANTIC_HOST_PTR(rdram, 0xA0000000u)); }, "");
    EXPECT_DEATH({ *reinterpret_cast<volatile std::uint32_t*>(VANTIC_HOST_PTR(rdram, 0x00000010u)) = 1; }, "");
}

}  // namespace
