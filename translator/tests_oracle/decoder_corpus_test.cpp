// Every instruction form of the decoder's table, assembled by the cross assembler with seeded random operands,
// must decode to what objdump prints for the same word, operand by operand; capstone gives a second opinion.
#include <capstone/capstone.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "config_guard.h"
#include "harness/tools.h"
#include "translator/decoder/decoder.h"

namespace {

using r4300i::Format;
using r4300i::InstrInfo;
using r4300i::UniqueId;
using r4300i_testing::ConfigGuard;

constexpr uint32_t kTextBase = 0x80001000;
// The tests below demand minimum line counts (over 1000 parsed, over 900 compared with capstone),
// so lowering this can make them fail.
constexpr int kVariantsPerForm = 6;

// Source of operand values. The fixed seed repeats the same number sequence on each run, and plain
// remainders are used because the standard distributions may differ between libraries.
struct Gen {
    std::mt19937 rng{0x0b1d};
    int reg() { return static_cast<int>(rng() % 32); }
    // Draws again until the register differs: reg_not(31) yields 0 to 30.
    int reg_not(int other) {
        int r;
        do r = reg();
        while (r == other);
        return r;
    }
    int simm() {
        // One call in three returns a boundary value; the others take 16 random bits as signed, so
        // 0xFFF8 becomes -8. The 7 has to match the length of edges.
        static const int edges[] = {0, 1, -1, 32767, -32768, 4, -8};
        return (rng() % 3 == 0) ? edges[rng() % 7] : static_cast<int>(static_cast<int16_t>(rng()));
    }
    unsigned uimm() {
        static const unsigned edges[] = {0, 1, 0xFFFF, 0x8000, 0x7FFF};
        return (rng() % 3 == 0) ? edges[rng() % 5] : (rng() & 0xFFFF);
    }
    // One label precedes the corpus and one follows it, giving backward and forward offsets. A
    // conditional branch reaches about 32768 instructions either way, which limits how far the
    // corpus can grow.
    std::string target() { return (rng() & 1) ? "Lstart" : "Lend"; }
};

// One assembler line for a form, or empty when the form has no plain assembler spelling.
std::string asm_line(const InstrInfo& in, Gen& g) {
    const std::string m = in.mnemonic;
    auto r = [&] { return fmt::format("${}", g.reg()); };
    auto f = [&] { return fmt::format("$f{}", g.reg()); };
    switch (in.format) {
        case Format::None:
            return m;
        case Format::Jump:
        case Format::Br:
            return fmt::format("{} {}", m, g.target());
        case Format::RsRtBr:
            return fmt::format("{} {},{},{}", m, r(), r(), g.target());
        case Format::RsBr:
            // The assembler refuses a link branch that tests the register it writes.
            return fmt::format("{} ${},{}", m, (in.flags & r4300i::kLink) ? g.reg_not(31) : g.reg(), g.target());
        case Format::RtRsSimm:
            return fmt::format("{} {},{},{}", m, r(), r(), g.simm());
        case Format::RtRsUimm:
            return fmt::format("{} {},{},{:#x}", m, r(), r(), g.uimm());
        case Format::RtUimm:
            return fmt::format("{} {},{:#x}", m, r(), g.uimm());
        case Format::RsSimm:
            return fmt::format("{} {},{}", m, r(), g.simm());
        case Format::RtMem:
            return fmt::format("{} {},{}({})", m, r(), g.simm(), r());
        case Format::FtMem:
            return fmt::format("{} {},{}({})", m, f(), g.simm(), r());
        case Format::CacheOp:
            // g.reg() serves for any 5-bit field: here the cache operation, below the shift amount
            // and the coprocessor register number.
            return fmt::format("{} {:#x},{}({})", m, g.reg(), g.simm(), r());
        case Format::RdRtSa:
            return fmt::format("{} {},{},{}", m, r(), r(), g.reg());
        case Format::RdRtRs:
        case Format::RdRsRt:
            return fmt::format("{} {},{},{}", m, r(), r(), r());
        case Format::Rs:
        case Format::Rd:
            return fmt::format("{} {}", m, r());
        // With one operand the link register is $31 by default. The two-operand spelling needs
        // different registers, because jalr with equal source and link register is not restartable
        // and the architecture rules it out.
        case Format::Jalr: {
            const int s = g.reg();
            return (g.rng() & 1) ? fmt::format("{} {}", m, fmt::format("${}", s))
                                 : fmt::format("{} ${},${}", m, g.reg_not(s), s);
        }
        case Format::RsRt:
            return fmt::format("{} {},{}", m, r(), r());
        case Format::RsRtCode:
            return fmt::format("{} {},{},{}", m, r(), r(), g.rng() % 1024);
        case Format::ZeroRsRt:
            // For the divide mnemonics, the assembler takes a leading $0 as a request for the bare
            // instruction; without it they expand into a macro of several words.
            return fmt::format("{} $0,{},{}", m, r(), r());
        case Format::Syscall:
            // The code field has 20 bits; break below writes its own as two 10-bit halves.
            return fmt::format("{} {}", m, g.rng() % 0x100000);
        case Format::Break:
            return fmt::format("{} {},{}", m, g.rng() % 1024, g.rng() % 1024);
        case Format::RtCop0:
        case Format::RtCop1Cs:
            return fmt::format("{} {},${}", m, r(), g.reg());
        case Format::RtFs:
            return fmt::format("{} {},{}", m, r(), f());
        case Format::FdFsFt:
            return fmt::format("{} {},{},{}", m, f(), f(), f());
        case Format::FdFs:
            return fmt::format("{} {},{}", m, f(), f());
        case Format::FsFt:
            return fmt::format("{} {},{}", m, f(), f());
        case Format::RdRs:
        case Format::RdRt:
            // An empty string becomes a blank source line, so such a form adds no word to the
            // corpus.
            return {};
    }
    return {};
}

// Splits at commas and drops blanks even inside an operand, so both tools' spacing compares equal:
// " $2, 4($3)" gives "$2" and "4($3)". An empty string gives an empty list.
std::vector<std::string> split_operands(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else if (c != ' ' && c != '\t') {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// objdump's spelling of one operand in ours: targets as 0xXXXXXXXX, FPU control names as numbers.
std::string normalise_objdump_operand(const std::string& op) {
    // The pattern has no space before the bracket because split_operands has already removed it:
    // "80001abc<corpus+0xabc>" becomes "0x80001ABC".
    static const std::regex target(R"(^([0-9a-f]+)<.*>$)");
    std::smatch m;
    if (std::regex_match(op, m, target)) return fmt::format("0x{:08X}", std::stoul(m[1], nullptr, 16));
    // The dump is asked for numeric general and coprocessor-0 names but not for FPU control names,
    // so these two still arrive as words.
    if (op == "c1_fcsr") return "$31";
    if (op == "c1_fir") return "$0";
    return op;
}

struct ObjdumpLine {
    uint32_t address;
    uint32_t word;
    std::string mnemonic;
    std::vector<std::string> operands;
};

std::vector<ObjdumpLine> parse_objdump(const std::string& text) {
    // Matches address, word, mnemonic and optional operands, separated by tabs. For "80001000:
    // 00432021 addu $4,$2,$3" the groups are 80001000, 00432021, addu and the operand text.
    // Headers, symbol lines and blank lines do not match and are skipped.
    static const std::regex line(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(\S+)(?:\t(.*))?$)");
    std::vector<ObjdumpLine> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        ObjdumpLine o;
        o.address = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
        o.word = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
        o.mnemonic = m[3];
        // Branch targets carry a symbol in angle brackets that may hold commas of its own: never here.
        for (const std::string& op : split_operands(m[4])) o.operands.push_back(normalise_objdump_operand(op));
        // objdump keeps dnegu even without aliases; the decoder has no such pseudo form.
        if (o.mnemonic == "dnegu" && o.operands.size() == 2) {
            o.mnemonic = "dsubu";
            // dnegu $2,$3 turns into dsubu $2,$0,$3, the zero going in as second operand.
            o.operands.insert(o.operands.begin() + 1, "$0");
        }
        out.push_back(o);
    }
    return out;
}

// Assembles and dumps the corpus once for the suite; the tests then only read lines_. A tool
// failure during that step is kept in error_, and SetUp reports it for each test in place of a run
// over an empty list.
class DecoderCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static oracle::ScratchDir dir("corpus");
        Gen g;
        // noreorder stops the assembler from moving instructions or filling delay slots, and noat
        // from quietly using $1 in expansions, so the words follow the source lines.
        std::string src = ".option pic0\n.set noreorder\n.set noat\n.text\n.globl corpus\ncorpus:\nLstart:\n";
        for (size_t i = 0; i < static_cast<size_t>(UniqueId::count); ++i) {
            const InstrInfo& in = r4300i::info(static_cast<UniqueId>(i));
            // Pseudo entries are other names for words that real entries already encode, and
            // Invalid has no encoding to assemble.
            if (in.table == r4300i::Table::Invalid || in.table == r4300i::Table::Pseudo) continue;
            for (int v = 0; v < kVariantsPerForm; ++v) src += " " + asm_line(in, g) + "\n";
        }
        // The subu from $0 is the word that decodes as negu, which the coverage check below
        // expects to see. The closing sll gives Lend a real instruction to point at.
        src += " subu $2,$0,$3\nLend:\n sll $0,$0,0\n";
        oracle::write_text(dir.path() / "corpus.s", src);
        // The corpus is linked, not just assembled, so that jump fields hold final addresses; in
        // an unlinked object they would still wait for relocation.
        const auto as =
            oracle::run_tool({"mips-linux-gnu-gcc", "-march=vr4300", "-mabi=n32", "-mno-abicalls", "-nostdlib",
                              "-static", "-Wl,-Ttext=0x80001000", "-Wl,-e,corpus", "-o", "corpus.elf", "corpus.s"},
                             dir.path());
        if (!as.ok) {
            error_ = as.output;
            return;
        }
        const auto dump = oracle::run_tool(
            {"mips-linux-gnu-objdump", "-d", "-M", "no-aliases,gpr-names=numeric,cp0-names=numeric", "corpus.elf"},
            dir.path());
        if (!dump.ok) {
            error_ = dump.output;
            return;
        }
        lines_ = parse_objdump(dump.output);
    }

