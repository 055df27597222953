// The loading pass on a fake game: which mods take part, every failure row with its exact texts, and the
// placement of code mods' sections in RDRAM.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "console/os/rdram.h"
#include "console/runtime/cartridge_dma.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/overlays.h"
#include "game/mods/mod_context.h"
#include "translator/symbols/mod_symbols.h"

namespace {

namespace fs = std::filesystem;
using vantic::mods::CodeModLoadError;
using vantic::mods::ModContext;
using vantic::mods::ModLoadError;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t mods_base = 0x81000000u;

// One mod folder as open() writes it. The defaults make a valid, enabled mod of the game "qvc"
// without code, so a test names only what differs.
struct FakeMod {
    std::string id;
    std::string game = "qvc";
    std::string version = "1.0.0";
    std::string minimum = "0.0.0";
    // Pasted into the manifest as it stands, so a value may close the list and go on with further
    // keys, as in [],"optional_dependencies":["absent:1.0.0"].
    std::string dependencies = "[]";  // the manifest's text after "dependencies":
    bool enabled = true;
    bool gamemode = false;
    std::map<std::string, Bytes> files = {};
    std::string folder = {};                  // the mod's folder name in "mods" (its id when empty)
    std::vector<std::string> libraries = {};  // built libraries copied into "mods" beside it
};

// Gives one line per error and an empty text for none, so a comparison with "" prints the
// unexpected errors when it fails.
std::string describe(const std::vector<vantic::mods::ModLoadErrorDetails>& errors) {
    std::string text;
    for (const auto& error : errors) {
        text += error.mod_id + " " + std::to_string(static_cast<int>(error.error)) + " " + error.detail + "\n";
    }
    return text;
}

struct Expected {
    std::string mod_id;
    ModLoadError error;
    std::string detail;
};

// A section of a mod: its bytes in the code image, its bss and its data relocations (offset, target section).
struct FakeSection {
    Bytes bytes;
    std::uint32_t ram = 0;
    std::uint32_t bss = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> words_to_relocate = {};
    bool fixed = false;
};

struct CodeImage {
    Bytes syms;
    Bytes binary;
};

// Builds a mod from sections without functions, for the tests of placement and parsing. The
// sections follow each other in the binary without padding: lengths of 0x10, 0x13 and 8 bytes get
// the rom addresses 0, 0x10 and 0x23.
CodeImage make_code(const std::vector<FakeSection>& sections, std::vector<std::string> dependencies = {}) {
    N64Vantic::Context context;
    CodeImage out;
    for (const FakeSection& fake : sections) {
        N64Vantic::Section section;
        section.rom_addr = static_cast<std::uint32_t>(out.binary.size());
        section.ram_addr = fake.ram;
        section.size = static_cast<std::uint32_t>(fake.bytes.size());
        section.bss_size = fake.bss;
        section.fixed_address = section.globally_loaded = fake.fixed;
        for (auto [offset, target] : fake.words_to_relocate) {
            // Relocation addresses are absolute, hence ram plus offset. Type 2 is R_MIPS_32, a
            // whole word that holds an address.
            section.relocs.push_back({fake.ram + offset, 0, 0, target, 2, false});
        }
        context.sections.push_back(section);
        out.binary.insert(out.binary.end(), fake.bytes.begin(), fake.bytes.end());
    }
    context.section_functions.resize(sections.size());
    for (const std::string& dependency : dependencies) context.add_dependency(dependency);
    out.syms = N64Vantic::symbols_to_bin_v1(context);
    return out;
}

// MIPS words (big-endian in the image) of f(a0) = import(a0) + the word at the start of section 1:
//   jal import; nop; lui t0, %hi(data); lw t1, %lo(data)(t0); addu v0, v0, t1; jr ra; nop
constexpr std::uint32_t f_words[] = {0x0C000000, 0x00000000, 0x3C080000, 0x8D090000,
                                     0x00491021, 0x03E00008, 0x00000000};
// These are link-time addresses only: the loader moves both sections, so the tests look for them
// from mods_base on.
constexpr std::uint32_t code_ram = 0x80400000, data_ram = 0x80410000;

// Builds a mod with the function f above in section 0 and the word 100 in section 1. The import
// name decides whether it can load, as the fixture registers only "qvc_double". The flag adds a
// replacement whose target the fake game does not have.
CodeImage calling_code(const std::string& import_name, bool replaces_a_game_function = false) {
    N64Vantic::Context context;
    N64Vantic::Section code;
    code.ram_addr = code_ram;
    code.size = sizeof(f_words);
    // The jal (R_MIPS_26) refers to the import, hence the import section index and the final true;
    // lui and lw (R_MIPS_HI16 and R_MIPS_LO16) take the two halves of the address of section 1.
    // The words carry zero in those fields, so the relocations alone decide the targets.
    code.relocs = {{code_ram, 0, 0, N64Vantic::import_section_index, 4, true},
                   {code_ram + 8, 0, 0, 1, 5, false},
                   {code_ram + 12, 0, 0, 1, 6, false}};
    N64Vantic::Section data;
    data.rom_addr = sizeof(f_words);
    data.ram_addr = data_ram;
    data.size = 4;
    context.sections = {code, data};
    N64Vantic::Function f;
    f.vram = code_ram;
    f.name = "f";
    CodeImage out;
    for (std::uint32_t word : f_words) {
        // The context takes words whose bytes lie in memory in big-endian order, so they are
        // swapped on a little-endian host. The binary gets the same bytes one at a time from the
        // top: 0x3C080000 becomes 3C 08 00 00.
        f.words.push_back(__builtin_bswap32(word));
        for (int b = 3; b >= 0; --b) out.binary.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    }
    // A big-endian 100, the word that f adds: f(21) is 21 * 2 + 100 = 142.
    out.binary.insert(out.binary.end(), {0, 0, 0, 100});
    context.functions.push_back(f);
    context.section_functions = {{0}, {}};
    // "*" stands for the exports of the runtime rather than those of a mod. It is added before the
    // import, which refers to its dependency by index, here 0.
    context.add_dependency("*");
    context.add_import_symbol(import_name, 0);
    if (replaces_a_game_function) context.replacements.push_back({0, 0x1000, 0x80001000, 0});
    out.syms = N64Vantic::symbols_to_bin_v1(context);
    return out;
}

FakeMod code_mod(const std::string& id, const CodeImage& code) {
    FakeMod mod{.id = id};
    mod.files["mod_syms.bin"] = code.syms;
    mod.files["mod_binary.bin"] = code.binary;
    return mod;
}

// Neighbouring bytes differ, so a shifted or wrongly ordered copy shows up. Values wrap at 256, so
// the ROM of 0x2000 bytes repeats the pattern 32 times.
Bytes counting(std::size_t size, std::uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// The runtime export the test mods import.
void double_a0(std::uint8_t*, vantic_context* ctx) { ctx->r2 = ctx->r4 * 2; }

// The config path, ROM contents and overlay tables are shared by the whole process, so SetUp puts
// them in a known state for each test. Tests that loop over rows replace the context but go on
// using the export registered here.
class ModLoading : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvc_loading_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "mod_config");
        vantic::register_config_path(root_);
        vantic::set_rom_contents(counting(0x2000, 0));
        vantic::overlays::reset_overlays();
        vantic::overlays::register_base_export("qvc_double", &double_a0);
        context_ = std::make_unique<ModContext>();
        context_->register_game("qvc");
        context_->register_game("other");
        context_->project_version = [] { return vantic::Version{1, 0, 0, {}}; };
        context_->set_mods_config_path(root_ / "mods.json");
        context_->print = [this](const std::string& line) {
            if (line.rfind("Opening", 0) != 0) lines_ += line;
        };
        entry_.mod_game_id = "qvc";
    }
    void TearDown() override {
        vantic::overlays::reset_overlays();
        context_.reset();
        fs::remove_all(root_);
    }

    // Writes each mod to disk and opens it, and sets the enabled flags only when all are known to
    // the context. A failed ASSERT leaves just this function, not the test that called it.
    void open(const std::vector<FakeMod>& mods) {
        for (const FakeMod& mod : mods) {
            fs::path folder = root_ / "mods" / (mod.folder.empty() ? mod.id : mod.folder);
            fs::create_directories(folder);
            for (const std::string& library : mod.libraries) {
                fs::copy_file(fs::path(QVC_MOD_LIBRARIES) / library, root_ / "mods" / library,
                              fs::copy_options::overwrite_existing);
            }
            std::ofstream(folder / "mod.json")
                << R"({"game_id":")" << mod.game << R"(","id":")" << mod.id << R"(","display_name":"Name of )" << mod.id
                << R"(","version":")" << mod.version << R"(","authors":["a"],"minimum_vantic_version":")" << mod.minimum
                << R"(","dependencies":)" << mod.dependencies << R"(,"custom_gamemode":)"
                << (mod.gamemode ? "true" : "false") << "}";
            for (const auto& [name, bytes] : mod.files) {
                std::ofstream(folder / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            std::string detail;
            ASSERT_EQ(context_->open_mod_from_path(folder, detail, {}, true), vantic::mods::ModOpenError::Good)
                << detail;
        }
        for (const FakeMod& mod : mods) context_->enable_mod(mod.id, mod.enabled, false);
    }

    std::vector<vantic::mods::ModLoadErrorDetails> load(const std::string& mode = {}) {
        lines_.clear();
        // A value that no test expects, so a result of 0 proves that load_mods wrote it.
        used_ = 0xDEAD;
        // The base is passed as a signed value because 32-bit guest addresses are sign-extended
        // when widened; 0x81000000 is negative.
        return context_->load_mods(entry_, mode, rdram_.get(), static_cast<std::int32_t>(mods_base), used_);
    }

    // RDRAM is held as words in the order of the little-endian host, which reverses the bytes
    // within each word. Flipping the two low address bits undoes this: guest byte 0x81000000 is at
    // offset 0x01000003.
    std::uint8_t guest_byte(std::uint32_t address) const { return rdram_.get()[(address ^ 3u) - 0x80000000u]; }
    // A whole word is already in host order and needs no flipping, but the address must be a
    // multiple of 4.
    std::uint32_t guest_word(std::uint32_t address) const {
        std::uint32_t value;
        std::memcpy(&value, rdram_.get() + (address - 0x80000000u), 4);
        return value;
    }

    fs::path root_;
    std::unique_ptr<ModContext> context_;
    vantic::GameEntry entry_;
    palimon::RdramWindow rdram_;
    std::string lines_;
    std::uint32_t used_ = 0;
};

