#include "translator/cgenerator/cgenerator.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "select_print.h"
#include "translator/generator/walk_impl.h"

namespace N64Vantic {

namespace {

struct BinaryOpFields {
    std::string func_string;
    std::string infix_string;
};

const std::array<BinaryOpFields, size_t(BinaryOpType::COUNT)> c_op_fields = [] {
    std::array<BinaryOpFields, size_t(BinaryOpType::COUNT)> f{};
    auto set = [&](BinaryOpType t, const char* func, const char* infix) { f[size_t(t)] = {func, infix}; };
    using B = BinaryOpType;
    set(B::Add32, "ADD32", "");
    set(B::Sub32, "SUB32", "");
    for (B t : {B::Add64, B::AddS, B::AddD}) set(t, "", "+");
    for (B t : {B::Sub64, B::SubS, B::SubD}) set(t, "", "-");
    set(B::MulS, "MUL_S", "");
    set(B::MulD, "MUL_D", "");
    set(B::DivS, "DIV_S", "");
    set(B::DivD, "DIV_D", "");
    set(B::And, "", "&");
    set(B::Or, "", "|");
    set(B::Nor, "~", "|");
    set(B::Xor, "", "^");
    set(B::Sll32, "S32", "<<");
    set(B::Sll64, "", "<<");
    set(B::Srl32, "S32", ">>");
    set(B::Sra32, "S32", ">>");
    set(B::Srl64, "", ">>");
    set(B::Sra64, "", ">>");
    for (B t : {B::Equal, B::EqualS, B::EqualD}) set(t, "", "==");
    set(B::NotEqual, "", "!=");
    for (B t : {B::Less, B::LessS, B::LessD}) set(t, "", "<");
    for (B t : {B::LessEq, B::LessEqS, B::LessEqD}) set(t, "", "<=");
    set(B::Greater, "", ">");
    set(B::GreaterEq, "", ">=");
    set(B::Ld, "LD", "");
    set(B::Lw, "MEM_W", "");
    set(B::Lwu, "MEM_WU", "");
    set(B::Lh, "MEM_H", "");
    set(B::Lhu, "MEM_HU", "");
    set(B::Lb, "MEM_B", "");
    set(B::Lbu, "MEM_BU", "");
    set(B::Ldl, "do_ldl", "");
    set(B::Ldr, "do_ldr", "");
    set(B::Lwl, "do_lwl", "");
    set(B::Lwr, "do_lwr", "");
    set(B::AlwaysTrue, "", "");
    set(B::AlwaysFalse, "", "");
    return f;
}();

// Whether the function being printed keeps its general registers in locals. The context is then only written
// before calls, host services and returns and read back after calls; a function with a text hook keeps them in the
// context, since the hook's own C reads and writes `ctx->rN`. Set by emit_function_start.
thread_local bool registers_in_locals = false;

// A register in locals has a 32-bit local for 32-bit results and a 64-bit one. Most keep the 64-bit one current
// at every write. A flagged register instead has `rN_w` say which of the two holds it, so that a 32-bit write sets
// no 64-bit copy and loops keep one host register per guest register. Only registers the function never reads as
// 64 bits are flagged: the flag is then looked at only where the context is written, never inside the function's
// own arithmetic. Set by vanticile_function from a first printing that records those reads in `wide_reads`.
thread_local uint32_t flagged_registers = 0;
thread_local uint32_t wide_reads = 0;
// Set after a goto or return until the next label or brace: the walk prints delay-slot copies there that no path
// reaches, whose reads need not keep a register from being flagged.
thread_local bool unreachable_text = false;

// Registers whose context copy holds the value of their local (bit n: register n), and those the instruction being
// printed may write. The walk's analysis sets both before each instruction; writes clear the first, and calls,
// which read every local back, set it again. Only the others are written to the context at calls and returns.
thread_local uint32_t context_current = ~0u;
thread_local uint32_t step_writes = ~0u;

bool flagged(int reg) { return registers_in_locals && ((flagged_registers >> reg) & 1) != 0; }

// The whole 64-bit value of a register.
std::string gpr_value(int reg) {
    if (flagged(reg)) return fmt::format("(r{0}_w ? (gpr)r{0}_32 : r{0}_64)", reg);
    return registers_in_locals ? fmt::format("r{}_64", reg) : fmt::format("ctx->r{}", reg);
}

// A read of a register's whole 64-bit value by the function's own code.
std::string gpr_text(int reg) {
    if (reg == 0) return "0";
    if (!unreachable_text) wide_reads |= 1u << reg;
    return gpr_value(reg);
}

// A 32-bit multiply leaves its 64-bit product in `result` and its halves in hi and lo. Code that shifts a product
// right by s bits in 32-bit registers copies both halves out, shifts lo right by s and hi left by 32 - s and ors
// them; that or is the product's bits s..s+31, which the host compiler then takes with one shift of the product
// instead of recombining the halves. In a function that reads hi, each product is also kept in one of a ring of
// locals, so that compilers interleaving the next multiply with this recombination still match. What each register
// holds is followed only through straight-line code: any label, branch, call or return forgets it.
constexpr int product_slots = 4;
enum class ProductHalf : uint8_t { None, Lo, Hi, LoShifted, HiShifted };
struct HalfOfProduct {
    ProductHalf half = ProductHalf::None;
    int shift = 0;
    int product = -1;  // the number of the multiply, counted from the function's start
};
thread_local std::array<HalfOfProduct, 32> product_halves{};
thread_local int products_printed = 0;
// The multiply whose halves hi and lo hold, or -1 when something else set them.
thread_local int hilo_product = -1;

void forget_product_halves() {
    product_halves.fill({});
    hilo_product = -1;
}

// The product and shift that an `or` of two registers yields, when one holds its lo >> s and the other its
// hi << 32 - s, and its ring slot still holds it.
std::optional<HalfOfProduct> product_bits_of_or(int a, int b) {
    if (a <= 0 || b <= 0 || a >= 32 || b >= 32) return std::nullopt;
    HalfOfProduct x = product_halves[size_t(a)], y = product_halves[size_t(b)];
    if (x.half == ProductHalf::HiShifted) std::swap(x, y);
    if (x.half != ProductHalf::LoShifted || y.half != ProductHalf::HiShifted) return std::nullopt;
    if (x.product != y.product || x.product < 0 || products_printed - x.product > product_slots) return std::nullopt;
    if (x.shift + y.shift != 32) return std::nullopt;
    return x;
}

// A write of a general register: `narrow` when the value is a sign-extended 32-bit one, which goes to the 32-bit
// local (and, in the context mode, to the context too). A write to register 0 is discarded after evaluating the
// value, as a load from memory would be.
void print_gpr_write(std::ostream& out, int reg, const std::string& value, bool narrow) {
    if (reg > 0 && reg < 32) product_halves[size_t(reg)] = {};
    if (registers_in_locals && reg > 0 && reg < 32) {
        if (((step_writes >> reg) & 1) == 0) {
            throw std::runtime_error(fmt::format("Write of register {} that the analysis did not foresee\n", reg));
        }
        context_current &= ~(1u << reg);
    }
    if (reg == 0) {
        fmt::print(out, "(void)({});\n", value);
    } else if (narrow && flagged(reg)) {
        fmt::print(out, "r{0}_32 = (int32_t)({1}); r{0}_w = 1;\n", reg, value);
    } else if (narrow) {
        fmt::print(out, "r{0}_32 = (int32_t)({1}); {2} = (gpr)r{0}_32;\n", reg, value, gpr_value(reg));
    } else if (flagged(reg)) {
        fmt::print(out, "r{0}_64 = {1}; r{0}_w = 0;\n", reg, value);
    } else {
        fmt::print(out, "{} = {};\n", gpr_value(reg), value);
    }
}

// The registers an instruction word can name (rs, rt and rd fields, whatever the format), plus $ra, which calls
// write without naming it. A superset of the registers the function reads or writes.
uint32_t named_registers(std::span<const uint32_t> be_words) {
    uint32_t mask = 1u << 31;
    for (uint32_t be_word : be_words) {
        const uint32_t word = __builtin_bswap32(be_word);
        mask |= (1u << ((word >> 21) & 31)) | (1u << ((word >> 16) & 31)) | (1u << ((word >> 11) & 31));
    }
    return mask & ~1u;
}

// Statements that copy the given registers between their locals and the context, each followed by a space.
std::string context_copy(uint32_t mask, bool to_context) {
    std::string t;
    for (int reg = 1; reg < 32; reg++) {
        if (((mask >> reg) & 1) == 0) continue;
        if (to_context) {
            t += fmt::format("ctx->r{} = {}; ", reg, gpr_value(reg));
        } else {
            t += fmt::format("r{0}_64 = ctx->r{0}; ", reg);
            if (flagged(reg)) t += fmt::format("r{}_w = 0; ", reg);
        }
    }
    return t;
}

// A register known to hold a sign-extended 32-bit value is kept in a 32-bit local, so that the host compiler works
// on it in 32 bits and never reloads it from the context. Reads take that local directly where the width analysis
// proves that every path wrote it since entry or the last call.
bool in_local(int reg, uint64_t mask) { return reg > 0 && reg < 32 && ((mask >> reg) & 1) != 0; }

std::string gpr_read_text(int reg, uint64_t known) {
    return in_local(reg, known) ? fmt::format("(gpr)r{}_32", reg) : gpr_text(reg);
}

std::string reloc_text(const InstructionContext& ctx) {
    const char* prefix = ctx.reloc_as_reference ? "REF_" : "";
    if (ctx.reloc_type == reloc_mips_hi16)
        return fmt::format("{}RELOC_HI16({}, {:#X})", prefix, ctx.reloc_section, ctx.reloc_target_offset);
    if (ctx.reloc_type == reloc_mips_lo16)
        return fmt::format("{}RELOC_LO16({}, {:#X})", prefix, ctx.reloc_section, ctx.reloc_target_offset);
    throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", ctx.reloc_type));
}

std::string word_view(int reg) {
    return reg % 2 == 0 ? fmt::format("ctx->f{}.u32l", reg) : fmt::format("ctx->f_odd[({} - 1) * 2]", reg);
}

std::string base_operand(Operand op, const InstructionContext& ctx) {
    switch (op) {
        case Operand::Rd:
            return gpr_read_text(ctx.rd, ctx.sign_extended_gprs);
        case Operand::Rs:
            return gpr_read_text(ctx.rs, ctx.sign_extended_gprs);
        case Operand::Rt:
            return gpr_read_text(ctx.rt, ctx.sign_extended_gprs);
        case Operand::Fd:
            return fmt::format("ctx->f{}.fl", ctx.fd);
        case Operand::Fs:
            return fmt::format("ctx->f{}.fl", ctx.fs);
        case Operand::Ft:
            return fmt::format("ctx->f{}.fl", ctx.ft);
        case Operand::FdDouble:
            return fmt::format("ctx->f{}.d", ctx.fd);
        case Operand::FsDouble:
            return fmt::format("ctx->f{}.d", ctx.fs);
        case Operand::FtDouble:
            return fmt::format("ctx->f{}.d", ctx.ft);
        case Operand::FdU32L:
            return word_view(ctx.fd);
        case Operand::FsU32L:
            return word_view(ctx.fs);
        case Operand::FtU32L:
            return word_view(ctx.ft);
        case Operand::FdU64:
            return fmt::format("ctx->f{}.u64", ctx.fd);
        case Operand::FsU64:
            return fmt::format("ctx->f{}.u64", ctx.fs);
        case Operand::FtU64:
            return fmt::format("ctx->f{}.u64", ctx.ft);
        case Operand::ImmU16:
            if (ctx.reloc_type != 0) return reloc_text(ctx);
            return fmt::format("{:#X}", ctx.imm16);
        case Operand::ImmS16:
            if (ctx.reloc_type != 0) return "(int16_t)" + reloc_text(ctx);
            return fmt::format("{:#X}", int16_t(ctx.imm16));
        case Operand::Sa:
            return fmt::format("{}", ctx.sa);
        case Operand::Sa32:
            return fmt::format("({} + 32)", ctx.sa);
        case Operand::Cop1cs:
            return "c1cs";
        case Operand::Hi:
            return "hi";
        case Operand::Lo:
            return "lo";
        case Operand::Zero:
            return "0";
        case Operand::FdU32H:
        case Operand::FsU32H:
        case Operand::FtU32H:
            break;
    }
    throw std::runtime_error("Unhandled operand\n");
}

std::string wrap(const char* before, const std::string& x, const char* after) { return before + x + after; }

std::string operand_text(Operand op, UnaryOpType conversion, const InstructionContext& ctx) {
    std::string x = base_operand(op, ctx);
    using U = UnaryOpType;
    switch (conversion) {
        case U::None:
            return x;
        // Register 0 prints as a plain int 0, which would make an unsigned comparison signed (sltiu $0, -1).
        case U::ToU64:
            return x == "0" ? "U64(0)" : x;
        case U::ToS32:
            return wrap("S32(", x, ")");
        case U::ToU32:
            return wrap("U32(", x, ")");
        case U::ToS64:
            return wrap("SIGNED(", x, ")");
        case U::Lui:
            return wrap("S32(", x, " << 16)");
        case U::Mask31:
            return wrap("(", x, " & 31)");
        case U::Mask63:
            return wrap("(", x, " & 63)");
        case U::ToInt32:
            return "(int32_t)" + x;
        case U::NegS:
        case U::NegD:
            return "-" + x;
        case U::AbsS:
            return wrap("fabsf(", x, ")");
        case U::AbsD:
            return wrap("fabs(", x, ")");
        case U::SqrtS:
            return wrap("sqrtf(", x, ")");
        case U::SqrtD:
            return wrap("sqrt(", x, ")");
        case U::CvtSW:
            return wrap("CVT_S_W(", x, ")");
        case U::CvtWS:
            return wrap("CVT_W_S(", x, ")");
        case U::CvtDW:
            return wrap("CVT_D_W(", x, ")");
        case U::CvtWD:
            return wrap("CVT_W_D(", x, ")");
        case U::CvtDS:
            return wrap("CVT_D_S(", x, ")");
        case U::CvtSD:
            return wrap("CVT_S_D(", x, ")");
        case U::CvtDL:
            return wrap("CVT_D_L(", x, ")");
        case U::CvtLD:
            return wrap("CVT_L_D(", x, ")");
        case U::CvtSL:
            return wrap("CVT_S_L(", x, ")");
        case U::CvtLS:
            return wrap("CVT_L_S(", x, ")");
        case U::TruncWS:
            return wrap("TRUNC_W_S(", x, ")");
        case U::TruncWD:
            return wrap("TRUNC_W_D(", x, ")");
        case U::TruncLS:
            return wrap("TRUNC_L_S(", x, ")");
        case U::TruncLD:
            return wrap("TRUNC_L_D(", x, ")");
        // The console rounds halves to even here, which the C library's lround does not.
        case U::RoundWS:
            return wrap("ROUND_W_S(", x, ")");
        case U::RoundWD:
            return wrap("ROUND_W_D(", x, ")");
        case U::RoundLS:
            return wrap("ROUND_L_S(", x, ")");
        case U::RoundLD:
            return wrap("ROUND_L_D(", x, ")");
        case U::CeilWS:
            return wrap("S32(ceilf(", x, "))");
        case U::CeilWD:
            return wrap("S32(ceil(", x, "))");
        case U::CeilLS:
            return wrap("S64(ceilf(", x, "))");
        case U::CeilLD:
            return wrap("S64(ceil(", x, "))");
        case U::FloorWS:
            return wrap("S32(floorf(", x, "))");
        case U::FloorWD:
            return wrap("S32(floor(", x, "))");
        case U::FloorLS:
            return wrap("S64(floorf(", x, "))");
        case U::FloorLD:
            return wrap("S64(floor(", x, "))");
    }
    throw std::runtime_error("Unhandled conversion\n");
}

const std::string& local_declarations() {
    static const std::string text = [] {
        std::string t = "    int32_t r1_32 = 0";
        for (int reg = 2; reg < 32; reg++) t += fmt::format(", r{}_32 = 0", reg);
        return t + ";\n";
    }();
    return text;
}

bool is_integer_comparison(BinaryOpType type) {
    using B = BinaryOpType;
    return type == B::Equal || type == B::NotEqual || type == B::Less || type == B::LessEq || type == B::Greater ||
           type == B::GreaterEq;
}

// On registers that hold sign-extended 32-bit values a 64-bit comparison and a 32-bit one agree, and the 32-bit
// form spares the host compiler re-extending values it computed as 32-bit. Signed when any input is read signed.
// Only comparisons of two registers (or a register and a bare 0) are narrowed.
BinaryOperands narrowed_comparison(BinaryOpType type, const BinaryOperands& operands, const InstructionContext& ctx) {
    if (!is_integer_comparison(type)) return operands;
    bool is_signed = false;
    for (size_t k = 0; k < 2; k++) {
        const Operand in = operands.inputs[k];
        const UnaryOpType conversion = operands.input_ops[k];
        const int reg = in == Operand::Rd ? ctx.rd : in == Operand::Rs ? ctx.rs : in == Operand::Rt ? ctx.rt : -1;
        // Comparisons with an immediate stay 64-bit: they bound the register for the host compiler (a jump
        // table's index check), which a 32-bit comparison of a 64-bit variable does not.
        const bool known = reg >= 0 ? (ctx.sign_extended_gprs >> reg) & 1 : in == Operand::Zero;
        if (!known || reg >= 32) return operands;
        if (conversion != UnaryOpType::None && conversion != UnaryOpType::ToS64 && conversion != UnaryOpType::ToU64) {
            return operands;
        }
        is_signed = is_signed || conversion == UnaryOpType::ToS64;
    }
    BinaryOperands narrowed = operands;
    for (size_t k = 0; k < 2; k++) {
        // A bare 0 takes the other side's type already (and keeps the branch forms `!a` and `a < 0`).
        if (operands.inputs[k] == Operand::Zero && operands.input_ops[k] == UnaryOpType::None) continue;
        narrowed.input_ops[k] = is_signed ? UnaryOpType::ToS32 : UnaryOpType::ToU32;
    }
    return narrowed;
}

std::string binary_expr(BinaryOpType type, const BinaryOperands& wide_operands, const InstructionContext& ctx,
                        const std::string& output) {
    const BinaryOperands operands = narrowed_comparison(type, wide_operands, ctx);
    std::string a = operand_text(operands.inputs[0], operands.input_ops[0], ctx);
    // A plain int 0 shifted by 32 or more is undefined in C; the register is 64 bits wide.
    if (type == BinaryOpType::Sll64 && a == "0") a = "U64(0)";
    const std::string b = operand_text(operands.inputs[1], operands.input_ops[1], ctx);
    const BinaryOpFields& f = c_op_fields[size_t(type)];
    const bool bare_zero = operands.inputs[1] == Operand::Zero && operands.input_ops[1] == UnaryOpType::None;
    using B = BinaryOpType;
    if (type == B::Equal && bare_zero) return "!" + a;
    if (type == B::NotEqual && bare_zero) return a;
    if (type == B::Less && !bare_zero && operands.inputs[0] != Operand::Fs && operands.inputs[0] != Operand::FsDouble) {
        return fmt::format("{} {} {} ? 1 : 0", a, f.infix_string, b);
    }
    if (type == B::Ldl || type == B::Ldr || type == B::Lwl || type == B::Lwr) {
        return fmt::format("{}(rdram, {}, {}, {})", f.func_string, output, a, b);
    }
    if (!f.func_string.empty() && !f.infix_string.empty()) {
        return fmt::format("{}({} {} {})", f.func_string, a, f.infix_string, b);
    }
    if (!f.func_string.empty()) return fmt::format("{}({}, {})", f.func_string, a, b);
    if (!f.infix_string.empty()) return fmt::format("{} {} {}", a, f.infix_string, b);
    return type == B::AlwaysTrue ? "1" : "0";
}

// A write to register 0 is discarded; the value is still evaluated, as a load from memory would be.
void print_assignment(std::ostream& out, const std::string& target, const std::string& value) {
    if (target == "0") {
        fmt::print(out, "(void)({});\n", value);
    } else {
        fmt::print(out, "{} = {};\n", target, value);
    }
}

int output_gpr(Operand output, const InstructionContext& ctx) {
    if (output == Operand::Rd) return ctx.rd;
    if (output == Operand::Rs) return ctx.rs;
    if (output == Operand::Rt) return ctx.rt;
    return -1;
}

// A write of an instruction's output: general registers through print_gpr_write, anything else to `target`.
void print_register_write(std::ostream& out, Operand output, const InstructionContext& ctx, const std::string& target,
                          const std::string& value) {
    const int reg = output_gpr(output, ctx);
    if (reg < 0) {
        print_assignment(out, target, value);
        return;
    }
    print_gpr_write(out, reg, value, in_local(reg, ctx.sign_extended_gprs_after));
}

bool is_mfhi(uint32_t word) { return (word >> 26) == 0 && (word & 0x3F) == 0x10; }

// Coprocessor-1 instructions: cop1 itself and the float loads and stores.
bool is_fpu_instruction(uint32_t word) {
    switch (word >> 26) {
        case 0x11:  // cop1
        case 0x31:  // lwc1
        case 0x35:  // ldc1
        case 0x39:  // swc1
        case 0x3D:  // sdc1
            return true;
        default:
            return false;
    }
}

}  // namespace

// Where the function being printed lies, so that a jump to a label outside it can be refused.
struct CGenerator::FunctionRange {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t locals = 0;   // registers kept in locals; 0 when they live in the context
    bool reads_hi = true;  // whether any mfhi reads a product's high word
};

std::string CGenerator::to_context() const { return context_copy(range_->locals & ~context_current, true); }

std::string CGenerator::from_context() const { return context_copy(range_->locals, false); }

void CGenerator::print_return(const std::string& statement) const {
    forget_product_halves();
    fmt::print(output_, "{}{}\n", to_context(), statement);
}

void CGenerator::print_call(const std::string& call) const {
    forget_product_halves();
    const std::string reload = from_context();
    fmt::print(output_, "{}{}\n", to_context(), call);
    context_current = ~0u;
    if (!reload.empty()) fmt::print(output_, "    {}\n", reload.substr(0, reload.size() - 1));
}

CGenerator::CGenerator(std::ostream& output, const Context& context)
    : output_(output), context_(context), range_(std::make_unique<FunctionRange>()) {
    registers_in_locals = false;
}
CGenerator::~CGenerator() = default;

// The text an output is written to; general registers are written by print_gpr_write, which needs none.
static std::string output_target(Operand output, const InstructionContext& ctx) {
    return output_gpr(output, ctx) >= 0 ? std::string() : operand_text(output, UnaryOpType::None, ctx);
}

// The half of the product that a shift by a constant leaves in its output: lo shifted right or hi shifted left.
static HalfOfProduct shifted_half(const BinaryOp& op, const InstructionContext& ctx) {
    const BinaryOperands& in = op.operands;
    const bool by_constant = in.inputs[0] == Operand::Rt && in.inputs[1] == Operand::Sa;
    if (!registers_in_locals || !by_constant || ctx.sa <= 0 || ctx.sa >= 32 || ctx.rt <= 0 || ctx.rt >= 32) return {};
    const HalfOfProduct source = product_halves[size_t(ctx.rt)];
    if (op.type == BinaryOpType::Srl32 && source.half == ProductHalf::Lo) {
        return {ProductHalf::LoShifted, ctx.sa, source.product};
    }
    if (op.type == BinaryOpType::Sll32 && source.half == ProductHalf::Hi) {
        return {ProductHalf::HiShifted, ctx.sa, source.product};
    }
    return {};
}

// `or rd, rs, rt` of lo >> s and hi << 32 - s: the product's bits s..s+31, taken from its ring slot directly.
static std::optional<std::string> product_bits_text(const BinaryOp& op, const InstructionContext& ctx) {
    const BinaryOperands& in = op.operands;
    if (!registers_in_locals || op.type != BinaryOpType::Or || in.inputs[0] != Operand::Rs ||
        in.inputs[1] != Operand::Rt || in.input_ops[0] != UnaryOpType::None || in.input_ops[1] != UnaryOpType::None) {
        return std::nullopt;
    }
    const std::optional<HalfOfProduct> bits = product_bits_of_or(ctx.rs, ctx.rt);
    if (!bits) return std::nullopt;
    return fmt::format("S32(product{} >> {})", bits->product % product_slots, bits->shift);
}

void CGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    using B = BinaryOpType;
    // lwl and friends merge into the output's old value: the register's whole current value.
    const bool merges = op.type == B::Ldl || op.type == B::Ldr || op.type == B::Lwl || op.type == B::Lwr;
    const int reg = output_gpr(op.output, ctx);
    const std::string old_value = merges && reg >= 0 ? gpr_text(reg) : std::string();
    const HalfOfProduct shifted = shifted_half(op, ctx);
    const std::optional<std::string> product_bits = product_bits_text(op, ctx);
    print_register_write(output_, op.output, ctx, output_target(op.output, ctx),
                         product_bits ? *product_bits : binary_expr(op.type, op.operands, ctx, old_value));
    if (reg > 0 && reg < 32) product_halves[size_t(reg)] = shifted;
}

void CGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    print_register_write(output_, op.output, ctx, output_target(op.output, ctx),
                         operand_text(op.input, op.operation, ctx));
    const int reg = output_gpr(op.output, ctx);
    const bool copies_half = op.operation == UnaryOpType::None && (op.input == Operand::Hi || op.input == Operand::Lo);
    if (reg > 0 && reg < 32 && copies_half && hilo_product >= 0) {
        const ProductHalf which = op.input == Operand::Hi ? ProductHalf::Hi : ProductHalf::Lo;
        product_halves[size_t(reg)] = {which, 0, hilo_product};
    }
    if (op.output == Operand::Hi || op.output == Operand::Lo) hilo_product = -1;
}

void CGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    const std::string base = gpr_read_text(ctx.rs, ctx.sign_extended_gprs);
    const std::string offset = operand_text(Operand::ImmS16, UnaryOpType::None, ctx);
    const std::string value = operand_text(op.value, UnaryOpType::None, ctx);
    switch (op.type) {
        case StoreOpType::Sd:
        case StoreOpType::Sdc1:
            fmt::print(output_, "{}({}, {}, {});\n", "SD", value, offset, base);
            return;
        case StoreOpType::Sw:
        case StoreOpType::Swc1:
            fmt::print(output_, "{}({}, {}) = {};\n", "MEM_W", offset, base, value);
            return;
        case StoreOpType::Sh:
            fmt::print(output_, "{}({}, {}) = {};\n", "MEM_H", offset, base, value);
            return;
        case StoreOpType::Sb:
            fmt::print(output_, "{}({}, {}) = {};\n", "MEM_B", offset, base, value);
            return;
        case StoreOpType::Sdl:
            fmt::print(output_, "{}(rdram, {}, {}, {});\n", "do_sdl", offset, base, value);
            return;
        case StoreOpType::Sdr:
            fmt::print(output_, "{}(rdram, {}, {}, {});\n", "do_sdr", offset, base, value);
            return;
        case StoreOpType::Swl:
            fmt::print(output_, "{}(rdram, {}, {}, {});\n", "do_swl", offset, base, value);
            return;
        case StoreOpType::Swr:
            fmt::print(output_, "{}(rdram, {}, {}, {});\n", "do_swr", offset, base, value);
            return;
    }
    throw std::runtime_error("Unhandled store op");
}