    void SetUp() override { ASSERT_TRUE(error_.empty()) << error_; }

    static std::vector<ObjdumpLine> lines_;
    static std::string error_;
};

std::vector<ObjdumpLine> DecoderCorpus::lines_;
std::string DecoderCorpus::error_;

TEST_F(DecoderCorpus, MatchesObjdumpFieldByField) {
    // Guards against an empty pass: if the dump's layout stopped matching the pattern, the loop
    // below would have nothing to check.
    ASSERT_GT(lines_.size(), 1000u);
    ConfigGuard guard;
    // objdump's canonical forms: only negu is kept as a pseudo form.
    r4300i::config() = {false, true, false, false, false, false, false, false};
    std::set<UniqueId> seen;
    int failures = 0;
    for (const ObjdumpLine& o : lines_) {
        const rabbitizer::InstructionCpu in(o.word, o.address);
        seen.insert(in.getUniqueId());
        const std::string text = in.disassemble(0);
        // An instruction without operands has no space; substr then takes the whole text as the
        // mnemonic and the operand list stays empty.
        const auto space = text.find(' ');
        const std::string mnemonic = text.substr(0, space);
        const auto ops = split_operands(space == std::string::npos ? std::string() : text.substr(space));
        if (mnemonic != o.mnemonic || ops != o.operands) {
            ADD_FAILURE() << fmt::format("{:08X} at {:08X}: objdump '{} {}' decoder '{}'", o.word, o.address,
                                         o.mnemonic, fmt::join(o.operands, ","), text);
            // Stops at the 21st mismatch, which also skips the coverage check after the loop.
            if (++failures > 20) return;
        }
        EXPECT_EQ(in.getVram(), o.address);
    }
    // Every real form in the table must have turned up in the dump. A form added to the table
    // fails here until asm_line can spell it so that it decodes back to the same id.
    for (size_t i = 0; i < static_cast<size_t>(UniqueId::count); ++i) {
        const auto id = static_cast<UniqueId>(i);
        const InstrInfo& info = r4300i::info(id);
        if (info.table == r4300i::Table::Invalid) continue;
        if (info.table == r4300i::Table::Pseudo && id != UniqueId::cpu_negu) continue;
        EXPECT_TRUE(seen.count(id)) << info.mnemonic << " never assembled";
    }
}