struct FailureCase {
    const char* name;
    std::vector<FakeMod> mods;
    std::string game;
    std::string mode;
    std::vector<Expected> errors;
    std::string lines;
};

std::vector<FailureCase> failure_cases() {
    FakeMod patch_a{.id = "pa"}, patch_b{.id = "pb"}, patch_c{.id = "pc"};
    // This is no more than the start of a BPS patch. When pa is the only patch, the pass gets as
    // far as reading it and reports InvalidRomPatch; with three patches it reports the conflicts
    // alone.
    for (FakeMod* mod : {&patch_a, &patch_b, &patch_c}) mod->files["patch.bps"] = Bytes{'B', 'P', 'S', '1', 0};
    const std::string needs_pa = R"(["pa:1.0.0"])";
    // This mod depends on the one with the bad patch, yet the row expects an error for pa only:
    // the failure is not passed on to it.
    FakeMod needs_patch{.id = "needs", .dependencies = needs_pa};
    const CodeImage fits = make_code({{.bytes = counting(0x10, 1), .ram = 0x80400000}});
    // The image has just 0x10 bytes; it is the 512 MiB of bss that cannot fit, so the check has to
    // count bss as well.
    const CodeImage too_big = make_code({{.bytes = counting(0x10, 1), .ram = 0x80400000, .bss = 0x20000000}});
    // 0x7FFFFFF0 + 0x10 is 0x80000000, so the section lies completely below RDRAM.
    const CodeImage fixed_outside = make_code({{.bytes = counting(0x10, 1), .ram = 0x7FFFFFF0, .fixed = true}});
    // Offset 0x10 is the first byte after a section of 0x10 bytes.
    const CodeImage reloc_past_end =
        make_code({{.bytes = counting(0x10, 1), .ram = 0x80400000, .words_to_relocate = {{0x10, 0}}}});
    // Offset 6 lies inside the section but is not a multiple of 4.
    const CodeImage reloc_unaligned =
        make_code({{.bytes = counting(0x10, 1), .ram = 0x80400000, .words_to_relocate = {{0x6, 0}}}});
    const CodeImage undeclared = make_code({{.bytes = counting(0x10, 1), .ram = 0x80400000}}, {"friend"});
    FakeMod no_binary = code_mod("nobin", fits);
    no_binary.files.erase("mod_binary.bin");
    const std::string bad_syms = "Failed to parse mod symbol file";
    // Errors follow the order of the mods, and a failing mod does not stop those after it: "fits"
    // is still reached after six failures. Versions compare by number, so x 1.10.0 satisfies
    // 1.2.0, although it would sort lower as text, while y 1.1.9 does not. One mod can give
    // several errors, as n does, and a missing optional dependency, as in o, gives none.
    return {
        {"unknown game", {{.id = "a"}}, "nope", "", {{"nope", ModLoadError::InvalidGame, ""}}, ""},
        {"newer project needed",
         {{.id = "a", .minimum = "1.1.0"}},
         "qvc",
         "",
         {{"a", ModLoadError::RequiresNewerProjectVersion, "1.1.0"}},
         "Loading mod a\n"},
        {"three patches",
         {patch_a, patch_b, patch_c},
         "qvc",
         "",
         {{"pb", ModLoadError::RomPatchConflict, "conflicts with Name of pa"},
          {"pc", ModLoadError::RomPatchConflict, "conflicts with Name of pa"}},
         "Loading mod pa\nLoading mod pb\nLoading mod pc\n"},
        {"malformed patch",
         {patch_a, needs_patch},
         "qvc",
         "",
         {{"pa", ModLoadError::InvalidRomPatch, ""}},
         "Loading mod pa\nLoading mod needs\n"},
        {"dependencies",
         {{.id = "m", .dependencies = R"(["x:1.2.0"])"},
          {.id = "n", .dependencies = R"(["y:1.2.0","gone:1.0.0"])"},
          {.id = "o", .dependencies = R"([],"optional_dependencies":["absent:1.0.0"])"},
          {.id = "x", .version = "1.10.0"},
          {.id = "y", .version = "1.1.9"}},
         "qvc",
         "",
         {{"n", ModLoadError::WrongDependencyVersion, "requires mod \"y\" 1.2.0, got 1.1.9"},
          {"n", ModLoadError::MissingDependency, "gone"}},
         "Loading mod m\nLoading mod n\nLoading mod o\nLoading mod x\nLoading mod y\n"},
        {"hostile code",
         {code_mod("big", too_big), code_mod("fixed", fixed_outside), code_mod("past", reloc_past_end),
          code_mod("odd", reloc_unaligned), code_mod("undeclared", undeclared), no_binary, code_mod("fits", fits)},
         "qvc",
         "",
         {{"big", ModLoadError::FailedToLoadCode, "Code mod loading internal error:mod does not fit in RDRAM"},
          {"fixed", ModLoadError::FailedToLoadCode, "Code mod loading internal error:mod does not fit in RDRAM"},
          {"past", ModLoadError::FailedToLoadCode, bad_syms},
          {"odd", ModLoadError::FailedToLoadCode, bad_syms},
          {"undeclared", ModLoadError::FailedToLoadCode,
           "Dependency is present in mod symbols but not in the manifest"},
          {"nobin", ModLoadError::FailedToLoadCode, "Mod has a symbol file but no binary file"}},
         "Loading mod big\nLoading mod fixed\nLoading mod past\nLoading mod odd\nLoading mod undeclared\n"
         "Loading mod nobin\nLoading mod fits\n"},
        {"import nobody exports",
         {code_mod("lonely", calling_code("qvc_nobody_exports_this"))},
         "qvc",
         "",
         {{"lonely", ModLoadError::FailedToLoadCode, "Imported function not found:*:qvc_nobody_exports_this"}},
         "Loading mod lonely\n"},
        {"replaces a function the game lacks",
         {code_mod("replacer", calling_code("qvc_double", true))},
         "qvc",
         "",
         {{"replacer", ModLoadError::FailedToLoadCode,
           "Function to be replaced does not exist:section: 0x1000 func: 0x80001000"}},
         "Loading mod replacer\n"},
    };
}

