#include <gtest/gtest.h>

#include <random>

#include "config_guard.h"
#include "reference_decode.h"
#include "translator/r4300i/instruction.h"

namespace {

using r4300i::InstructionCpu;
using r4300i::UniqueId;
using r4300i_testing::ConfigGuard;

struct PseudoCase {
    uint32_t word;
    UniqueId with_default;  // b, negu, nop on; the other five off
    UniqueId with_all_on;
};

TEST(R4300iDecode, PseudoFormsFollowTheirSwitches) {
    const PseudoCase cases[] = {
        {0x00000000, UniqueId::cpu_nop, UniqueId::cpu_nop},
        {0x00000040, UniqueId::cpu_sll, UniqueId::cpu_sll},        // sll $0,$0,1 is not nop
        {0x10000003, UniqueId::cpu_b, UniqueId::cpu_b},            // beq $0,$0
        {0x10800003, UniqueId::cpu_beq, UniqueId::cpu_beqz},       // beq $4,$0
        {0x10040003, UniqueId::cpu_beq, UniqueId::cpu_beq},        // beq $0,$4
        {0x14800003, UniqueId::cpu_bne, UniqueId::cpu_bnez},       // bne $4,$0
        {0x04110003, UniqueId::cpu_bgezal, UniqueId::cpu_bal},     // bgezal $0
        {0x04910003, UniqueId::cpu_bgezal, UniqueId::cpu_bgezal},  // bgezal $4
        {0x00601025, UniqueId::cpu_or, UniqueId::cpu_move},        // or $2,$3,$0
        {0x00601027, UniqueId::cpu_nor, UniqueId::cpu_not},        // nor $2,$3,$0
        {0x00031023, UniqueId::cpu_negu, UniqueId::cpu_negu},      // subu $2,$0,$3
        {0x00641023, UniqueId::cpu_subu, UniqueId::cpu_subu},      // subu $2,$3,$4
    };
    ConfigGuard guard;
    for (const auto& c : cases) {
        EXPECT_EQ(InstructionCpu(c.word, 0x80000000).getUniqueId(), c.with_default) << std::hex << c.word;
    }
    r4300i::config() = {true, true, true, true, true, true, true, true};
    for (const auto& c : cases) {
        EXPECT_EQ(InstructionCpu(c.word, 0x80000000).getUniqueId(), c.with_all_on) << std::hex << c.word;
    }
    // With b off, beq $0,$0 falls to beqz when that is on, else stays beq.
    r4300i::config().pseudo_b = false;
    EXPECT_EQ(InstructionCpu(0x10000003, 0).getUniqueId(), UniqueId::cpu_beqz);
    r4300i::config().pseudo_beqz = false;
    EXPECT_EQ(InstructionCpu(0x10000003, 0).getUniqueId(), UniqueId::cpu_beq);
}

TEST(R4300iDecode, PseudoFormsKeepTheirFields) {
    const InstructionCpu negu(0x00031023, 0);
    EXPECT_EQ(negu.GetO32_rs(), 0);
    EXPECT_EQ(negu.GetO32_rt(), 3);
    EXPECT_EQ(negu.GetO32_rd(), 2);
    EXPECT_TRUE(negu.modifiesRd());
    const InstructionCpu b(0x1000FFFF, 0x80000010);
    EXPECT_TRUE(b.isBranch());
    EXPECT_EQ(b.getBranchVramGeneric(), 0x80000010u);
}

struct TargetCase {
    uint32_t word, vram, target;
    bool branch;
};

TEST(R4300iDecode, BranchAndJumpTargets) {
    const TargetCase cases[] = {
        {0x1000FFFF, 0x80000100, 0x80000100, true},   // b to itself
        {0x10858000, 0x80020000, 0x80000004, true},   // beq, most negative offset
        {0x14857FFF, 0x80000000, 0x80020000, true},   // bne, most positive offset
        {0x45010002, 0x80001000, 0x8000100C, true},   // bc1t
        {0x41000001, 0x80001000, 0x80001008, true},   // bc0f
        {0x08000400, 0x80001000, 0x80001000, false},  // j keeps the top four bits of the delay slot
        {0x0C3FFFFF, 0x8FFFFFFC, 0x90FFFFFC, false},  // jal whose delay slot crosses into the next region
        {0x03E00008, 0x80001000, 0x00000000, false},  // jr has no static target
    };
    for (const auto& c : cases) {
        const InstructionCpu in(c.word, c.vram);
        EXPECT_EQ(in.isBranch(), c.branch) << std::hex << c.word;
        EXPECT_EQ(in.getBranchVramGeneric(), c.target) << std::hex << c.word;
    }
}

TEST(R4300iDecode, InvalidEncodingsAreReported) {
    const uint32_t invalid[] = {
        0x00000001,  // SPECIAL function 1
        0x04040000,  // REGIMM rt 4
        0x48000000,  // COP2
        0x46000020,  // cvt.s.s
        0x46200021,  // cvt.d.d
        0x46800000,  // add.w
        0x45040000,  // bc1 with rt 4
        0x4C000000,  // COP3
        0x7C000000,  // opcode 31
    };
    for (uint32_t w : invalid) {
        const InstructionCpu in(w, 0);
        EXPECT_FALSE(in.isValid()) << std::hex << w;
        EXPECT_EQ(in.getOpcodeName(), "invalid");
        EXPECT_FALSE(in.isBranch());
        EXPECT_FALSE(in.modifiesRd() || in.modifiesRt());
    }
}

TEST(R4300iDecode, WrittenRegisterPredicates) {
    struct Case {
        uint32_t word;
        bool rd, rt;
    } cases[] = {
        {0x00641021, true, false},   // addu
        {0x2462FFE8, false, true},   // addiu
        {0x8FA4FFF8, false, true},   // lw
        {0xAFA40008, false, false},  // sw
        {0x40046000, false, true},   // mfc0
        {0x44042800, false, true},   // mfc1
        {0x44842800, false, false},  // mtc1
        {0x0320F809, true, false},   // jalr
        {0x00850018, false, false},  // mult
        {0x00001010, true, false},   // mfhi
    };
    for (const auto& c : cases) {
        const InstructionCpu in(c.word, 0);
        EXPECT_EQ(in.modifiesRd(), c.rd) << std::hex << c.word;
        EXPECT_EQ(in.modifiesRt(), c.rt) << std::hex << c.word;
    }
}

TEST(R4300iDecode, DisassemblyWithLabel) {
    const InstructionCpu beq(0x10850003, 0x80000000);
    EXPECT_EQ(beq.disassemble(0), "beq        $4, $5, 0x80000010");
    EXPECT_EQ(beq.disassemble(0, "L_80000010"), "beq        $4, $5, L_80000010");
    EXPECT_EQ(InstructionCpu(0, 0).disassemble(0), "nop");
    EXPECT_EQ(InstructionCpu(0x0320F809, 0).disassemble(0), "jalr       $25");
    EXPECT_EQ(InstructionCpu(0xFFFFFFFF, 0).disassemble(0), "sd         $31, -1($31)");
    EXPECT_EQ(InstructionCpu(0x7C000000, 0).disassemble(0), ".word 0x7C000000");
}

// Seeded random words, biased towards the opcodes with sub-tables, agree with a linear search of the table under
// both pseudo-form configurations.
TEST(R4300iDecode, RandomWordsMatchTheTableSearch) {
    ConfigGuard guard;
    std::mt19937 rng(0x4300);
    const uint32_t majors[] = {0, 1, 16, 17};
    for (bool all_on : {false, true}) {
        r4300i::config() = all_on ? r4300i::Config{true, true, true, true, true, true, true, true} : r4300i::Config{};
        for (int i = 0; i < 100000; ++i) {
            uint32_t w = rng();
            if (i % 2) w = (w & 0x03FFFFFF) | (majors[rng() % 4] << 26);
            if (i % 16 == 0) w &= 0xFC00003F;  // pseudo forms need zero register fields
            const InstructionCpu in(w, 0x80000000 + 4 * static_cast<uint32_t>(i));
            ASSERT_EQ(in.getUniqueId(), r4300i_reference::expected_id(w)) << std::hex << w;
            ASSERT_FALSE(in.disassemble(0).empty());
        }
    }
}

}  // namespace