void CGenerator::emit_function_start(const std::string& function_name, size_t func_index) const {
    bool touches_fpu = true;
    registers_in_locals = false;
    unreachable_text = false;
    forget_product_halves();
    products_printed = 0;
    range_->locals = 0;
    context_current = ~0u;
    step_writes = ~0u;
    if (func_index < context_.functions.size()) {
        const Function& func = context_.functions[func_index];
        registers_in_locals = func.text_hooks.empty();
        if (registers_in_locals) range_->locals = named_registers(func.words);
        range_->start = func.vram;
        range_->end = func.vram + uint32_t(4 * func.words.size());
        touches_fpu = std::any_of(func.words.begin(), func.words.end(),
                                  [](uint32_t be_word) { return is_fpu_instruction(__builtin_bswap32(be_word)); });
        range_->reads_hi = std::any_of(func.words.begin(), func.words.end(),
                                       [](uint32_t be_word) { return is_mfhi(__builtin_bswap32(be_word)); });
    }
    // Guest memory is reached only through rdram, so stores to it cannot change a register of the context and the
    // compiler may keep registers in host registers across them. The context itself is restrict only where no
    // 32-bit view of an odd float register is used: that view is reached through f_odd, a pointer into the
    // context.
    fmt::print(output_,
               "VANTIC_FUNC void {}(uint8_t* restrict rdram, vantic_context* {}ctx) {{\n"
               "    uint64_t hi = 0, lo = 0, result = 0;\n    int c1cs = 0;\n{}",
               function_name, touches_fpu ? "" : "restrict ", local_declarations());
    std::string locals, flags;
    for (int reg = 1; reg < 32; reg++) {
        if (((range_->locals >> reg) & 1) == 0) continue;
        locals += fmt::format("{}r{}_64 = ctx->r{}", locals.empty() ? "    gpr " : ", ", reg, reg);
        if (flagged(reg)) flags += fmt::format("{}r{}_w = 0", flags.empty() ? "    int " : ", ", reg);
    }
    if (!locals.empty()) fmt::print(output_, "{};\n", locals);
    if (registers_in_locals && range_->reads_hi) {
        std::string products;
        for (int k = 0; k < product_slots; k++) products += fmt::format("{}product{} = 0", k ? ", " : "", k);
        fmt::print(output_, "    uint64_t {};\n", products);
    }
    if (!flags.empty()) fmt::print(output_, "{};\n", flags);
}

