// Decoder for the VR4300 (R4300i) main processor: base integer set, REGIMM, COP0 and COP1 (S, D, W, L).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace r4300i {

// Where an instruction's encoding is found.
enum class Table : uint8_t {
    Invalid,
    Opcode,
    Special,
    Regimm,
    Cop0,
    Cop0Bc,
    Cop0Co,
    Cop1,
    Cop1Bc,
    Cop1S,
    Cop1D,
    Cop1W,
    Cop1L,
    Pseudo
};

// How an instruction's operands are printed.
enum class Format : uint8_t {
    None,
    Jump,
    RsRtBr,
    RsBr,
    Br,
    RtRsSimm,
    RtRsUimm,
    RtUimm,
    RsSimm,
    RtMem,
    FtMem,
    CacheOp,
    RdRtSa,
    RdRtRs,
    RdRsRt,
    RdRs,
    RdRt,
    Rs,
    Rd,
    Jalr,
    RsRt,
    RsRtCode,
    ZeroRsRt,
    Syscall,
    Break,
    RtCop0,
    RtFs,
    RtCop1Cs,
    FdFsFt,
    FdFs,
    FsFt,
};

enum Flags : uint32_t {
    kBranch = 1u << 0,  // PC-relative branch
    kJump = 1u << 1,    // j, jal, jr, jalr
    kLink = 1u << 2,    // writes a return address
    kLikely = 1u << 3,  // delay slot runs only when taken
    kWritesRd = 1u << 4,
    kWritesRt = 1u << 5,
};

namespace InstrId {
enum class UniqueId : uint16_t {
#define R4300I_INSN(id, mnemonic, table, code, format, flags) cpu_##id,
#include "translator/r4300i/instructions.inc"
#undef R4300I_INSN
    count
};
}  // namespace InstrId

using UniqueId = InstrId::UniqueId;

struct InstrInfo {
    const char* mnemonic;
    Table table;
    uint8_t code;
    Format format;
    uint32_t flags;
};

// Static description of an id (mnemonic, encoding place, operand format, flags).
const InstrInfo& info(UniqueId id);

// Pseudo forms, each with its own switch. The translator runs with b, negu and nop on and the other five off,
// so that those encodings keep the ids of their base instructions; that is also the default.
struct Config {
    bool pseudo_b = true;      // beq $0, $0, target
    bool pseudo_negu = true;   // subu rd, $0, rt
    bool pseudo_nop = true;    // the all-zero word
    bool pseudo_beqz = false;  // beq rs, $0, target
    bool pseudo_bnez = false;  // bne rs, $0, target
    bool pseudo_move = false;  // or rd, rs, $0
    bool pseudo_not = false;   // nor rd, rs, $0
    bool pseudo_bal = false;   // bgezal $0, target
};

// Read on every decode; change it only before decoding starts (it is not synchronised).
Config& config();

// Decodes a word given in host order at the guest address vram.
class InstructionCpu {
public:
    InstructionCpu(uint32_t word, uint32_t vram);

    UniqueId getUniqueId() const { return id_; }
    uint32_t getRaw() const { return word_; }
    uint32_t getVram() const { return vram_; }
    bool isValid() const { return id_ != UniqueId::cpu_invalid; }

    int GetO32_rs() const { return (word_ >> 21) & 31; }
    int GetO32_rt() const { return (word_ >> 16) & 31; }
    int GetO32_rd() const { return (word_ >> 11) & 31; }
    int GetO32_fs() const { return (word_ >> 11) & 31; }
    int GetO32_ft() const { return (word_ >> 16) & 31; }
    int GetO32_fd() const { return (word_ >> 6) & 31; }
    int Get_sa() const { return (word_ >> 6) & 31; }
    uint16_t Get_immediate() const { return static_cast<uint16_t>(word_); }
    int Get_cop0d() const { return (word_ >> 11) & 31; }
    int Get_cop1cs() const { return (word_ >> 11) & 31; }
    // The 20-bit code field of syscall and break, the 10-bit one of the register traps.
    uint32_t Get_code() const;

    // PC-relative branches, including likely, and-link and coprocessor forms; not j, jal, jr, jalr.
    bool isBranch() const { return (info(id_).flags & kBranch) != 0; }
    bool isJump() const { return (info(id_).flags & kJump) != 0; }
    bool isLikely() const { return (info(id_).flags & kLikely) != 0; }
    // Target of a branch, j or jal; 0 for anything else.
    uint32_t getBranchVramGeneric() const;
    bool modifiesRd() const { return (info(id_).flags & kWritesRd) != 0; }
    bool modifiesRt() const { return (info(id_).flags & kWritesRt) != 0; }

    std::string getOpcodeName() const { return info(id_).mnemonic; }
    // Mnemonic padded to a column (widened by extra_ljust), then the operands.
    std::string disassemble(int extra_ljust = 0) const;
    // The same, with label printed in place of a branch or jump target.
    std::string disassemble(int extra_ljust, std::string_view label) const;

private:
    uint32_t word_;
    uint32_t vram_;
    UniqueId id_;
};

// Decoding alone, under the current configuration.
UniqueId decode(uint32_t word);

}  // namespace r4300i
