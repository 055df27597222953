// The QEMU side of the differential harness on its own: blocks reach the MIPS registers and come back intact.
#include <gtest/gtest.h>

#include "harness/mips_program.h"

namespace oracle {
namespace {

class QemuHarness : public ::testing::TestWithParam<Abi> {};

// t_id does nothing, so its block must come back as it was sent; t_sum reads and writes both
// registers and window. Running the two in one batch also checks that results keep their order.
TEST_P(QemuHarness, RegistersAndWindowRoundTrip) {
    const Abi abi = GetParam();
    ScratchDir dir("harness");
    std::string error;
    const SourceFile src{"id.s",
                         ".set noreorder\n.text\n.globl t_id\n.ent t_id\nt_id:\n  jr $31\n  nop\n.end t_id\n"
                         ".globl t_sum\n.ent t_sum\nt_sum:\n  addu $2, $4, $5\n  lw $3, 0($6)\n  sw $2, 4($6)\n"
                         "  jr $31\n  nop\n.end t_sum\n"};
    auto program = build_program(abi, {src}, dir.path(), &error);
    ASSERT_TRUE(program) << error;

    Block id = make_block(program->address_of("t_id"));
    for (int r = 1; r < 32; ++r) {
        // $0 is hardwired to zero and $29 is the stack pointer, so neither gets a pattern. Under
        // o32, $5 holds 0x05 in each byte.
        if (r != 29) id.gpr[r] = 0x0101010101010101ull * r * (abi == Abi::O32 ? 1 : 0x11);
    }
    for (int f = 0; f < 32; ++f) id.fpr[f] = 0x3FF0000000000000ull + f;
    for (size_t i = 0; i < id.window.size(); ++i) id.window[i] = uint8_t(i * 13);

    Block sum = make_block(program->address_of("t_sum"));
    // 0x7FFFFFFF + 1 crosses into the sign bit; addu wraps to 0x80000000 without a trap.
    sum.gpr[4] = 0x7FFFFFFF;
    sum.gpr[5] = 1;
    sum.gpr[6] = kWindowAddr + 0x40;
    sum.put32(kWindowAddr + 0x40, 0xCAFEF00D);

    auto results = run_qemu(*program, {id, sum}, dir.path(), &error);
    ASSERT_TRUE(results) << error;
    Block expected = id;
    // The call needs $31 for its return address, so the pattern set above cannot survive there;
    // the address reported in ra is expected instead.
    expected.gpr[31] = (*results)[0].ra;
    EXPECT_EQ(diff_blocks(expected, (*results)[0], abi), "");
    EXPECT_NE((*results)[0].ra, 0u);

    const Block& s = (*results)[1];
    EXPECT_EQ(s.gpr[2] & 0xFFFFFFFF, 0x80000000u);
    EXPECT_EQ(s.gpr[3] & 0xFFFFFFFF, 0xCAFEF00Du);
    EXPECT_EQ(s.get32(kWindowAddr + 0x44), 0x80000000u);
    if (abi == Abi::N32) {
        // In 64-bit registers the result of addu is sign-extended from bit 31.
        EXPECT_EQ(s.gpr[2], 0xFFFFFFFF80000000ull);
    }
}

INSTANTIATE_TEST_SUITE_P(Abis, QemuHarness, ::testing::Values(Abi::O32, Abi::N32),
                         [](const auto& info) { return info.param == Abi::O32 ? "o32" : "n32"; });

}  // namespace
}  // namespace oracle
