/*
 * Runs the static translator on a tiny hand-made ROM image and symbol text. The first two tests
 * call build_static_context on in-memory input, checking the function list and relocations it
 * builds and the error text it gives for bad symbols. The last one writes the same input to a
 * temporary directory, loads a config from there, runs the whole tool and searches the generated C
 * text, then damages one instruction and expects a failure. The expected names, offsets and
 * indices all follow from image() and kSymbols, so a change to either must be carried into the
 * assertions.
 */
#include "translator/tool/static_translator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace N64Vantic;

namespace {

// Turns a host-order literal into the value read from big-endian bytes on a little-endian host:
// 0x24020001 becomes 0x01000224.
uint32_t be(uint32_t w) { return __builtin_bswap32(w); }

// An image with "jr $ra; nop" at 0x10, "addiu $v0,$zero,1; jr $ra; nop" at 0x18, nops and "jr $ra" at 0x2C, the
// last word of the section, which the one-word functions in front of it run into.
std::vector<uint8_t> image() {
    // A zero word is a MIPS nop, so delay slots need no put() of their own.
    std::vector<uint8_t> rom(0x40, 0);
    auto put = [&](size_t off, uint32_t w) {
        // Stores the most significant byte first whatever the host's order: 0x03E00008 at 0x10
        // becomes 03 E0 00 08.
        for (int b = 0; b < 4; b++) rom[off + b] = uint8_t(w >> (24 - 8 * b));
    };
    put(0x10, 0x03E00008);
    put(0x18, 0x24020001);
    put(0x1C, 0x03E00008);
    put(0x2C, 0x03E00008);
    return rom;
}

// The section maps ROM 0x10-0x2F to 0x80000400-0x8000041F, so game_main at 0x80000408 starts at
// ROM 0x18. The repeated name, the dotted name and the host library name each exercise one naming
// rule. The relocations stand in descending address order, one typed by name and one by number, to
// exercise sorting and both spellings.
const char* kSymbols = R"(
[[section]]
name = ".text"
rom = 0x10
vram = 0x80000400
size = 0x20
functions = [
    { name = "osGetCount", vram = 0x80000400, size = 0x8 },
    { name = "game_main", vram = 0x80000408, size = 0xC },
    { name = "game_main", vram = 0x80000414, size = 0x4 },
    { name = "bad.name", vram = 0x80000418, size = 0x4 },
    { name = "memset", vram = 0x8000041C, size = 0x4 },
]
relocs = [
    { type = "R_MIPS_LO16", vram = 0x8000040C, target_vram = 0x8000041C },
    { type = 5, vram = 0x80000408, target_vram = 0x8000041C },
]
)";

}  // namespace

TEST(StaticTranslator, BuildsContextWithLibraryRenamesStubsAndUniqueNames) {
    StaticConfig config;
    config.library_functions = {"osGetCount"};
    // The rename and the stub both use the symbol's original name, so function 3 must end up
    // renamed and stubbed.
    config.renames = {{"bad.name", "renamed"}};
    config.stubs = {"bad.name"};
    Context ctx;
    std::vector<size_t> translate;
    std::string error;
    // ASSERT rather than EXPECT, since the lines below index into vectors that a failed build may
    // leave short.
    ASSERT_TRUE(build_static_context(kSymbols, image(), config, ctx, translate, error)) << error;
    ASSERT_EQ(ctx.functions.size(), 5u);
    EXPECT_EQ(ctx.functions[0].name, "osGetCount_vantic");
    EXPECT_EQ(ctx.functions[1].name, "game_main");
    // The first game_main keeps its name and the later one gets its own address as a suffix.
    EXPECT_EQ(ctx.functions[2].name, "game_main_80000414");
    EXPECT_EQ(ctx.functions[3].name, "renamed");
    EXPECT_TRUE(ctx.functions[3].stubbed);
    EXPECT_EQ(ctx.functions[4].name, "memset_mips");  // would replace the host's memset
    // Index 0, the library function, stays in ctx.functions but is not translated; the stub at
    // index 3 is still listed.
    EXPECT_EQ(translate, (std::vector<size_t>{1, 2, 3, 4}));
    // Instruction words are kept in the image's byte order, hence be().
    EXPECT_EQ(ctx.functions[1].words[0], be(0x24020001));
    ASSERT_EQ(ctx.sections[0].relocs.size(), 2u);
    EXPECT_EQ(ctx.sections[0].relocs[0].address, 0x80000408u);  // sorted by address
    EXPECT_EQ(ctx.sections[0].relocs[0].type, 5);
    // 0x8000041C minus the section start 0x80000400.
    EXPECT_EQ(ctx.sections[0].relocs[0].target_section_offset, 0x1Cu);
}

