// The signal processor's lookup tables and the task runner's data-memory preparation.
#include "console/runtime/rsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "console/os/rdram.h"

namespace {

TEST(RspTables, MatchAnIndependentComputation) {
    vantic::rsp::constants_init();
    EXPECT_EQ(rspReciprocals[0], 0xFFFF);
    EXPECT_EQ(rspReciprocals[1], 0xFF00);
    EXPECT_EQ(rspReciprocals[511], 0x40);
    EXPECT_EQ(rspInverseSquareRoots[0], 0x6A09);
    EXPECT_EQ(rspInverseSquareRoots[1], 0xFFFF);
    for (int i = 1; i < 512; i++) {
        // 2^26 / (512 + i) in 8.8 fixed point, rounded up by a 2^-34 step, from long double arithmetic.
        const long double reciprocal = std::ldexp(1.0L, 34) / (512 + i);
        const auto expected = static_cast<std::uint16_t>((static_cast<std::uint64_t>(std::floor(reciprocal)) + 1) >> 8);
        ASSERT_EQ(rspReciprocals[i], expected) << i;
    }
    for (int i = 0; i < 512; i++) {
        const std::uint64_t a = (512u + i) >> (i & 1);
        // b = ceil(2^22 / sqrt(a)), then nudged so that it is the smallest with a * b^2 >= 2^44.
        auto b = static_cast<std::uint64_t>(std::ceil(std::ldexp(1.0L, 22) / std::sqrt(static_cast<long double>(a))));
        while (a * (b - 1) * (b - 1) >= (1ull << 44)) {
            b--;
        }
        while (a * b * b < (1ull << 44)) {
            b++;
        }
        ASSERT_EQ(rspInverseSquareRoots[i], static_cast<std::uint16_t>((b - 1) >> 1)) << i;
    }
}

std::uint32_t g_ucode_address = 0;
int fake_ucode(std::uint8_t*, std::uint32_t address) {
    g_ucode_address = address;
    return 1;
}
int failing_ucode(std::uint8_t*, std::uint32_t) { return 3; }
vantic::rsp::ucode_func_t lookup(const OSTask* task) {
    return task->type == 2 ? &fake_ucode : task->type == 4 ? &failing_ucode : nullptr;
}

TEST(RspRunner, LoadsDataMemoryAndRunsTheMicrocode) {
    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    vantic::rsp::set_callbacks({&lookup});
    for (std::uint32_t i = 0; i < 0x1000; i++) {
        rdram[0x4000 + i] = static_cast<std::uint8_t>(i * 3);
    }
    OSTask task{};
    task.type = 2;
    task.ucode = 0x80001234u;
    // KSEG0 with low bits set: loaded from the 8-byte aligned physical address.
    task.ucode_data = 0x80004005u;
    ASSERT_TRUE(vantic::rsp::run_task(rdram, &task));
    EXPECT_EQ(g_ucode_address, 0x80001234u);
    // dmem keeps RDRAM's arrangement.
    for (std::uint32_t i = 0; i < 0xF80; i++) {
        ASSERT_EQ(dmem[i], rdram[0x4000 + i]) << i;
    }
    EXPECT_EQ(std::memcmp(dmem + 0xFC0, &task, sizeof(task)), 0);

    task.type = 3;
    EXPECT_FALSE(vantic::rsp::run_task(rdram, &task));
    task.type = 4;
    EXPECT_FALSE(vantic::rsp::run_task(rdram, &task));
    vantic::rsp::set_callbacks({});
}

}  // namespace