// Code that reaches the end of the text returns to the caller like a return does.
void CGenerator::emit_function_end() const { fmt::print(output_, "{};}}\n", to_context()); }

void CGenerator::emit_function_call_lookup(uint32_t addr) const {
    print_call(fmt::format("LOOKUP_FUNC(0x{:08X})(rdram, ctx);", addr));
}

void CGenerator::emit_function_call_by_register(int reg) const {
    print_call(fmt::format("LOOKUP_FUNC({})(rdram, ctx);", gpr_text(reg)));
}

void CGenerator::emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t) const {
    const std::string* name = nullptr;
    if (section_index == event_section_index) {
        if (symbol_index < context.event_symbols.size()) name = &context.event_symbols[symbol_index].name;
    } else if (section_index == import_section_index) {
        if (symbol_index < context.import_symbols.size()) name = &context.import_symbols[symbol_index].name;
    } else if (symbol_index < context.reference_symbols.size()) {
        name = &context.reference_symbols[symbol_index].name;
    }
    if (name == nullptr) throw std::runtime_error(fmt::format("Unknown symbol {}\n", symbol_index));
    print_call(fmt::format("{}(rdram, ctx);", *name));
}

void CGenerator::emit_function_call(const Context& context, size_t function_index) const {
    print_call(fmt::format("{}(rdram, ctx);", context.functions[function_index].name));
}