TEST(StaticTranslator, RejectsBadSymbols) {
    // The first section would end at ROM 0x50 in a 0x40-byte image. In the second case the
    // function would end at 0x80000030, past the section's end at 0x80000020.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[[section]]\nname = \"a\"\nrom = 0x30\nvram = 0x80000000\nsize = 0x20\n", "lies outside the image"},
        {"[[section]]\nname = \"a\"\nrom = 0\nvram = 0x80000000\nsize = 0x20\n"
         "functions = [ { name = \"f\", vram = 0x80000010, size = 0x20 } ]\n",
         "Function f at 0x80000010"},
        {"[[section]]\nname = \"a\"\nvram = 0x80000000\nsize = 0x20\n", "needs \"rom\""},
        {"nothing = 1\n", "no [[section]]"},
    };
    for (const Case& c : cases) {
        // Fresh outputs for each case, so that an error left by an earlier one cannot satisfy the
        // search.
        Context ctx;
        std::vector<size_t> translate;
        std::string error;
        EXPECT_FALSE(build_static_context(c.text, image(), StaticConfig{}, ctx, translate, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(StaticTranslator, WritesFilesAndNamesFailingFunction) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("n64vantic_static_" + std::to_string(::getpid()));
    // A failed ASSERT returns before the cleanup at the end, so a directory from an earlier run
    // may still exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the tool reads it.
        std::ofstream(dir / "syms.toml") << kSymbols;
        auto rom = image();
        std::ofstream(dir / "rom.bin", std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), rom.size());
        // Four functions are translated at two per file, which gives funcs_0.c and funcs_1.c.
        std::ofstream(dir / "cfg.toml") << "symbols_file_path = \"syms.toml\"\nrom_file_path = \"rom.bin\"\n"
                                           "output_func_path = \"out\"\nfunctions_per_output_file = 2\n"
                                           "library_functions = [\"osGetCount\"]\n";
    }
    StaticConfig config;
    std::string error;
    ASSERT_TRUE(load_static_config(dir / "cfg.toml", config, error)) << error;
    // Relative paths in the config are resolved against the config file's directory.
    EXPECT_EQ(config.rom_file_path, dir / "rom.bin");
    ASSERT_TRUE(run_static_translator(config, error)) << error;
    EXPECT_TRUE(fs::exists(dir / "out" / "funcs_0.c"));
    EXPECT_TRUE(fs::exists(dir / "out" / "funcs_1.c"));
    std::ifstream header(dir / "out" / "funcs.h");
    std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    // The library function is still declared in the header, though it is not among the translated
    // ones.
    EXPECT_NE(text.find("void osGetCount_vantic(uint8_t* rdram, vantic_context* ctx);"), std::string::npos);
    std::ifstream tables(dir / "out" / "vantic_sections.c");
    std::string ttext((std::istreambuf_iterator<char>(tables)), std::istreambuf_iterator<char>());
    EXPECT_NE(ttext.find("{ 0x80000408, game_main },"), std::string::npos) << ttext;
    // The closing brace in the pattern limits the search to address-table entries; the section
    // table puts the name first.
    EXPECT_EQ(ttext.find("osGetCount_vantic }"), std::string::npos);
    // The library function is in its section's table at its address, with size 0 so that it cannot be hooked.
    EXPECT_NE(ttext.find("{ osGetCount_vantic, 0x00000000, 0x0 },\n    { game_main, 0x00000008, 0xC },"),
              std::string::npos)
        << ttext;

    // An instruction the translator does not know makes the tool fail and name the function.
    {
        auto rom = image();
        // ROM 0x18 is the first word of game_main, so that is the function the error must name.
        rom[0x18] = 0xEC;  // major opcode 0x3B: no R4300i instruction
        rom[0x19] = 0;
        // Overwrites the ROM in place, so the loaded config still points at it.
        std::ofstream(dir / "rom.bin", std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), rom.size());
    }
    error.clear();
    // Keeps what the failing run prints to stderr out of the test log; the captured text is
    // discarded below.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_static_translator(config, error));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("Failed to translate game_main at 0x80000408"), std::string::npos) << error;
    fs::remove_all(dir);
}
