/*
 * Renders a decoded instruction as assembler text. Both public disassemble overloads go through
 * render, which asks operands for the part after the mnemonic; the Format stored with the
 * instruction's id decides which fields appear and in what order. Branch and jump targets pass
 * through target_text, where a caller's label can replace the address.
 */
#include <fmt/format.h>

#include "translator/r4300i/instruction.h"

namespace r4300i {

namespace {

std::string gpr(int r) { return fmt::format("${}", r); }
std::string fpr(int r) { return fmt::format("$f{}", r); }

std::string hex(uint32_t v) { return fmt::format("0x{:x}", v); }

// An empty label means none was given, so the address is computed: 0x10850003 at 0x80000000 prints
// 0x80000010.
std::string target_text(const InstructionCpu& in, std::string_view label) {
    if (!label.empty()) return std::string(label);
    return fmt::format("0x{:08X}", in.getBranchVramGeneric());
}

std::string operands(const InstructionCpu& in, std::string_view label) {
    const int rs = in.GetO32_rs(), rt = in.GetO32_rt(), rd = in.GetO32_rd();
    const uint16_t imm = in.Get_immediate();
    // The same 16 bits serve both readings: 0xFFE8 prints as -24 in signed formats and as 0xffe8
    // in unsigned ones.
    const int simm = static_cast<int16_t>(imm);
    // With no default case, compilers that check enum switches can warn when a new Format is not
    // handled here.
    switch (info(in.getUniqueId()).format) {
        case Format::None:
            return {};
        case Format::Jump:
        case Format::Br:
            return target_text(in, label);
        case Format::RsRtBr:
            return fmt::format("{}, {}, {}", gpr(rs), gpr(rt), target_text(in, label));
        case Format::RsBr:
            return fmt::format("{}, {}", gpr(rs), target_text(in, label));
        case Format::RtRsSimm:
            return fmt::format("{}, {}, {}", gpr(rt), gpr(rs), simm);
        case Format::RtRsUimm:
            return fmt::format("{}, {}, {}", gpr(rt), gpr(rs), hex(imm));
        case Format::RtUimm:
            return fmt::format("{}, {}", gpr(rt), hex(imm));
        case Format::RsSimm:
            return fmt::format("{}, {}", gpr(rs), simm);
        case Format::RtMem:
            return fmt::format("{}, {}({})", gpr(rt), simm, gpr(rs));
        case Format::FtMem:
            return fmt::format("{}, {}({})", fpr(in.GetO32_ft()), simm, gpr(rs));
        case Format::CacheOp:
            // The rt field holds an operation number here, not a register, so it is printed in
            // hex.
            return fmt::format("{}, {}({})", hex(static_cast<uint32_t>(rt)), simm, gpr(rs));
        case Format::RdRtSa:
            return fmt::format("{}, {}, {}", gpr(rd), gpr(rt), hex(static_cast<uint32_t>(in.Get_sa())));
        case Format::RdRtRs:
            // Variable shifts name the shifted value before the count, hence rt ahead of rs, the
            // reverse of RdRsRt.
            return fmt::format("{}, {}, {}", gpr(rd), gpr(rt), gpr(rs));
        case Format::RdRsRt:
            return fmt::format("{}, {}, {}", gpr(rd), gpr(rs), gpr(rt));
        case Format::RdRs:
            return fmt::format("{}, {}", gpr(rd), gpr(rs));
        case Format::RdRt:
            return fmt::format("{}, {}", gpr(rd), gpr(rt));
        case Format::Rs:
            return gpr(rs);
        case Format::Rd:
            return gpr(rd);
        case Format::Jalr:
            // The usual return-address register is implied.
            return rd == 31 ? gpr(rs) : fmt::format("{}, {}", gpr(rd), gpr(rs));
        case Format::RsRt:
            return fmt::format("{}, {}", gpr(rs), gpr(rt));
        case Format::RsRtCode:
            if (in.Get_code() == 0) return fmt::format("{}, {}", gpr(rs), gpr(rt));
            return fmt::format("{}, {}, {}", gpr(rs), gpr(rt), hex(in.Get_code()));
        case Format::ZeroRsRt:
            return fmt::format("$0, {}, {}", gpr(rs), gpr(rt));
        case Format::Syscall:
            return in.Get_code() == 0 ? std::string() : hex(in.Get_code());
        case Format::Break: {
            // The 20-bit code is printed as two 10-bit halves. 0x0007000D has code 0x1C00, so hi
            // is 7, lo is 0 and only 0x7 appears. A nonzero lo forces hi out even when it is 0,
            // which keeps lo in second place.
            const uint32_t hi = in.Get_code() >> 10, lo = in.Get_code() & 0x3FF;
            if (lo != 0) return fmt::format("{}, {}", hex(hi), hex(lo));
            return hi != 0 ? hex(hi) : std::string();
        }
        case Format::RtCop0:
            return fmt::format("{}, ${}", gpr(rt), in.Get_cop0d());
        case Format::RtFs:
            return fmt::format("{}, {}", gpr(rt), fpr(in.GetO32_fs()));
        case Format::RtCop1Cs:
            return fmt::format("{}, ${}", gpr(rt), in.Get_cop1cs());
        case Format::FdFsFt:
            return fmt::format("{}, {}, {}", fpr(in.GetO32_fd()), fpr(in.GetO32_fs()), fpr(in.GetO32_ft()));
        case Format::FdFs:
            return fmt::format("{}, {}", fpr(in.GetO32_fd()), fpr(in.GetO32_fs()));
        case Format::FsFt:
            return fmt::format("{}, {}", fpr(in.GetO32_fs()), fpr(in.GetO32_ft()));
    }
    return {};
}

std::string render(const InstructionCpu& in, int extra_ljust, std::string_view label) {
    const std::string ops = operands(in, label);
    const char* name = info(in.getUniqueId()).mnemonic;
    // The raw word is kept in full, so no bits are lost for an encoding the decoder does not know.
    if (in.getUniqueId() == UniqueId::cpu_invalid) return fmt::format(".word 0x{:08X}", in.getRaw());
    // Returning early avoids trailing padding after names such as nop.
    if (ops.empty()) return name;
    // The inner braces take the width from the next argument. "beq" is padded to 10 characters and
    // followed by a space, so operands start at offset 11; a longer name is not cut, and a
    // negative extra_ljust counts as 0.
    return fmt::format("{:<{}} {}", name, 10 + (extra_ljust > 0 ? extra_ljust : 0), ops);
}

}  // namespace

std::string InstructionCpu::disassemble(int extra_ljust) const { return render(*this, extra_ljust, {}); }

std::string InstructionCpu::disassemble(int extra_ljust, std::string_view label) const {
    return render(*this, extra_ljust, label);
}

}  // namespace r4300i