void CGenerator::emit_named_function_call(const std::string& function_name) const {
    print_call(fmt::format("{}(rdram, ctx);", function_name));
}

void CGenerator::emit_goto(const std::string& target) const {
    // A branch label outside the function would never be placed (or be placed at its entry): refuse it here
    // instead of printing C that does not compile or jumps to the wrong place.
    if (target.size() == 10 && target.starts_with("L_")) {
        uint32_t address = 0;
        auto [ptr, ec] = std::from_chars(target.data() + 2, target.data() + target.size(), address, 16);
        if (ec == std::errc{} && (address < range_->start || address >= range_->end)) {
            throw std::runtime_error(fmt::format("Branch to 0x{:08X} lies outside the function\n", address));
        }
    }
    fmt::print(output_, "    goto {};\n", target);
    unreachable_text = true;
    forget_product_halves();
}

void CGenerator::emit_label(const std::string& label_name) const {
    unreachable_text = false;
    forget_product_halves();
    fmt::print(output_, "{}:\n", label_name);
}

void CGenerator::emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const {
    fmt::print(output_, "gpr jr_addend_{:08X} = {};\n", jtbl.jr_vram, gpr_text(reg));
}

void CGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    forget_product_halves();
    fmt::print(output_, "if ({}) {{\n", binary_expr(op.comparison, op.operands, ctx, ""));
}

