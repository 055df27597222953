// What each table-driven MIPS instruction computes, reads and writes. The walk looks an instruction id up in
// these four tables and hands the record to the back end; an id in no table is handled by the walk itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "translator/decoder/decoder.h"

namespace N64Vantic {

enum class Operand : uint32_t {
    Rd,  // general registers (64 bits); register 0 reads as 0 and ignores writes
    Rs,
    Rt,
    Fd,  // single-precision view of a float register
    Fs,
    Ft,
    FdDouble,  // double-precision view
    FsDouble,
    FtDouble,
    FdU32L,  // 32-bit word view; odd registers go through f_odd
    FsU32L,
    FtU32L,
    FdU32H,  // high word of the slot (no table entry uses these)
    FsU32H,
    FtU32H,
    FdU64,  // the whole slot as a 64-bit integer
    FsU64,
    FtU64,
    ImmU16,  // 16-bit immediate, zero-extended
    ImmS16,  // 16-bit immediate, sign-extended
    Sa,      // shift amount
    Sa32,    // shift amount + 32
    Cop1cs,  // the floating-point condition value
    Hi,
    Lo,
    Zero,
};

enum class UnaryOpType : uint32_t {
    None,
    ToS32,
    ToU32,
    ToS64,
    ToU64,
    Lui,
    Mask31,
    Mask63,
    ToInt32,
    NegS,
    NegD,
    AbsS,
    AbsD,
    SqrtS,
    SqrtD,
    CvtSW,
    CvtWS,
    CvtDW,
    CvtWD,
    CvtDS,
    CvtSD,
    CvtDL,
    CvtLD,
    CvtSL,
    CvtLS,
    TruncWS,
    TruncWD,
    TruncLS,
    TruncLD,
    RoundWS,
    RoundWD,
    RoundLS,
    RoundLD,
    CeilWS,
    CeilWD,
    CeilLS,
    CeilLD,
    FloorWS,
    FloorWD,
    FloorLS,
    FloorLD,
};

enum class BinaryOpType : uint32_t {
    Add32,
    Sub32,
    Add64,
    Sub64,
    AddS,
    AddD,
    SubS,
    SubD,
    MulS,
    MulD,
    DivS,
    DivD,
    And,
    Or,
    Nor,
    Xor,
    Sll32,
    Sll64,
    Srl32,
    Srl64,
    Sra32,
    Sra64,
    Equal,
    NotEqual,
    Less,
    LessEq,
    Greater,
    GreaterEq,
    EqualS,
    LessS,
    LessEqS,
    EqualD,
    LessD,
    LessEqD,
    Ld,
    Lw,
    Lwu,
    Lh,
    Lhu,
    Lb,
    Lbu,
    Ldl,
    Ldr,
    Lwl,
    Lwr,
    AlwaysTrue,
    AlwaysFalse,
    COUNT,
};

enum class StoreOpType : uint32_t { Sd, Sdl, Sdr, Sw, Swl, Swr, Sh, Sb, Sdc1, Swc1 };

struct UnaryOp {
    UnaryOpType operation;
    Operand output;
    Operand input;
    bool check_fr;
    bool check_nan;
};

struct BinaryOperands {
    // Conversion applied to each input before the operation.
    std::array<UnaryOpType, 2> input_ops;
    std::array<Operand, 2> inputs;
};

struct BinaryOp {
    BinaryOpType type;
    Operand output;
    BinaryOperands operands;
    bool check_fr;
    bool check_nan;
};

struct ConditionalBranchOp {
    BinaryOpType comparison;
    BinaryOperands operands;
    bool link;
    bool likely;
};

struct StoreOp {
    StoreOpType type;
    // The address is always rs plus the sign-extended immediate (or its relocated value).
    Operand value;
};

// Hashes an instruction id by its integer value.
struct InstrIdHash {
    size_t operator()(rabbitizer::InstrId::UniqueId id) const noexcept { return static_cast<size_t>(id); }
};

template <typename Record>
using OpTable = std::unordered_map<rabbitizer::InstrId::UniqueId, Record, InstrIdHash>;

extern const OpTable<UnaryOp> unary_ops;
extern const OpTable<BinaryOp> binary_ops;
extern const OpTable<ConditionalBranchOp> conditional_branch_ops;
extern const OpTable<StoreOp> store_ops;

// The tables' records of one instruction (null where a table has none), found by indexing: the walk looks up every
// instruction, and the maps hash and divide for each lookup.
struct OpRecords {
    const UnaryOp* unary = nullptr;
    const BinaryOp* binary = nullptr;
    const ConditionalBranchOp* branch = nullptr;
    const StoreOp* store = nullptr;
};
const OpRecords& op_records(rabbitizer::InstrId::UniqueId id);

// Operand groups used by the per-entry checks.
constexpr bool is_fd_operand(Operand o) {
    return o == Operand::Fd || o == Operand::FdDouble || o == Operand::FdU32L || o == Operand::FdU32H ||
           o == Operand::FdU64;
}
constexpr bool is_fs_operand(Operand o) {
    return o == Operand::Fs || o == Operand::FsDouble || o == Operand::FsU32L || o == Operand::FsU32H ||
           o == Operand::FsU64;
}
constexpr bool is_ft_operand(Operand o) {
    return o == Operand::Ft || o == Operand::FtDouble || o == Operand::FtU32L || o == Operand::FtU32H ||
           o == Operand::FtU64;
}
constexpr bool is_float_operand(Operand o) { return o >= Operand::Fd && o <= Operand::FtU64; }
constexpr bool is_single_view(Operand o) { return o >= Operand::Fd && o <= Operand::Ft; }
constexpr bool is_double_view(Operand o) { return o >= Operand::FdDouble && o <= Operand::FtDouble; }

}  // namespace N64Vantic