// Besides the errors, each row checks that a failed pass leaves nothing behind: the ROM, the hook
// slots and the loaded state are as before, and the same context can load again.
TEST_F(ModLoading, EachFailingPassReportsItsLinesAndIsUndone) {
    for (const FailureCase& row : failure_cases()) {
        SCOPED_TRACE(row.name);
        context_ = std::make_unique<ModContext>();
        context_->register_game("qvc");
        context_->project_version = [] { return vantic::Version{1, 0, 0, {}}; };
        context_->print = [this](const std::string& line) {
            if (line.rfind("Loading mod", 0) == 0) lines_ += line;
        };
        fs::remove_all(root_ / "mods");
        open(row.mods);
        entry_.mod_game_id = row.game;
        // A copy is needed, since get_rom() gives access to the live contents, which a patch would
        // change.
        const Bytes rom_before(vantic::get_rom().begin(), vantic::get_rom().end());
        auto errors = load(row.mode);
        ASSERT_EQ(errors.size(), row.errors.size()) << describe(errors);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].mod_id, row.errors[i].mod_id);
            EXPECT_EQ(errors[i].error, row.errors[i].error);
            EXPECT_EQ(errors[i].detail, row.errors[i].detail);
        }
        EXPECT_EQ(lines_, row.lines);
        EXPECT_FALSE(context_->is_loaded());
        EXPECT_EQ(context_->hook_slot_count(), 0u);
        EXPECT_TRUE(
            std::equal(rom_before.begin(), rom_before.end(), vantic::get_rom().begin(), vantic::get_rom().end()));
        // Undone: no mod counts as loaded for the dependency queries, and the next pass is not "already loaded".
        for (std::uint64_t i = 0; i < context_->num_opened_mods(); ++i) {
            for (const FakeMod& other : row.mods) {
                EXPECT_NE(context_->is_dependency_met(i, other.id), vantic::mods::DependencyState::Met);
            }
        }
        // With every mod turned off and the game name put back, which the "unknown game" row had
        // changed, the pass has nothing to load. It must still succeed and count as loaded.
        for (const FakeMod& mod : row.mods) context_->enable_mod(mod.id, false, false);
        entry_.mod_game_id = "qvc";
        EXPECT_TRUE(load().empty());
        EXPECT_TRUE(context_->is_loaded());
    }
}