void CGenerator::emit_branch_close() const {
    unreachable_text = false;
    forget_product_halves();
    output_ << "}\n";
}

void CGenerator::emit_switch(const Context&, const JumpTable& jtbl, int) const {
    unreachable_text = false;
    forget_product_halves();
    fmt::print(output_, "switch (jr_addend_{:08X} >> 2) {{\n", jtbl.jr_vram);
}

void CGenerator::emit_case(int case_index, const std::string& target_label) const {
    unreachable_text = false;
    fmt::print(output_, "case {}: goto {}; break;\n", case_index, target_label);
}

void CGenerator::emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const {
    unreachable_text = false;
    fmt::print(output_, "default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", instr_vram, jtbl_vram);
}

void CGenerator::emit_switch_close() const {
    unreachable_text = false;
    output_ << "}\n";
}

void CGenerator::emit_return(const Context& context, size_t) const {
    if (context.trace_mode) output_ << "TRACE_RETURN()\n    ";
    print_return("return;");
    unreachable_text = true;
}

void CGenerator::emit_check_fr(int fpr) const { fmt::print(output_, "CHECK_FR(ctx, {});\n    ", fpr); }

void CGenerator::emit_check_nan(int fpr, bool is_double) const {
    fmt::print(output_, "NAN_CHECK(ctx->f{}.{}); ", fpr, is_double ? "d" : "fl");
}

