/*
 * Runs analyze_function on small hand-encoded MIPS functions and checks the jump tables it
 * records, its return value and the text it prints. Each test builds a Fixture from instruction
 * words, writes table or GOT words into the fake image, then calls run and inspects the
 * FunctionStats. The image contents have to be in place before run, because the table entries are
 * read from there. Rejected input is tested as well as accepted input, sometimes by shrinking the
 * image under the same code.
 */
#include "translator/analysis/analysis.h"

#include <gtest/gtest.h>

#include "mips_encode.h"

using namespace N64Vantic;

namespace {
using namespace mips_encode;

constexpr uint32_t kLui = 15, kLw = 35, kSw = 43, kAddiu = 9;
constexpr uint32_t kVram = 0x80001000;

// Keeps the context, the function and its decoded instructions together. The image starts out
// zeroed, and a zero word is no address inside the function, so a table ends after the entries a
// test has put there.
struct Fixture {
    Context ctx;
    Function func;
    std::vector<rabbitizer::InstructionCpu> instrs;

    // The function's words sit at image offset 0x100; `rom_size` bounds the image.
    Fixture(std::vector<uint32_t> words, size_t rom_size = 0x200) {
        configure_decoder();
        // Places image offset 0 at 0x80000F00, so kVram falls on offset 0x100, matching func.rom.
        ctx.sections.push_back(Section{.ram_addr = kVram - 0x100, .size = 0x200});
        ctx.rom.assign(rom_size, 0);
        func.vram = kVram;
        func.rom = 0x100;
        for (size_t k = 0; k < words.size(); k++) {
            // func.words holds the words in the image's big-endian byte order, while the decoder
            // takes them in host order, hence the swap here only.
            func.words.push_back(__builtin_bswap32(words[k]));
            instrs.emplace_back(words[k], kVram + uint32_t(4 * k));
        }
    }
    // Stores a word big-endian at the image offset of a virtual address: 0x80001040 goes to 0x140.
    // The offset is not checked, so all four bytes must lie within rom_size.
    void put(uint32_t vram, uint32_t value) {
        uint32_t off = vram - kVram + 0x100;
        for (int b = 0; b < 4; b++) ctx.rom[off + b] = uint8_t(value >> (24 - 8 * b));
    }
    // Returns the analysis result and, if asked, everything printed, with stderr ahead of stdout.
    // The text is handed over on success too, which lets a test require silence.
    bool run(FunctionStats& stats, std::string* err = nullptr) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        bool ok = analyze_function(ctx, func, instrs, stats);
        std::string e = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
        if (err) *err = e;
        return ok;
    }
};

// lui $at,0x8000 ; addu $at,$at,$t6 ; lw $t6,<lo>($at) ; jr $t6 ; nop ; 4 x addiu
std::vector<uint32_t> table_function(uint16_t lo) {
    // lui supplies 0x80000000 and the lw adds its sign-extended offset, so lo = 0x1040 puts the
    // table at 0x80001040; a lo of 0x8000 or more would point below 0x80000000.
    return {i_type(kLui, 0, 1, 0x8000), addu(1, 1, 14),          i_type(kLw, 1, 14, lo),  jr(14), 0,
            i_type(kAddiu, 0, 2, 1),    i_type(kAddiu, 0, 2, 2), i_type(kAddiu, 0, 2, 3), jr(31), 0};
}

}  // namespace

// Register 29 is the stack pointer. The offset -2 is both negative and misaligned, and the
// expected message shows that alignment is reported first. 0x7FFC is the largest aligned offset a
// signed 16-bit field can hold.
TEST(Analysis, StackOffsets) {
    struct Case {
        uint32_t op;
        int16_t imm;
        bool ok;
        const char* message;
    } cases[] = {
        {kSw, -2, false, "Invalid alignment on offset for sw to stack: -2\n"},
        {kSw, -4, false, "Negative offset for sw to stack: -4\n"},
        {kLw, -4, false, "Negative offset for lw from stack: -4\n"},
        {kLw, 6, false, "Invalid alignment on offset for lw from stack: 6\n"},
        {kSw, 0x7FFC, true, ""},
    };
    for (const Case& c : cases) {
        Fixture f({i_type(c.op, 29, 4, uint16_t(c.imm)), jr(31), 0});
        FunctionStats stats;
        std::string err;
        EXPECT_EQ(f.run(stats, &err), c.ok) << c.imm;
        EXPECT_EQ(err, c.message);
    }
}

TEST(Analysis, AbsoluteTableEntriesAndBounds) {
    Fixture f(table_function(0x1040));
    f.put(0x80001040, kVram + 0x14);
    f.put(0x80001044, kVram);         // the function's first address is a valid entry
    f.put(0x80001048, kVram + 0x28);  // the function's end: ends the table
    FunctionStats stats;
    ASSERT_TRUE(f.run(stats));
    ASSERT_EQ(stats.jump_tables.size(), 1u);
    const JumpTable& t = stats.jump_tables[0];
    EXPECT_EQ(t.vram, 0x80001040u);
    EXPECT_EQ(t.addend_reg, 14u);
    EXPECT_EQ(t.lw_vram, kVram + 8);
    EXPECT_EQ(t.addu_vram, kVram + 4);
    EXPECT_EQ(t.jr_vram, kVram + 12);
    // 0x80001040 - kVram + 0x100 = 0x140.
    EXPECT_EQ(t.rom, 0x140u);
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{kVram + 0x14, kVram}));

    // A table beyond the end of the image reads nothing outside it and fails for want of entries.
    Fixture cut(table_function(0x1040), 0x140);
    FunctionStats none;
    std::string err;
    EXPECT_FALSE(cut.run(none, &err));
    EXPECT_EQ(err, "Failed to determine size of jump table at 0x80001040 for instruction at 0x8000100C\n");
}