// The first three mods are each left out for one reason: another game, disabled, or a game mode
// that was not chosen. A mod that is no game mode takes part whether or not a mode is chosen.
TEST_F(ModLoading, OnlyModsOfTheGameThatAreEnabledAndOfTheChosenModeAreTaken) {
    open({{.id = "other", .game = "other"},
          {.id = "off", .enabled = false},
          {.id = "mode1", .gamemode = true},
          {.id = "mode2", .gamemode = true},
          {.id = "plain"}});
    EXPECT_EQ(describe(load("mode2")), "");
    EXPECT_EQ(lines_, "Loading mod mode2\nLoading mod plain\n");
    EXPECT_EQ(used_, 0u);
    EXPECT_TRUE(context_->is_loaded());
    // A second pass without unloading is no error; it returns an empty list and prints only its
    // notice.
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(lines_, "Mods already loaded!\n");
    // After unloading, the empty mode takes neither game mode, so only the plain mod remains.
    context_->unload_mods();
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(lines_, "Loading mod plain\n");
}

TEST_F(ModLoading, SectionsArePlacedInGuestByteOrderWithBssGapsAndRelocatedWords) {
    // The first mod fails and takes nothing; the second starts at the base; its sections follow the layout rule
    // (end rounded up to 16 bytes, then 1 KiB apart) and its R_MIPS_32 words move with their target section.
    Bytes data = counting(0x13, 0x40);
    data[4] = 0x80, data[5] = 0x50, data[6] = 0x00, data[7] = 0x10;  // 0x80500010: 0x10 into the first section
    const CodeImage code = make_code({{.bytes = counting(0x10, 1), .ram = 0x80500000},
                                      {.bytes = data, .ram = 0x80400000, .bss = 5, .words_to_relocate = {{4, 0}}},
                                      {.bytes = counting(0x8, 0x90), .ram = 0x80600000}});
    FakeMod broken =
        code_mod("broken", make_code({{.bytes = counting(0x10, 1), .ram = 0x80400000, .bss = 0x20000000}}));
    // The fill tells three kinds of memory apart: copied bytes, bss that is set to zero, and
    // padding that is left alone.
    std::memset(rdram_.get() + (mods_base - 0x80000000u), 0xEE, 0x1000);
    open({broken, code_mod("placed", code)});
    auto errors = load();
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    EXPECT_EQ(errors[0].mod_id, "broken");
    // The first section ends at 0x10, already a multiple of 16, and 0x400 more gives 0x410. The
    // second ends at 0x13 + 5 = 0x18, rounded up to 0x20, and 0x400 more gives 0x420.
    const std::uint32_t first = mods_base, second = first + 0x410, third = second + 0x420;
    for (std::uint32_t i = 0; i < 0x10; ++i) EXPECT_EQ(guest_byte(first + i), 1 + i) << i;
    for (std::uint32_t i = 0; i < 0x13; ++i) {
        if (i < 4 || i >= 8) {
            EXPECT_EQ(guest_byte(second + i), data[i]) << i;
        }
    }
    // The bss starts right after the 0x13 bytes, without alignment, and only its 5 bytes are
    // cleared; the byte after them keeps the fill.
    for (std::uint32_t i = 0x13; i < 0x18; ++i) EXPECT_EQ(guest_byte(second + i), 0) << i;
    EXPECT_EQ(guest_byte(second + 0x18), 0xEE);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_byte(third + i), 0x90 + i) << i;
    EXPECT_EQ(guest_word(second + 4), first + 0x10);
    // The gap after the last section counts too: its 8 bytes round up to 0x10, plus 0x400. In all
    // this is 0x410 + 0x420 + 0x410 = 0xC40, with nothing for the broken mod.
    EXPECT_EQ(used_, third + 0x410 - first);
}