void CGenerator::emit_cop0_status_read(int reg) const { print_gpr_write(output_, reg, "cop0_status_read(ctx)", false); }

void CGenerator::emit_cop0_status_write(int reg) const {
    print_call(fmt::format("cop0_status_write(ctx, {});", gpr_text(reg)));
}

void CGenerator::emit_cop1_cs_read(int reg) const { print_gpr_write(output_, reg, "get_cop1_cs()", false); }

void CGenerator::emit_cop1_cs_write(int reg) const { fmt::print(output_, "set_cop1_cs({});\n", gpr_text(reg)); }

void CGenerator::emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2, uint64_t sign_extended,
                             uint32_t) const {
    using Id = rabbitizer::InstrId::UniqueId;
    // The 32-bit forms read only the low words, which a register's 32-bit local holds where it is known.
    const bool low_words =
        instr_id == Id::cpu_mult || instr_id == Id::cpu_multu || instr_id == Id::cpu_div || instr_id == Id::cpu_divu;
    const uint64_t known = low_words ? sign_extended : 0;
    const std::string a = gpr_read_text(reg1, known), b = gpr_read_text(reg2, known);
    hilo_product = -1;
    // Only a function that reads hi keeps products: elsewhere no or of both halves can be matched.
    const bool kept = range_->reads_hi && registers_in_locals;
    const std::string keep = kept ? fmt::format(" product{} = result;", products_printed % product_slots) : "";
    // lo is the low word of the product whatever the signedness. In a function that never reads hi it comes from a
    // 32-bit multiply, which spares the host compiler widening the inputs; where hi is read, both come from one
    // 64-bit product.
    const std::string lo_text =
        range_->reads_hi ? std::string("S32(result >> 0)") : fmt::format("S32(U32({}) * U32({}))", a, b);
    switch (instr_id) {
        case Id::cpu_mult:
            fmt::print(output_, "result = S64(S32({})) * S64(S32({})); lo = {}; hi = S32(result >> 32);{}\n", a, b,
                       lo_text, keep);
            break;
        case Id::cpu_multu:
            fmt::print(output_, "result = U64(U32({})) * U64(U32({})); lo = {}; hi = S32(result >> 32);{}\n", a, b,
                       lo_text, keep);
            break;
        case Id::cpu_dmult:
            fmt::print(output_, "DMULT(S64({}), S64({}), &lo, &hi);\n", a, b);
            break;
        case Id::cpu_dmultu:
            fmt::print(output_, "DMULTU(U64({}), U64({}), &lo, &hi);\n", a, b);
            break;
        // Division goes through helpers that give the console's results for a zero divisor and for
        // INT_MIN / -1, where a plain C division would trap.
        case Id::cpu_div:
            fmt::print(output_, "DIV(S32({}), S32({}), &lo, &hi);\n", a, b);
            break;
        case Id::cpu_divu:
            fmt::print(output_, "DIVU(U32({}), U32({}), &lo, &hi);\n", a, b);
            break;
        case Id::cpu_ddiv:
            fmt::print(output_, "DDIV(S64({}), S64({}), &lo, &hi);\n", a, b);
            break;
        case Id::cpu_ddivu:
            fmt::print(output_, "DDIVU(U64({}), U64({}), &lo, &hi);\n", a, b);
            break;
        default:
            break;
    }
    if (kept && (instr_id == Id::cpu_mult || instr_id == Id::cpu_multu)) hilo_product = products_printed++;
}

