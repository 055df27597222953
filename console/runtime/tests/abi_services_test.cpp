#include "console/runtime/abi_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

extern "C" {
std::size_t vantic_abi_c_context_size(void);
std::size_t vantic_abi_c_f_odd_offset(void);
std::uint32_t vantic_abi_c_load_byte(std::uint8_t* rdram, gpr address);
}

namespace {

TEST(Abi, CLayoutMatchesTheHost) {
    EXPECT_EQ(vantic_abi_c_context_size(), sizeof(vantic_context));
    EXPECT_EQ(vantic_abi_c_f_odd_offset(), offsetof(vantic_context, f_odd));
    alignas(8) std::uint8_t window[8] = {0x44, 0x33, 0x22, 0x11};
    // The byte at console address 0x80000000 is host byte 3.
    std::uint8_t* base = window;
    EXPECT_EQ(vantic_abi_c_load_byte(base, 0xFFFFFFFF80000000ull), 0x11u);
}

std::uintptr_t f_odd_offset(vantic_context& ctx) {
    return reinterpret_cast<std::uintptr_t>(ctx.f_odd) - reinterpret_cast<std::uintptr_t>(&ctx);
}

TEST(Abi, PreparedContextIsInThirtyTwoBitMode) {
    vantic_context ctx;
    std::memset(&ctx, 0xA5, sizeof(ctx));
    vantic::prepare_context(&ctx);
    EXPECT_EQ(f_odd_offset(ctx), 260u);
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(ctx.r29, 0u);
    EXPECT_EQ(ctx.cop0_status, 0u);
}

// Status writes: FR switches the odd-register view; the same value changes nothing.
TEST(Abi, StatusWritesSwitchTheRegisterMode) {
    vantic_context ctx;
    vantic::prepare_context(&ctx);
    ctx.f2.u64 = 0x2222222211111111ull;
    ctx.f3.u64 = 0x4444444433333333ull;
    struct Case {
        std::uint32_t value;
        std::uint8_t fr_mode;
        std::uintptr_t f_odd;
        std::uint32_t odd3;  // word view of odd register 3
    };
    const Case cases[] = {
        {0x00000000u, 0, 260, 0x22222222u},  // unchanged value
        {0x04000000u, 1, 264, 0x33333333u},  // FR set: f3 on its own
        {0x04000000u, 1, 264, 0x33333333u},  // written again: nothing changes
        {0x00000000u, 0, 260, 0x22222222u},  // FR cleared: upper half of f2
    };
    for (const Case& c : cases) {
        cop0_status_write(&ctx, c.value);
        EXPECT_EQ(ctx.cop0_status, c.value);
        EXPECT_EQ(ctx.fr_mode, c.fr_mode);
        EXPECT_EQ(f_odd_offset(ctx), c.f_odd);
        EXPECT_EQ(ctx.f_odd[(3 - 1) * 2], c.odd3);
    }
    ctx.cop0_status = 0x80000001u;
    EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF80000001ull);
}

// The reports go to standard output; the child sends it to standard error so the message can be matched.
TEST(AbiDeathTest, FatalReportsOfTranslatedCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vantic_context ctx;
    vantic::prepare_context(&ctx);
    // FR is handled; the message names only the other bit.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            cop0_status_write(&ctx, 0x04000001u);
        },
        testing::ExitedWithCode(1), "Unhandled status register bits changed: 0x00000001\n");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            switch_error("func_80001000", 0x80001234u, 0x80005000u);
        },
        testing::ExitedWithCode(1),
        "Switch-case out of bounds in func_80001000 at 0x80001234 for jump table at 0x80005000");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            do_break(0x80001238u);
        },
        testing::ExitedWithCode(1), "Encountered break at original vram 0x80001238");
}

}  // namespace
