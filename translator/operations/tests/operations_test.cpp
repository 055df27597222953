/*
 * Checks the operation tables that map a decoded instruction id to the record describing its
 * translation. The tests pin the table sizes, keep the keys disjoint, decode raw words and look up
 * the resulting ids, and compare chosen records and flags with what the instructions need. The
 * word cases depend on which pseudo forms the decoder reports, so a change to those switches can
 * move a word to another table.
 */
#include "translator/operations/operations.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace N64Vantic;
using Id = rabbitizer::InstrId::UniqueId;

TEST(OperationTables, SizesAndDisjointKeys) {
    EXPECT_EQ(unary_ops.size(), 35u);
    EXPECT_EQ(binary_ops.size(), 92u);
    EXPECT_EQ(conditional_branch_ops.size(), 20u);
    EXPECT_EQ(store_ops.size(), 10u);
    // One set is shared by all four add calls, so an insert fails as soon as an id was already
    // seen in an earlier table.
    std::set<Id> seen;
    auto add = [&](const auto& table) {
        for (const auto& [id, rec] : table) {
            EXPECT_TRUE(seen.insert(id).second) << rabbitizer::info(id).mnemonic << " is in two tables";
            // An invalid key would give undecodable words a record.
            EXPECT_NE(id, Id::cpu_invalid);
        }
    };
    add(unary_ops);
    add(binary_ops);
    add(conditional_branch_ops);
    add(store_ops);
}

// Every key is an instruction the decoder produces, and its record names only operand fields the instruction
// really encodes; decoded words drive the lookup as the walk does.
struct WordCase {
    uint32_t word;
    const char* table;  // "u", "b", "c", "s" or "-" (none)
};

// The first hit wins, which is unambiguous only while the tables share no key, as the test above
// demands.
const char* table_of(Id id) {
    if (unary_ops.count(id)) return "u";
    if (binary_ops.count(id)) return "b";
    if (conditional_branch_ops.count(id)) return "c";
    if (store_ops.count(id)) return "s";
    return "-";
}

TEST(OperationTables, DecodedWordsFindTheirTable) {
    const WordCase cases[] = {
        {0x3C048000, "u"},  // lui
        {0x00031023, "b"},  // negu
        {0x10000003, "-"},  // b: the walk handles it
        {0x10800003, "c"},  // beq $4,$0 stays beq
        {0x04110003, "c"},  // bgezal $0 stays bgezal
        {0x00601025, "b"},  // or $2,$3,$0 stays or
        {0x00601027, "b"},  // nor $2,$3,$0 stays nor
        {0x00000000, "-"},  // nop
        {0x0085001A, "-"},  // div: emit_muldiv
        {0x46241038, "b"},  // c.sf.d
        {0xF7A40008, "s"},  // sdc1
        {0x44042800, "u"},  // mfc1
        {0x40046000, "-"},  // mfc0
        {0x4620100C, "u"},  // round.w.d
        {0x46201008, "-"},  // round.l.d exists in the enumeration only
    };
    for (const auto& c : cases) {
        const rabbitizer::InstructionCpu in(c.word, 0x80000000);
        // STREQ compares the text; comparing the returned pointers would depend on how literals
        // are merged.
        EXPECT_STREQ(table_of(in.getUniqueId()), c.table) << in.disassemble(0);
    }
}