// Register operands in order, tagged 'r' (general or coprocessor-0/control) or 'f' (floating point).
using RegList = std::vector<std::pair<char, int>>;

// Collects registers in printed order and skips operands without a $: "lw $2, 4($3)" gives r2, r3,
// since stoi stops at the bracket. With drop_leading_zero, "div $0, $4, $5" gives r4, r5; just the
// first entry goes, so a $0 source after it survives.
RegList registers_of_text(const std::string& text, bool drop_leading_zero) {
    RegList out;
    const auto space = text.find(' ');
    if (space == std::string::npos) return out;
    for (const std::string& tok : split_operands(text.substr(space))) {
        const auto dollar = tok.find('$');
        if (dollar == std::string::npos) continue;
        const bool fp = tok.compare(dollar, 2, "$f") == 0;
        out.emplace_back(fp ? 'f' : 'r', std::stoi(tok.substr(dollar + (fp ? 2 : 1))));
    }
    if (drop_leading_zero && !out.empty() && out[0] == std::pair<char, int>{'r', 0}) out.erase(out.begin());
    return out;
}

// Accepts ABI names, bare numbers and FPU names: "a0" and "4" both give r4, "f12" gives f12. The
// digit test keeps "fp" out of the FPU branch, and "s8" is a second name for register 30.
std::pair<char, int> capstone_register(const char* name) {
    static const char* const abi[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                        "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                        "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    const std::string n = name;
    if (n.size() > 1 && n[0] == 'f' && std::isdigit(static_cast<unsigned char>(n[1])))
        return {'f', std::stoi(n.substr(1))};
    if (!n.empty() && std::isdigit(static_cast<unsigned char>(n[0]))) return {'r', std::stoi(n)};
    if (n == "s8") return {'r', 30};
    for (int i = 0; i < 32; ++i) {
        if (n == abi[i]) return {'r', i};
    }
    // No decoder operand carries this pair, so an unknown name fails the comparison.
    return {'?', -1};
}

// Capstone knows the aliases objdump was told to drop; map them back before comparing names. Where the names
// agree, the register operands must agree too.
TEST_F(DecoderCorpus, CapstoneAgreesOnEveryMnemonic) {
    csh handle;
    ASSERT_EQ(cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS64 | CS_MODE_BIG_ENDIAN), &handle), CS_ERR_OK);
    // Capstone fills insn->detail only with this option on, and the operand loop below reads it.
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    int register_lists_compared = 0;
    ConfigGuard guard;
    // With every switch on, the decoder may print pseudo names too, so both sides can use an alias
    // for the same word.
    r4300i::config() = {true, true, true, true, true, true, true, true};
    // Keys are decoder mnemonics, values the capstone names accepted in their place.
    const std::map<std::string, std::set<std::string>> aliases = {
        {"sll", {"nop", "ssnop"}}, {"beq", {"b", "beqz"}}, {"bne", {"bnez"}},  {"bgezal", {"bal"}}, {"or", {"move"}},
        {"addu", {"move"}},        {"daddu", {"move"}},    {"nor", {"not"}},   {"subu", {"negu"}},  {"sub", {"neg"}},
        {"dsubu", {"dnegu"}},      {"dsub", {"dneg"}},     {"jalr", {"jalr"}}, {"negu", {"negu"}},  {"move", {"move"}},
    };
    int compared = 0;
    for (const ObjdumpLine& o : lines_) {
        // Most significant byte first, to suit the big-endian mode: 0x00432021 becomes 00 43 20
        // 21.
        const uint8_t bytes[4] = {static_cast<uint8_t>(o.word >> 24), static_cast<uint8_t>(o.word >> 16),
                                  static_cast<uint8_t>(o.word >> 8), static_cast<uint8_t>(o.word)};
        cs_insn* insn = nullptr;
        // Decodes at most one instruction. A result of 0 means capstone rejected the word and
        // allocated nothing, so that path continues without cs_free.
        const size_t n = cs_disasm(handle, bytes, 4, o.address, 1, &insn);
        const rabbitizer::InstructionCpu in(o.word, o.address);
        const std::string ours = in.getOpcodeName();
        if (n != 1) {
            // Capstone's MIPS64 model omits a few R4300 system forms.
            static const std::set<std::string> unknown_to_capstone = {"bc0f",  "bc0t",  "bc0fl", "bc0tl", "tlbr",
                                                                      "tlbwi", "tlbwr", "tlbp",  "eret",  "cache"};
            EXPECT_TRUE(unknown_to_capstone.count(ours)) << fmt::format("capstone rejects {:08X} ({})", o.word, ours);
            continue;
        }
        const std::string theirs = insn[0].mnemonic;
        RegList their_regs;
        // A memory operand contributes its base register in place, the same order in which
        // registers_of_text meets it in "4($3)". Immediates are left out on both sides.
        for (int k = 0; k < insn[0].detail->mips.op_count; ++k) {
            const cs_mips_op& op = insn[0].detail->mips.operands[k];
            if (op.type == MIPS_OP_REG) their_regs.push_back(capstone_register(cs_reg_name(handle, op.reg)));
            if (op.type == MIPS_OP_MEM) their_regs.push_back(capstone_register(cs_reg_name(handle, op.mem.base)));
        }
        // The mnemonic and registers were copied out above; insn must not be read after this.
        cs_free(insn, n);
        ++compared;
        // Registers are compared only under equal names, because an alias drops operands: move
        // $2,$3 lists two where addu $2,$3,$0 lists three.
        if (theirs == ours) {
            const bool zero_first = r4300i::info(in.getUniqueId()).format == Format::ZeroRsRt;
            EXPECT_EQ(registers_of_text(in.disassemble(0), zero_first), their_regs)
                << fmt::format("{:08X}: capstone '{}' decoder '{}'", o.word, theirs, in.disassemble(0));
            ++register_lists_compared;
            continue;
        }
        // The decoder's printed name may itself be a pseudo name without an entry in the table, so
        // the mnemonic from the raw decode is tried as a second key.
        const auto base = r4300i::info(r4300i::decode(o.word)).mnemonic;
        auto it = aliases.find(ours);
        const bool alias_ok = (it != aliases.end() && it->second.count(theirs)) ||
                              (aliases.count(base) && aliases.at(base).count(theirs));
        EXPECT_TRUE(alias_ok) << fmt::format("{:08X}: capstone '{}' decoder '{}'", o.word, theirs, ours);
    }
    cs_close(&handle);
    // These floors keep the test from passing on skipped words. The second is lower because words
    // matched through an alias never reach the register comparison.
    EXPECT_GT(compared, 900);
    EXPECT_GT(register_lists_compared, 800);
}

}  // namespace