TEST_F(ModLoading, ModCodeRunsWithItsImportAndRelocatedDataAndIsFoundByAddress) {
    open({code_mod("runs", calling_code("qvc_double"))});
    const auto errors = load();
    ASSERT_EQ(describe(errors), "");
    EXPECT_TRUE(context_->is_loaded());
    const std::uint32_t data_at = mods_base + 0x420;  // 0x1C bytes of code, rounded up, then the gap
    // 0x420 for the code and its gap, then the 4 data bytes rounded up to 0x10 plus 0x400.
    EXPECT_EQ(used_, 0x420u + 0x410u);
    EXPECT_EQ(guest_word(data_at), 100u);
    vantic_func_t f = get_function(static_cast<std::int32_t>(mods_base));
    ASSERT_NE(f, nullptr);
    vantic_context ctx{};
    ctx.r4 = 21;
    f(rdram_.get(), &ctx);
    EXPECT_EQ(ctx.r2, 142u);
}

TEST_F(ModLoading, OfflineAndNativeLibrariesAreLoadedOrRefusedWithTheirDetails) {
    struct Row {
        const char* name;
        // A folder name ending in ".offline.nvm" makes the loader look beside it for the library
        // of the same name ending in ".dll": "gone.offline.nvm" asks for gone.offline.dll.
        std::string folder;
        std::vector<std::string> libraries;
        // Goes into FakeMod::dependencies, so it can add the native_libraries key behind the list.
        std::string manifest_tail;  // after "dependencies":
        std::string detail;         // empty: the pass succeeds and f(21) gives 142
    };
    const std::string mods = (root_ / "mods").string() + "/";
    // The messages name things differently: an offline library that cannot be loaded is given with
    // its full path, one with a wrong API version by file name, and a missing native export as
    // library and function. In the last row both libraries are there but offer the same name,
    // which one mod may not have twice.
    const std::vector<Row> rows = {
        {"offline", "runs.offline.nvm", {"runs.offline.dll"}, "[]", ""},
        {"offline missing",
         "gone.offline.nvm",
         {},
         "[]",
         "Failed to load offline mod library:" + mods + "gone.offline.dll"},
        {"no API version",
         "noapi.offline.nvm",
         {"noapi.offline.dll"},
         "[]",
         "Mod DLL does not specify an API version:noapi.offline.dll"},
        {"API version 2",
         "v2.offline.nvm",
         {"v2.offline.dll"},
         "[]",
         "Mod DLL has an unsupported API version:v2.offline.dll:2"},
        // The library says it has room for five imports; the symbol file has one.
        {"array lengths differ",
         "miscounted.offline.nvm",
         {"miscounted.offline.dll"},
         "[]",
         "Failed to load offline mod library:" + mods + "miscounted.offline.dll"},
        {"native", "live", {"util.dll"}, R"([],"native_libraries":{"util":["add_ten"]})", ""},
        {"native missing",
         "live",
         {},
         R"([],"native_libraries":{"nolib":["add_ten"]})",
         "Failed to load mod library:nolib.dll"},
        {"native export missing",
         "live",
         {"util.dll"},
         R"([],"native_libraries":{"util":["missing"]})",
         "Failed to find native export:util:missing"},
        {"native export twice",
         "live",
         {"util.dll", "util2.dll"},
         R"([],"native_libraries":{"util":["add_ten"],"util2":["add_ten"]})",
         "Duplicate exports in mod:add_ten"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        context_ = std::make_unique<ModContext>();
        context_->register_game("qvc");
        context_->project_version = [] { return vantic::Version{1, 0, 0, {}}; };
        context_->print = [](const std::string&) {};
        fs::remove_all(root_ / "mods");
        // This code does not import add_ten, so the rows with native libraries test only loading
        // and lookup, and f still gives 142 when they succeed.
        FakeMod mod = code_mod("m", calling_code("qvc_double"));
        mod.folder = row.folder;
        mod.libraries = row.libraries;
        mod.dependencies = row.manifest_tail;
        open({mod});
        const auto errors = load();
        if (!row.detail.empty()) {
            ASSERT_EQ(errors.size(), 1u) << describe(errors);
            EXPECT_EQ(errors[0].error, ModLoadError::FailedToLoadCode);
            EXPECT_EQ(errors[0].detail, row.detail);
            EXPECT_FALSE(context_->is_loaded());
            continue;
        }
        ASSERT_EQ(describe(errors), "");
        vantic_context ctx{};
        ctx.r4 = 21;
        get_function(static_cast<std::int32_t>(mods_base))(rdram_.get(), &ctx);
        EXPECT_EQ(ctx.r2, 142u);
    }
}

}  // namespace