void CGenerator::emit_syscall(uint32_t instr_vram) const {
    print_call(fmt::format("vantic_syscall_handler(rdram, ctx, 0x{:08X});", instr_vram));
}

void CGenerator::emit_do_break(uint32_t instr_vram) const { fmt::print(output_, "do_break({});\n", instr_vram); }

void CGenerator::emit_pause_self() const { output_ << "pause_self(rdram);\n"; }

void CGenerator::emit_trigger_event(uint32_t event_index) const {
    print_call(fmt::format("vantic_trigger_event(rdram, ctx, base_event_index + {});", event_index));
}

void CGenerator::note_context_copies(uint64_t current, uint64_t written) const {
    context_current = uint32_t(current);
    step_writes = uint32_t(written);
}

void CGenerator::emit_comment(const std::string& comment) const { fmt::print(output_, "// {}\n", comment); }

void CGenerator::emit_select_region(std::span<const rabbitizer::InstructionCpu> instrs, const SelectRegion& region,
                                    uint64_t entry_known, uint64_t merge_known) const {
    forget_product_halves();
    SelectIo io;
    io.read = [&](int reg) { return gpr_read_text(reg, entry_known); };
    io.narrow = [&](int reg) { return in_local(reg, merge_known); };
    io.write = [&](int reg, const std::string& value) {
        fmt::print(output_, "    ");
        print_gpr_write(output_, reg, value, in_local(reg, merge_known));
    };
    print_select_region(output_, instrs, region, io);
}

bool vanticile_function(const Context& context, size_t function_index, std::ostream& output,
                        std::span<std::vector<uint32_t>> new_static_functions, bool mark_symbol_relocs) {
    try {
        // A first printing, thrown away, finds the registers read as 64 bits; the rest are flagged in the second.
        std::ostringstream scratch;
        std::vector<std::vector<uint32_t>> scratch_statics(new_static_functions.size());
        flagged_registers = 0;
        wide_reads = 0;
        CGenerator first(scratch, context);
        if (!walk_detail::vanticile_function_impl(first, context, function_index, scratch, scratch_statics,
                                                  mark_symbol_relocs)) {
            return false;
        }
        flagged_registers = ~wide_reads;
        CGenerator generator(output, context);
        const bool ok = walk_detail::vanticile_function_impl(generator, context, function_index, output,
                                                             new_static_functions, mark_symbol_relocs);
        flagged_registers = 0;
        return ok;
    } catch (const std::runtime_error& e) {
        flagged_registers = 0;
        const Function* func = function_index < context.functions.size() ? &context.functions[function_index] : nullptr;
        fmt::print(stderr, "Error in vanticiling {} at 0x{:08X}: {}", func ? func->name : std::string("?"),
                   func ? func->vram : 0u, e.what());
        output.clear();
        return false;
    }
}

std::string translate_words_to_c(std::span<const uint32_t> be_words, uint32_t vram, const std::string& name) {
    Context context;
    Section section;
    section.ram_addr = vram;
    section.size = uint32_t(be_words.size() * 4);
    section.name = "blob";
    context.sections.push_back(section);
    Function func;
    func.vram = vram;
    func.name = name;
    func.words.assign(be_words.begin(), be_words.end());
    context.rom.resize(be_words.size() * 4);
    for (size_t k = 0; k < be_words.size(); k++) {
        std::memcpy(context.rom.data() + 4 * k, &be_words[k], 4);
    }
    context.functions.push_back(std::move(func));
    context.functions_by_vram[vram].push_back(0);
    context.section_functions.push_back({0});
    context.use_lookup_for_all_function_calls = true;
    std::vector<std::vector<uint32_t>> statics(1);
    std::ostringstream out;
    if (!vanticile_function(context, 0, out, statics, false)) return {};
    return out.str();
}

}  // namespace N64Vantic