TEST(OperationTables, RecordsOfNote) {
    // The pseudo form keeps its base fields, so rs is register 0 and the subtraction yields 0 -
    // rt: 0x00031023 gives $2 = 0 - $3.
    const BinaryOp& negu = binary_ops.at(Id::cpu_negu);
    EXPECT_EQ(negu.type, BinaryOpType::Sub32);
    EXPECT_EQ(negu.operands.inputs[0], Operand::Rs);
    EXPECT_EQ(negu.operands.inputs[1], Operand::Rt);

    // Without a NaN operand none of these can hold: f and sf are never true, un and ngle are true
    // only for unordered operands.
    for (Id id : {Id::cpu_c_f_s, Id::cpu_c_sf_s, Id::cpu_c_un_s, Id::cpu_c_ngle_s, Id::cpu_c_f_d, Id::cpu_c_sf_d,
                  Id::cpu_c_un_d, Id::cpu_c_ngle_d}) {
        EXPECT_EQ(binary_ops.at(id).type, BinaryOpType::AlwaysFalse) << rabbitizer::info(id).mnemonic;
    }
    // Each predicate here means "unordered or" an ordinary comparison, and the record keeps just
    // the comparison: nge is unordered or less, ngt is unordered or less or equal.
    struct Cmp {
        Id id;
        BinaryOpType type;
    } cmps[] = {{Id::cpu_c_ueq_s, BinaryOpType::EqualS},  {Id::cpu_c_ngl_d, BinaryOpType::EqualD},
                {Id::cpu_c_ult_s, BinaryOpType::LessS},   {Id::cpu_c_nge_d, BinaryOpType::LessD},
                {Id::cpu_c_ule_d, BinaryOpType::LessEqD}, {Id::cpu_c_ngt_s, BinaryOpType::LessEqS}};
    for (const auto& c : cmps) EXPECT_EQ(binary_ops.at(c.id).type, c.type) << rabbitizer::info(c.id).mnemonic;

    const BinaryOp& lwc1 = binary_ops.at(Id::cpu_lwc1);
    EXPECT_EQ(lwc1.type, BinaryOpType::Lw);
    EXPECT_EQ(lwc1.output, Operand::FtU32L);
    EXPECT_FALSE(lwc1.check_fr);
    EXPECT_TRUE(binary_ops.at(Id::cpu_ldc1).check_fr);

    // srl must drop the upper half so that zeros enter at bit 31, while srav shifts the whole
    // 64-bit register. The variable count is masked by width: 33 acts as 1 in srav but stays 33 in
    // dsrlv.
    EXPECT_EQ(binary_ops.at(Id::cpu_srl).operands.input_ops[0], UnaryOpType::ToU32);
    EXPECT_EQ(binary_ops.at(Id::cpu_srav).operands.input_ops[0], UnaryOpType::ToS64);
    EXPECT_EQ(binary_ops.at(Id::cpu_srav).operands.input_ops[1], UnaryOpType::Mask31);
    EXPECT_EQ(binary_ops.at(Id::cpu_dsrlv).operands.input_ops[1], UnaryOpType::Mask63);
    // The immediate is sign-extended first and then compared unsigned, so 0xFFFF stands for the
    // largest 64-bit value.
    const BinaryOp& sltiu = binary_ops.at(Id::cpu_sltiu);
    EXPECT_EQ(sltiu.operands.inputs[1], Operand::ImmS16);
    EXPECT_EQ(sltiu.operands.input_ops[0], UnaryOpType::ToU64);

    EXPECT_TRUE(conditional_branch_ops.at(Id::cpu_bltzall).link);
    EXPECT_TRUE(conditional_branch_ops.at(Id::cpu_bltzall).likely);
    EXPECT_EQ(conditional_branch_ops.at(Id::cpu_bc1t).comparison, BinaryOpType::NotEqual);
    EXPECT_EQ(conditional_branch_ops.at(Id::cpu_bc1t).operands.inputs[0], Operand::Cop1cs);
    EXPECT_EQ(store_ops.at(Id::cpu_sdc1).value, Operand::FtU64);
    EXPECT_EQ(store_ops.at(Id::cpu_swc1).value, Operand::FtU32L);
    EXPECT_EQ(unary_ops.at(Id::cpu_mfc1).operation, UnaryOpType::ToInt32);
}

// A record may only name float registers of the groups its instruction encodes, and flags must fit its operands.
TEST(OperationTables, FlagsMatchOperands) {
    for (const auto& [id, op] : unary_ops) {
        if (op.check_nan) {
            EXPECT_TRUE(is_single_view(op.input) || is_double_view(op.input)) << rabbitizer::info(id).mnemonic;
        }
        if (op.check_fr) {
            // Either side may be the float one, since moves and loads differ in direction.
            EXPECT_TRUE(is_float_operand(op.output) || is_float_operand(op.input));
        }
    }
    for (const auto& [id, op] : binary_ops) {
        for (Operand in : op.operands.inputs) {
            EXPECT_FALSE(in == Operand::FdU32H || in == Operand::FsU32H || in == Operand::FtU32H);
        }
        if (op.check_nan) {
            // Only the first input is examined; the second is not constrained by this test.
            EXPECT_TRUE(is_single_view(op.operands.inputs[0]) || is_double_view(op.operands.inputs[0]));
        }
    }
}

}  // namespace
