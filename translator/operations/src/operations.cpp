/*
 * Describes MIPS instructions as data: four constant tables map an instruction id to its
 * operation, operands and flags, and op_records gives quick access to them through an array
 * indexed by id. The make functions each build one table, using ops to write operand pairs, and
 * the float comparisons are added by a loop. The array is filled on the first op_records call with
 * pointers into the tables, so the tables must be built before that call and must not change after
 * it. A row only names an operation; the code that reads it gives it its effect.
 */
#include "translator/operations/operations.h"

#include <algorithm>
#include <array>

namespace N64Vantic {

namespace {

using Id = rabbitizer::InstrId::UniqueId;
using O = Operand;
using U = UnaryOpType;
using B = BinaryOpType;
using S = StoreOpType;

// Takes the operands first and their conversions last, the reverse of the order in BinaryOperands,
// so that rows without conversions stay short. A single conversion applies to the first operand:
// ops(O::Rt, O::Sa, U::ToU32) converts Rt and leaves the shift amount as it is.
constexpr BinaryOperands ops(O a, O b, U ca = U::None, U cb = U::None) { return {{ca, cb}, {a, b}}; }

// The tables are built in this order during static initialisation; each key occurs once.
OpTable<UnaryOp> make_unary_ops() {
    // Each row gives operation, output, input, check_fr and check_nan. The moves to the float unit
    // have an Fs view as output because these instructions name the float register in the fs
    // field. mfc1 goes through ToInt32 since a 64-bit general register holds a word sign-extended,
    // while dmfc1 moves all 64 bits unchanged. The plain register transfers leave check_fr off,
    // and the float moves, arithmetic and conversions set it. Word conversions pair a U32L view
    // with a Fs or Fd view of the other format, so an integer is never read as a float.
    return {
        {Id::cpu_lui, {U::Lui, O::Rt, O::ImmU16, false, false}},
        {Id::cpu_mthi, {U::None, O::Hi, O::Rs, false, false}},
        {Id::cpu_mtlo, {U::None, O::Lo, O::Rs, false, false}},
        {Id::cpu_mfhi, {U::None, O::Rd, O::Hi, false, false}},
        {Id::cpu_mflo, {U::None, O::Rd, O::Lo, false, false}},
        {Id::cpu_mtc1, {U::None, O::FsU32L, O::Rt, false, false}},
        {Id::cpu_mfc1, {U::ToInt32, O::Rt, O::FsU32L, false, false}},
        {Id::cpu_dmtc1, {U::None, O::FsU64, O::Rt, false, false}},
        {Id::cpu_dmfc1, {U::None, O::Rt, O::FsU64, false, false}},
        {Id::cpu_mov_s, {U::None, O::Fd, O::Fs, true, false}},
        {Id::cpu_mov_d, {U::None, O::FdDouble, O::FsDouble, true, false}},
        {Id::cpu_neg_s, {U::NegS, O::Fd, O::Fs, true, true}},
        {Id::cpu_neg_d, {U::NegD, O::FdDouble, O::FsDouble, true, true}},
        {Id::cpu_abs_s, {U::AbsS, O::Fd, O::Fs, true, true}},
        {Id::cpu_abs_d, {U::AbsD, O::FdDouble, O::FsDouble, true, true}},
        {Id::cpu_sqrt_s, {U::SqrtS, O::Fd, O::Fs, true, true}},
        {Id::cpu_sqrt_d, {U::SqrtD, O::FdDouble, O::FsDouble, true, true}},
        {Id::cpu_cvt_s_w, {U::CvtSW, O::Fd, O::FsU32L, true, false}},
        {Id::cpu_cvt_w_s, {U::CvtWS, O::FdU32L, O::Fs, true, false}},
        {Id::cpu_cvt_d_w, {U::CvtDW, O::FdDouble, O::FsU32L, true, false}},
        {Id::cpu_cvt_w_d, {U::CvtWD, O::FdU32L, O::FsDouble, true, false}},
        {Id::cpu_cvt_d_s, {U::CvtDS, O::FdDouble, O::Fs, true, true}},
        {Id::cpu_cvt_s_d, {U::CvtSD, O::Fd, O::FsDouble, true, true}},
        {Id::cpu_cvt_d_l, {U::CvtDL, O::FdDouble, O::FsU64, true, false}},
        {Id::cpu_cvt_l_d, {U::CvtLD, O::FdU64, O::FsDouble, true, true}},
        {Id::cpu_cvt_s_l, {U::CvtSL, O::Fd, O::FsU64, true, false}},
        {Id::cpu_cvt_l_s, {U::CvtLS, O::FdU64, O::Fs, true, true}},
        {Id::cpu_trunc_w_s, {U::TruncWS, O::FdU32L, O::Fs, true, false}},
        {Id::cpu_trunc_w_d, {U::TruncWD, O::FdU32L, O::FsDouble, true, false}},
        {Id::cpu_round_w_s, {U::RoundWS, O::FdU32L, O::Fs, true, false}},
        {Id::cpu_round_w_d, {U::RoundWD, O::FdU32L, O::FsDouble, true, false}},
        {Id::cpu_ceil_w_s, {U::CeilWS, O::FdU32L, O::Fs, true, false}},
        {Id::cpu_ceil_w_d, {U::CeilWD, O::FdU32L, O::FsDouble, true, false}},
        {Id::cpu_floor_w_s, {U::FloorWS, O::FdU32L, O::Fs, true, false}},
        {Id::cpu_floor_w_d, {U::FloorWD, O::FdU32L, O::FsDouble, true, false}},
    };
}

// The sixteen float comparisons of one precision collapse onto four tests (never, equal, less, less-or-equal).
void add_compares(OpTable<BinaryOp>& t, const Id (&ids)[16], bool is_double) {
    // Both inputs must use the view of the same precision as the tests chosen below.
    const O a = is_double ? O::FsDouble : O::Fs;
    const O b = is_double ? O::FtDouble : O::Ft;
    // The order matters, since the index is made of two condition bits: 1 stands for equal, 2 for
    // less, and 3 for both.
    const B tests[4] = {B::AlwaysFalse, is_double ? B::EqualD : B::EqualS, is_double ? B::LessD : B::LessS,
                        is_double ? B::LessEqD : B::LessEqS};
    for (int cond = 0; cond < 16; ++cond) {
        // The shift drops the unordered bit and the mask drops the signalling bit. For c.lt,
        // condition 12, 12 >> 1 is 6 and 6 & 3 is 2, the less test; c.olt, condition 4, also gives
        // 2. c.ueq, condition 3, gives 1 and so shares the test of c.eq.
        t.emplace(ids[cond], BinaryOp{tests[(cond >> 1) & 3], O::Cop1cs, ops(a, b), true, false});
    }
}

// Loads are binary operations too: their inputs are the base register and the signed offset, and
// the type names the access. add and addu have equal records, as do the other trapping and
// non-trapping pairs, so code that must tell them apart has to look at the instruction id. negu
// keeps Rs as its first input because its rs field is register 0, which reads as 0.
OpTable<BinaryOp> make_binary_ops() {
    // Variable shifts take the value from Rt and the amount from Rs, masked as MIPS requires: sllv
    // by 33 shifts by 1. The forms ending in 32 use Sa32, so dsll32 with amount 4 shifts by 36.
    // Right shifts need the conversion on Rt to choose between zero and sign fill; sra converts to
    // 64 bits, not 32, so the upper half of the register is still present when it is shifted.
    // sltiu compares unsigned but sign-extends its immediate, so 0xFFFF stands for the largest
    // 64-bit value. lwc1 and ldc1 reuse the integer load types and differ in their output view.
    OpTable<BinaryOp> t{
        {Id::cpu_addu, {B::Add32, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_add, {B::Add32, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_negu, {B::Sub32, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_subu, {B::Sub32, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_sub, {B::Sub32, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_daddu, {B::Add64, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_dadd, {B::Add64, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_dsubu, {B::Sub64, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_dsub, {B::Sub64, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_addi, {B::Add32, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_addiu, {B::Add32, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_daddi, {B::Add64, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_daddiu, {B::Add64, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_and, {B::And, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_or, {B::Or, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_nor, {B::Nor, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_xor, {B::Xor, O::Rd, ops(O::Rs, O::Rt), false, false}},
        {Id::cpu_andi, {B::And, O::Rt, ops(O::Rs, O::ImmU16), false, false}},
        {Id::cpu_ori, {B::Or, O::Rt, ops(O::Rs, O::ImmU16), false, false}},
        {Id::cpu_xori, {B::Xor, O::Rt, ops(O::Rs, O::ImmU16), false, false}},
        {Id::cpu_sllv, {B::Sll32, O::Rd, ops(O::Rt, O::Rs, U::None, U::Mask31), false, false}},
        {Id::cpu_dsllv, {B::Sll64, O::Rd, ops(O::Rt, O::Rs, U::None, U::Mask63), false, false}},
        {Id::cpu_srlv, {B::Srl32, O::Rd, ops(O::Rt, O::Rs, U::ToU32, U::Mask31), false, false}},
        {Id::cpu_dsrlv, {B::Srl64, O::Rd, ops(O::Rt, O::Rs, U::ToU64, U::Mask63), false, false}},
        {Id::cpu_srav, {B::Sra32, O::Rd, ops(O::Rt, O::Rs, U::ToS64, U::Mask31), false, false}},
        {Id::cpu_dsrav, {B::Sra64, O::Rd, ops(O::Rt, O::Rs, U::ToS64, U::Mask63), false, false}},
        {Id::cpu_sll, {B::Sll32, O::Rd, ops(O::Rt, O::Sa), false, false}},
        {Id::cpu_dsll, {B::Sll64, O::Rd, ops(O::Rt, O::Sa), false, false}},
        {Id::cpu_dsll32, {B::Sll64, O::Rd, ops(O::Rt, O::Sa32), false, false}},
        {Id::cpu_srl, {B::Srl32, O::Rd, ops(O::Rt, O::Sa, U::ToU32), false, false}},
        {Id::cpu_dsrl, {B::Srl64, O::Rd, ops(O::Rt, O::Sa, U::ToU64), false, false}},
        {Id::cpu_dsrl32, {B::Srl64, O::Rd, ops(O::Rt, O::Sa32, U::ToU64), false, false}},
        {Id::cpu_sra, {B::Sra32, O::Rd, ops(O::Rt, O::Sa, U::ToS64), false, false}},
        {Id::cpu_dsra, {B::Sra64, O::Rd, ops(O::Rt, O::Sa, U::ToS64), false, false}},
        {Id::cpu_dsra32, {B::Sra64, O::Rd, ops(O::Rt, O::Sa32, U::ToS64), false, false}},
        {Id::cpu_slt, {B::Less, O::Rd, ops(O::Rs, O::Rt, U::ToS64, U::ToS64), false, false}},
        {Id::cpu_sltu, {B::Less, O::Rd, ops(O::Rs, O::Rt, U::ToU64, U::ToU64), false, false}},
        {Id::cpu_slti, {B::Less, O::Rt, ops(O::Rs, O::ImmS16, U::ToS64), false, false}},
        {Id::cpu_sltiu, {B::Less, O::Rt, ops(O::Rs, O::ImmS16, U::ToU64), false, false}},
        {Id::cpu_add_s, {B::AddS, O::Fd, ops(O::Fs, O::Ft), true, true}},
        {Id::cpu_sub_s, {B::SubS, O::Fd, ops(O::Fs, O::Ft), true, true}},
        {Id::cpu_mul_s, {B::MulS, O::Fd, ops(O::Fs, O::Ft), true, true}},
        {Id::cpu_div_s, {B::DivS, O::Fd, ops(O::Fs, O::Ft), true, true}},
        {Id::cpu_add_d, {B::AddD, O::FdDouble, ops(O::FsDouble, O::FtDouble), true, true}},
        {Id::cpu_sub_d, {B::SubD, O::FdDouble, ops(O::FsDouble, O::FtDouble), true, true}},
        {Id::cpu_mul_d, {B::MulD, O::FdDouble, ops(O::FsDouble, O::FtDouble), true, true}},
        {Id::cpu_div_d, {B::DivD, O::FdDouble, ops(O::FsDouble, O::FtDouble), true, true}},
        {Id::cpu_ld, {B::Ld, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lw, {B::Lw, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lwu, {B::Lwu, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lh, {B::Lh, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lhu, {B::Lhu, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lb, {B::Lb, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lbu, {B::Lbu, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_ldl, {B::Ldl, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_ldr, {B::Ldr, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lwl, {B::Lwl, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lwr, {B::Lwr, O::Rt, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_lwc1, {B::Lw, O::FtU32L, ops(O::Rs, O::ImmS16), false, false}},
        {Id::cpu_ldc1, {B::Ld, O::FtU64, ops(O::Rs, O::ImmS16), true, false}},
    };
    // Condition field order: f un eq ueq olt ult ole ule sf ngle seq ngl lt nge le ngt.
    const Id single[16] = {Id::cpu_c_f_s,   Id::cpu_c_un_s,   Id::cpu_c_eq_s,  Id::cpu_c_ueq_s,
                           Id::cpu_c_olt_s, Id::cpu_c_ult_s,  Id::cpu_c_ole_s, Id::cpu_c_ule_s,
                           Id::cpu_c_sf_s,  Id::cpu_c_ngle_s, Id::cpu_c_seq_s, Id::cpu_c_ngl_s,
                           Id::cpu_c_lt_s,  Id::cpu_c_nge_s,  Id::cpu_c_le_s,  Id::cpu_c_ngt_s};
    // Must list the conditions in the same order as the single-precision array, because
    // add_compares takes the position as the condition number. Swapping two entries would compile
    // and give both instructions the wrong test.
    const Id dbl[16] = {Id::cpu_c_f_d,   Id::cpu_c_un_d,   Id::cpu_c_eq_d,  Id::cpu_c_ueq_d,
                        Id::cpu_c_olt_d, Id::cpu_c_ult_d,  Id::cpu_c_ole_d, Id::cpu_c_ule_d,
                        Id::cpu_c_sf_d,  Id::cpu_c_ngle_d, Id::cpu_c_seq_d, Id::cpu_c_ngl_d,
                        Id::cpu_c_lt_d,  Id::cpu_c_nge_d,  Id::cpu_c_le_d,  Id::cpu_c_ngt_d};
    add_compares(t, single, false);
    add_compares(t, dbl, true);
    return t;
}

// The likely form of a branch repeats the row of the plain form with the last flag set, so the two
// must be changed together.
OpTable<ConditionalBranchOp> make_conditional_branch_ops() {
    // No conversion is applied, so equality is asked of the full registers, not just their low
    // words.
    const BinaryOperands rs_rt = ops(O::Rs, O::Rt);
    // The signed conversion is what makes the sign tests work: taken as unsigned, no value would
    // be below zero and bltz could never be taken.
    const BinaryOperands rs_zero = ops(O::Rs, O::Zero, U::ToS64);
    // The condition value is compared with zero, so bc1f is an equal test and bc1t a not-equal
    // test.
    const BinaryOperands cc_zero = ops(O::Cop1cs, O::Zero);
    // After the comparison and operands come link and then likely. The two flags are independent,
    // and bgezall and bltzall set both.
    return {
        {Id::cpu_beq, {B::Equal, rs_rt, false, false}},         {Id::cpu_beql, {B::Equal, rs_rt, false, true}},
        {Id::cpu_bne, {B::NotEqual, rs_rt, false, false}},      {Id::cpu_bnel, {B::NotEqual, rs_rt, false, true}},
        {Id::cpu_bgez, {B::GreaterEq, rs_zero, false, false}},  {Id::cpu_bgezl, {B::GreaterEq, rs_zero, false, true}},
        {Id::cpu_bgtz, {B::Greater, rs_zero, false, false}},    {Id::cpu_bgtzl, {B::Greater, rs_zero, false, true}},
        {Id::cpu_blez, {B::LessEq, rs_zero, false, false}},     {Id::cpu_blezl, {B::LessEq, rs_zero, false, true}},
        {Id::cpu_bltz, {B::Less, rs_zero, false, false}},       {Id::cpu_bltzl, {B::Less, rs_zero, false, true}},
        {Id::cpu_bgezal, {B::GreaterEq, rs_zero, true, false}}, {Id::cpu_bgezall, {B::GreaterEq, rs_zero, true, true}},
        {Id::cpu_bltzal, {B::Less, rs_zero, true, false}},      {Id::cpu_bltzall, {B::Less, rs_zero, true, true}},
        {Id::cpu_bc1f, {B::Equal, cc_zero, false, false}},      {Id::cpu_bc1fl, {B::Equal, cc_zero, false, true}},
        {Id::cpu_bc1t, {B::NotEqual, cc_zero, false, false}},   {Id::cpu_bc1tl, {B::NotEqual, cc_zero, false, true}},
    };
}

// A record holds only the value to store, since the address is formed the same way for each row.
// It has no check_fr field, unlike the row of ldc1, so a reader can recognise a float store only
// by its type or operand.
OpTable<StoreOp> make_store_ops() {
    // The left and right forms have types of their own because they write just part of a word or
    // doubleword, depending on the address.
    return {
        {Id::cpu_sd, {S::Sd, O::Rt}},         {Id::cpu_sdl, {S::Sdl, O::Rt}}, {Id::cpu_sdr, {S::Sdr, O::Rt}},
        {Id::cpu_sw, {S::Sw, O::Rt}},         {Id::cpu_swl, {S::Swl, O::Rt}}, {Id::cpu_swr, {S::Swr, O::Rt}},
        {Id::cpu_sh, {S::Sh, O::Rt}},         {Id::cpu_sb, {S::Sb, O::Rt}},   {Id::cpu_sdc1, {S::Sdc1, O::FtU64}},
        {Id::cpu_swc1, {S::Swc1, O::FtU32L}},
    };
}

}  // namespace

// These const objects are visible to other files only because the header, included above, declares
// them extern; without that they would be local to this one.
const OpTable<UnaryOp> unary_ops = make_unary_ops();
const OpTable<BinaryOp> binary_ops = make_binary_ops();
const OpTable<ConditionalBranchOp> conditional_branch_ops = make_conditional_branch_ops();
const OpTable<StoreOp> store_ops = make_store_ops();

// The first call builds the array and later calls just index it. The returned reference stays
// valid for the rest of the program. Do not call this from the static initialisation of another
// file, where the tables may not be built yet and the array would be filled from them for good.
const OpRecords& op_records(rabbitizer::InstrId::UniqueId id) {
    using Id = rabbitizer::InstrId::UniqueId;
    // A local static is initialised once, even when several threads make the first call together.
    static const auto by_id = [] {
        // The one extra record at the end is never filled and serves ids outside the range. The
        // braces set each pointer to null, which is how a caller sees that a table has no row for
        // an id.
        std::array<OpRecords, size_t(Id::count) + 1> records{};
        // The loop variable has to be a reference: with a copy, the stored address would point at
        // a local that is gone after the iteration. Map elements keep their address, and the
        // tables are const, so the pointers remain good.
        for (const auto& [i, op] : unary_ops) records[size_t(i)].unary = &op;
        for (const auto& [i, op] : binary_ops) records[size_t(i)].binary = &op;
        for (const auto& [i, op] : conditional_branch_ops) records[size_t(i)].branch = &op;
        for (const auto& [i, op] : store_ops) records[size_t(i)].store = &op;
        return records;
    }();
    // An id equal to count or above it lands on the empty last record, so a caller gets four null
    // pointers, not a read past the array.
    return by_id[std::min(size_t(id), size_t(Id::count))];
}

}  // namespace N64Vantic