TEST(Analysis, SameTableTwiceFails) {
    std::vector<uint32_t> words = table_function(0x1040);
    std::vector<uint32_t> second = {i_type(kLui, 0, 1, 0x8000), addu(1, 1, 14), i_type(kLw, 1, 14, 0x1040), jr(14), 0};
    // Goes in before the final jr $ra and its delay slot, so both table jumps sit inside one
    // function and load from 0x80001040.
    words.insert(words.end() - 2, second.begin(), second.end());
    Fixture f(words);
    f.put(0x80001040, kVram + 0x14);
    FunctionStats stats;
    EXPECT_FALSE(f.run(stats));
}

TEST(Analysis, GotTableIsZeroExtendedAndBounded) {
    // lw $t7,0x8000($gp) ; addu $t7,$t7,$t6 ; lw $t7,0x10($t7) ; addu $t7,$t7,$gp ; jr $t7 ; nop ; addiu ; jr $ra ; nop
    std::vector<uint32_t> words = {i_type(kLw, 28, 15, 0x8000),
                                   addu(15, 15, 14),
                                   i_type(kLw, 15, 15, 0x10),
                                   addu(15, 15, 28),
                                   jr(15),
                                   0,
                                   i_type(kAddiu, 0, 2, 1),
                                   jr(31),
                                   0};
    Fixture f(words, 0x10000);
    // With this base, offset 0x8000 addresses 0x80008F00, which is image offset 0x8000;
    // sign-extended it would be 0x7FFF8F00, below the section.
    f.ctx.sections[0].got_ram_addr = 0x80000F00;
    // GOT word at got + 0x8000 (zero-extended), in the image at rom - vram + that address.
    uint32_t got_word_off = 0x100 - kVram + 0x80000F00 + 0x8000;
    for (int b = 0; b < 4; b++) f.ctx.rom[got_word_off + b] = uint8_t(0x00000200u >> (24 - 8 * b));
    // Table vram = 0x10 + GOT word + section ram_addr = 0x80001110; its entry plus the GOT address is the target.
    f.put(0x80001110, kVram + 0x18 - 0x80000F00);
    FunctionStats stats;
    std::string err;
    ASSERT_TRUE(f.run(stats, &err)) << err;
    ASSERT_EQ(stats.jump_tables.size(), 1u);
    EXPECT_EQ(stats.jump_tables[0].vram, 0x80001110u);
    EXPECT_EQ(stats.jump_tables[0].got_offset, 0x8000u);
    // The stored entry is 0x118, and adding the GOT address 0x80000F00 gives 0x80001018, the addiu
    // after the jump's delay slot.
    EXPECT_EQ(stats.jump_tables[0].entries, std::vector<uint32_t>{kVram + 0x18});

    // A GOT word outside the image fails the analysis instead of being read.
    Fixture small(words, 0x200);
    small.ctx.sections[0].got_ram_addr = 0x80000F00;
    FunctionStats none;
    EXPECT_FALSE(small.run(none, &err));
    EXPECT_NE(err.find("lies outside the image"), std::string::npos) << err;
}

// A dropped table is not an error: run must succeed in every case, and only the number of recorded
// tables differs.
TEST(Analysis, ShapesThatKeepOrDropATable) {
    const uint32_t or_t7_t6 = (14u << 21) | (0u << 16) | (15u << 11) | 0x25;  // or $t7, $t6, $zero
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        size_t tables;
    } cases[] = {
        {"copied by or",
         {i_type(kLui, 0, 1, 0x8000), addu(1, 1, 14), i_type(kLw, 1, 14, 0x1040), or_t7_t6, jr(15), 0,
          i_type(kAddiu, 0, 2, 1), jr(31), 0},
         1},
        {"addiu then a non-zero lw offset",
         {i_type(kLui, 0, 1, 0x8000), i_type(kAddiu, 1, 1, 0x1040), addu(1, 1, 14), i_type(kLw, 1, 14, 4), jr(14), 0,
          i_type(kAddiu, 0, 2, 1), jr(31), 0},
         0},
        {"second addiu",
         {i_type(kLui, 0, 1, 0x8000), i_type(kAddiu, 1, 1, 0x1000), i_type(kAddiu, 1, 1, 0x40), addu(1, 1, 14),
          i_type(kLw, 1, 14, 0), jr(14), 0, i_type(kAddiu, 0, 2, 1), jr(31), 0},
         0},
        {"addiu then a zero lw offset",
         {i_type(kLui, 0, 1, 0x8000), i_type(kAddiu, 1, 1, 0x1040), addu(1, 1, 14), i_type(kLw, 1, 14, 0), jr(14), 0,
          i_type(kAddiu, 0, 2, 1), jr(31), 0},
         1},
        {"saved to and reloaded from the stack",
         {i_type(kLui, 0, 1, 0x8000), addu(1, 1, 14), i_type(kLw, 1, 14, 0x1040), i_type(kSw, 29, 14, 8),
          i_type(kLw, 29, 15, 8), jr(15), 0, i_type(kAddiu, 0, 2, 1), jr(31), 0},
         1},
    };
    for (const Case& c : cases) {
        Fixture f(c.words);
        // Each case ends in addiu, jr $ra, nop, so size - 3 is the index of the addiu; nine words
        // give kVram + 0x18. In the "second addiu" case the address also adds up to 0x80001040, so
        // its table is dropped for the shape of the code, not for lack of a valid entry.
        f.put(0x80001040, kVram + 4 * uint32_t(c.words.size() - 3));
        FunctionStats stats;
        std::string err;
        EXPECT_TRUE(f.run(stats, &err)) << c.what << ": " << err;
        EXPECT_EQ(stats.jump_tables.size(), c.tables) << c.what;
    }
}
