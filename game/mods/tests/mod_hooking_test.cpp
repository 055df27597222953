// Hooked game functions on a fake game: the game's host code is a page of `ret` stubs, so only the code
// translated again from the cartridge image computes the function's result; the hooks are mod functions translated
// live that call recording exports. Checked: call order, results, replacements carrying hooks, the patch code's
// second pass, failures, and the game's bytes after unloading.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/platform/vmem.h"
#include "console/os/rdram.h"
#include "console/runtime/cartridge_dma.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/overlays.h"
#include "game/mods/mod_context.h"
#include "game/mods/mod_exports.h"
#include "game/mods/mod_facade.h"
#include "game/mods/mod_hooks.h"
#include "translator/symbols/mod_symbols.h"

namespace {

namespace fs = std::filesystem;
using vantic::mods::ModContext;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t section_rom = 0x1000, section_ram = 0x80001000;
constexpr std::uint32_t patch_ram = 0x80002000;
// Game functions by offset: g (0x00) adds 5, g2 (0x20) is replaced by a mod, g3 (0x40) is replaced by the game's
// own patch code (which adds 9), g4 (0x60) cannot be hooked (size 0), g5 (0x80) calls the console library function
// at 0xA0, which the host serves (listed with size 0, as the game module lists them) and which triples a0.
constexpr std::uint32_t g = 0x00, g2 = 0x20, g3 = 0x40, g4 = 0x60, g5 = 0x80, library = 0xA0;

std::string hook_trace;

void library_triple(std::uint8_t*, vantic_context* ctx) {
    hook_trace += "L" + std::to_string(ctx->r4) + " ";
    ctx->r2 = ctx->r4 * 3;
}

// Recording exports: entry notes show a0 and then clobber it, return notes show the v0 the getter delivered.
template <char Name>
void note_entry(std::uint8_t*, vantic_context* ctx) {
    hook_trace += std::string(1, Name) + "e" + std::to_string(ctx->r4) + " ";
    ctx->r4 = 1000;
}
template <char Name>
void note_return(std::uint8_t*, vantic_context* ctx) {
    hook_trace += std::string(1, Name) + "r" + std::to_string(ctx->r2) + " ";
}

void put_word(Bytes& image, std::size_t at, std::uint32_t word) {
    for (int b = 0; b < 4; ++b) image[at + b] = static_cast<std::uint8_t>(word >> (24 - 8 * b));
}

// Host code of the game: 16-byte aligned `ret` stubs in a page of their own, like the game module's functions.
class GamePage {
public:
    GamePage() : size_(platform::page_size()) {
        base_ = static_cast<std::uint8_t*>(platform::reserve_memory(size_));
        platform::protect_memory(base_, size_, platform::PageAccess::ReadWrite);
        std::memset(base_, 0xC3, size_);
        platform::protect_memory(base_, size_, platform::PageAccess::ReadExecute);
    }
    ~GamePage() { platform::release_memory(base_, size_); }
    vantic_func_t at(std::uint32_t offset) const { return reinterpret_cast<vantic_func_t>(base_ + offset); }
    bool pristine() const {
        for (std::size_t i = 0; i < 0x100; ++i) {
            if (base_[i] != 0xC3) return false;
        }
        return true;
    }

private:
    std::size_t size_;
    std::uint8_t* base_;
};

// One mod: its hook functions each call the getter of a 32-bit result and then one recording export.
struct HookPlan {
    std::uint32_t function;  // offset in the game section
    bool at_return;
    std::string note;        // the export called after the getter
    std::string from = "*";  // the dependency it is imported from
};

struct ModPlan {
    std::string id;
    std::vector<HookPlan> hooks;
    std::optional<std::uint32_t> replaces = {};  // offset of a game function the mod's last function replaces
    std::string manifest_extra = {};             // more fields of mod.json
    std::map<std::string, Bytes> files = {};     // code files made elsewhere, in place of the planned ones
};

std::map<std::string, Bytes> code_files(const ModPlan& plan) {
    constexpr std::uint32_t code_ram = 0x80400000;
    N64Vantic::Context context;
    context.add_dependency("*");
    context.add_import_symbol("vantichook_get_return_s32", 0);
    N64Vantic::Section section;
    section.ram_addr = code_ram;
    Bytes binary;
    auto add_function = [&](const std::vector<std::uint32_t>& words) {
        N64Vantic::Function f;
        f.vram = code_ram + static_cast<std::uint32_t>(binary.size());
        f.rom = static_cast<std::uint32_t>(binary.size());
        for (std::uint32_t word : words) {
            f.words.push_back(__builtin_bswap32(word));
            for (int b = 3; b >= 0; --b) binary.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
        }
        context.functions.push_back(f);
        return f.vram;
    };
    for (const HookPlan& hook : plan.hooks) {
        const std::size_t note_import = context.import_symbols.size();
        context.add_dependency(hook.from);
        context.add_import_symbol(hook.note, context.dependencies_by_name.at(hook.from));
        // jal getter; nop; jal note; nop; jr ra; nop
        const std::uint32_t at = add_function({0x0C000000, 0, 0x0C000000, 0, 0x03E00008, 0});
        section.relocs.push_back({at, 0, 0, N64Vantic::import_section_index, 4, true});
        section.relocs.push_back(
            {at + 8, 0, static_cast<std::uint32_t>(note_import), N64Vantic::import_section_index, 4, true});
        context.hooks.push_back({static_cast<std::uint32_t>(context.functions.size() - 1), section_rom,
                                 section_ram + hook.function, hook.at_return ? 1u : 0u});
    }
    if (plan.replaces) {
        add_function({0x24820007, 0x03E00008, 0});  // addiu v0, a0, 7; jr ra; nop
        context.replacements.push_back(
            {static_cast<std::uint32_t>(context.functions.size() - 1), section_rom, section_ram + *plan.replaces, 0});
    }
    section.size = static_cast<std::uint32_t>(binary.size());
    context.sections = {section};
    context.section_functions = {{}};
    for (std::size_t i = 0; i < context.functions.size(); ++i) context.section_functions[0].push_back(i);
    return {{"mod_syms.bin", N64Vantic::symbols_to_bin_v1(context)}, {"mod_binary.bin", binary}};
}

class ModHooking : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvc_hooking_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        vantic::register_config_path(root_);
        Bytes image(0x2000, 0);
        put_word(image, section_rom + g, 0x24820005);  // addiu v0, a0, 5
        put_word(image, section_rom + g + 4, 0x03E00008);
        // g5: jal library; nop; addiu v0, v0, 1; jr ra; nop
        put_word(image, section_rom + g5, 0x0C000000 | ((section_ram + library) & 0x0FFFFFFF) >> 2);
        put_word(image, section_rom + g5 + 8, 0x24420001);
        put_word(image, section_rom + g5 + 12, 0x03E00008);
        vantic::set_rom_contents(std::move(image));
        vantic::overlays::reset_overlays();
        funcs_ = {{page_.at(g), g, 12},  {page_.at(g2), g2, 12}, {page_.at(g3), g3, 12},
                  {page_.at(g4), g4, 0}, {page_.at(g5), g5, 20}, {&library_triple, library, 0}};
        sections_ = {{section_rom, section_ram, 0x100, 0, funcs_.data(), funcs_.size(), nullptr, 0, 0}};
        vantic::overlays::register_overlays({sections_.data(), 1, 1}, {nullptr, 0});
        vantic::overlays::init_overlays();
        vantic::mods::register_hook_getters();
        vantic::overlays::register_base_export("note_a_entry", &note_entry<'A'>);
        vantic::overlays::register_base_export("note_a_return", &note_return<'A'>);
        vantic::overlays::register_base_export("note_b_entry", &note_entry<'B'>);
        vantic::overlays::register_base_export("note_b_return", &note_return<'B'>);
        facade_ = std::make_unique<vantic::mods::ModFacade>();
        context_ = facade_->with_context([](ModContext& context) { return &context; });
        vantic::mods::register_config_exports(*facade_);
        context_->register_game("qvc");
        context_->project_version = [] { return vantic::Version{1, 0, 0, {}}; };
        context_->set_mods_config_path(root_ / "mods.json");
        context_->print = [](const std::string&) {};
        entry_.mod_game_id = "qvc";
        hook_trace.clear();
    }
    void TearDown() override {
        facade_.reset();
        vantic::mods::reset_hooks();
        vantic::overlays::reset_overlays();
        fs::remove_all(root_);
    }

    // The game's patch code replaces g3 with a function at patch_ram that adds 9 (or holds `words`).
    void register_patch_code(std::vector<std::uint32_t> words = {0x24820009, 0x03E00008, 0}) {
        patch_image_.assign(words.size() * 4, 0);
        for (std::size_t i = 0; i < words.size(); ++i) put_word(patch_image_, 4 * i, words[i]);
        patch_funcs_ = {{page_.at(g3), 0, static_cast<std::uint32_t>(patch_image_.size())}};
        patch_sections_ = {{0, patch_ram, 0x10, 0, patch_funcs_.data(), 1, nullptr, 0, 0}};
        vantic::overlays::register_patches(reinterpret_cast<const char*>(patch_image_.data()), patch_image_.size(),
                                           patch_sections_.data(), 1);
        vantic::overlays::init_overlays();
    }

    std::vector<vantic::mods::ModLoadErrorDetails> load(const std::vector<ModPlan>& mods) {
        for (const ModPlan& plan : mods) {
            fs::path folder = root_ / "mods" / plan.id;
            fs::create_directories(folder);
            std::ofstream(folder / "mod.json")
                << R"({"game_id":"qvc","id":")" << plan.id << R"(","display_name":")" << plan.id
                << R"(","version":"1.0.0","authors":["a"],"minimum_vantic_version":"0.0.0")" << plan.manifest_extra
                << "}";
            for (const auto& [name, bytes] : plan.files.empty() ? code_files(plan) : plan.files) {
                std::ofstream(folder / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            }
            std::string detail;
            EXPECT_EQ(context_->open_mod_from_path(folder, detail, {}, true), vantic::mods::ModOpenError::Good)
                << detail;
            context_->enable_mod(plan.id, true, false);
        }
        std::uint32_t used = 0;
        return context_->load_mods(entry_, {}, rdram_.get(), 0x81000000, used);
    }

    // Calls the game function's host code with a0 = 10; returns v0 and checks that a0 came back unchanged.
    std::uint64_t call(std::uint32_t offset) {
        vantic_context ctx{};
        ctx.r4 = 10;
        ctx.r2 = 1;
        ctx.r29 = 0xFFFFFFFF80100000ull;  // a stack for code that keeps its return address
        page_.at(offset)(rdram_.get(), &ctx);
        EXPECT_EQ(ctx.r4, 10u);
        return ctx.r2;
    }

    fs::path root_;
    GamePage page_;
    std::vector<FuncEntry> funcs_, patch_funcs_;
    std::vector<SectionTableEntry> sections_, patch_sections_;
    Bytes patch_image_;
    std::unique_ptr<vantic::mods::ModFacade> facade_;
    ModContext* context_ = nullptr;
    vantic::GameEntry entry_;
    palimon::RdramWindow rdram_;
};

TEST_F(ModHooking, TwoModsHookEntryAndReturnOfAGameFunctionTranslatedAgain) {
    const auto errors = load({{"a", {{g, false, "note_a_entry"}, {g, true, "note_a_return"}}},
                              {"b", {{g, false, "note_b_entry"}, {g, true, "note_b_return"}}}});
    ASSERT_TRUE(errors.empty()) << errors[0].detail;
    EXPECT_EQ(context_->hook_slot_count(), 2u);
    EXPECT_EQ(call(g), 15u);
    EXPECT_EQ(hook_trace, "Ae10 Be10 Br15 Ar15 ");
    context_->unload_mods();
    EXPECT_TRUE(page_.pristine());
    EXPECT_EQ(call(g), 1u);
}

// Code translated again calls every function through the address lookup, which finds the library function only
// because the game lists it in its section.
TEST_F(ModHooking, AHookedGameFunctionReachesTheLibraryFunctionItCalls) {
    load_overlays(section_rom, static_cast<std::int32_t>(section_ram), 0x100);
    const auto errors = load({{"a", {{g5, false, "note_a_entry"}, {g5, true, "note_a_return"}}}});
    ASSERT_TRUE(errors.empty()) << errors[0].detail;
    EXPECT_EQ(call(g5), 31u);
    EXPECT_EQ(hook_trace, "Ae10 L10 Ar31 ");
    context_->unload_mods();
    EXPECT_TRUE(page_.pristine());
}

void record(std::uint8_t*, vantic_context* ctx) {
    hook_trace += "R" + std::to_string(ctx->r4) + ":" + std::to_string(static_cast<std::int32_t>(ctx->r5)) + " ";
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mod in fixtures/c_mod, compiled by the MIPS cross compiler and converted by the ELF converter's mod mode,
// loaded live and in its offline form ("c.offline.nvm" beside "c.offline.dll"); the same functions under
// qemu-mips are the oracle.
TEST_F(ModHooking, AModWrittenInCRunsItsHooksReplacementAndOwnEvent) {
    const fs::path dir = QVC_C_MOD_DIR;
    if (!fs::exists(dir / "mod_syms.bin")) GTEST_SKIP() << "no MIPS cross compiler";
    std::ifstream qemu(dir / "qemu_trace.txt");
    const std::string qemu_trace((std::istreambuf_iterator<char>(qemu)), std::istreambuf_iterator<char>());
    for (const std::string id : {"c", "c.offline.nvm"}) {
        SCOPED_TRACE(id);
        TearDown();
        SetUp();
        vantic::overlays::register_base_export("record", &record);
        if (id != "c") {
            fs::create_directories(root_ / "mods");
            fs::copy_file(dir / "c.offline.dll", root_ / "mods" / "c.offline.dll");
        }
        // The option's stored value (9) stands in for its default (4).
        fs::create_directories(root_ / "mod_config");
        std::ofstream(root_ / "mod_config" / (id + ".json")) << R"({"mod_id":")" << id << R"(","storage":{"bonus":9}})";
        ModPlan plan{id,
                     {},
                     {},
                     R"(,"config_schema":{"options":[{"id":"bonus","name":"Bonus","type":"Number",)"
                     R"("min":0,"max":100,"step":1,"default":4}]})"};
        plan.files = {{"mod_syms.bin", read_bytes(dir / "mod_syms.bin")},
                      {"mod_binary.bin", read_bytes(dir / "mod_binary.bin")}};
        const auto errors = load({plan});
        ASSERT_TRUE(errors.empty()) << errors[0].detail;
        // Entry hook: a0 + 100 * entries; return hook: g's result, then the event with ten times it, whose
        // callback adds the entries counted in the mod's bss.
        EXPECT_EQ(call(g), 15u);
        EXPECT_EQ(call(g), 15u);
        EXPECT_EQ(hook_trace, "R1:110 R2:15 R3:151 R1:210 R2:15 R3:152 ");
        // The replacement: a0 * 2 plus the mod's table entry for a0 % 3 plus the option plus what the game
        // function g gives for a0 + 1, whose hooks run once more.
        vantic_context ctx{};
        ctx.r4 = 10;
        ctx.r29 = 0xFFFFFFFF80100000ull;
        page_.at(g2)(rdram_.get(), &ctx);
        EXPECT_EQ(ctx.r2, 50u);
        EXPECT_EQ(hook_trace, "R1:110 R2:15 R3:151 R1:210 R2:15 R3:152 R1:311 R2:16 R3:163 ");
        EXPECT_EQ(qemu_trace, hook_trace + std::to_string(ctx.r2));
        context_->unload_mods();
        EXPECT_TRUE(page_.pristine());
    }
}

TEST_F(ModHooking, AReplacingFunctionRunsTheHooksOfTheFunctionItReplaces) {
    const auto errors = load({{"a", {{g2, false, "note_a_entry"}, {g2, true, "note_a_return"}}}, {"r", {}, g2}});
    ASSERT_TRUE(errors.empty()) << errors[0].detail;
    EXPECT_EQ(call(g2), 17u);
    EXPECT_EQ(hook_trace, "Ae10 Ar17 ");
    context_->unload_mods();
    EXPECT_TRUE(page_.pristine());
}

TEST_F(ModHooking, AHookOnAFunctionOfTheGamesPatchCodeMovesToThePatchFunction) {
    register_patch_code();
    const auto errors = load({{"a", {{g3, false, "note_a_entry"}, {g, true, "note_a_return"}}}});
    ASSERT_TRUE(errors.empty()) << errors[0].detail;
    EXPECT_EQ(call(g3), 19u);
    EXPECT_EQ(call(g), 15u);
    EXPECT_EQ(hook_trace, "Ae10 Ar15 ");
    context_->unload_mods();
    EXPECT_TRUE(page_.pristine());
}

TEST_F(ModHooking, FailingPassesLeaveTheGameCodeAsItWas) {
    struct Row {
        const char* name;
        std::vector<ModPlan> mods;
        std::string detail;
        bool broken_patch_code = false;
    };
    const std::vector<Row> rows = {
        {"size 0",
         {{"a", {{g, false, "note_a_entry"}, {g4, false, "note_a_return"}}}},
         "Function is not hookable:section: 0x1000 func: 0x80001060"},
        {"library function",
         {{"a", {{library, false, "note_a_entry"}}}},
         "Function is not hookable:section: 0x1000 func: 0x800010a0"},
        {"no function there",
         {{"a", {{g, false, "note_a_entry"}, {0x10, false, "note_a_return"}}}},
         "Function to be hooked does not exist:section: 0x1000 func: 0x80001010"},
        // The first pass redirects g into its new code before the patch code fails to translate.
        {"second pass fails",
         {{"a", {{g, false, "note_a_entry"}, {g3, false, "note_a_return"}}}},
         "Code mod loading internal error",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        if (row.broken_patch_code) register_patch_code({0x7C000000, 0x03E00008, 0});  // an invalid word
        const auto errors = load(row.mods);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].mod_id, "");
        EXPECT_EQ(errors[0].error, vantic::mods::ModLoadError::FailedToLoadCode);
        EXPECT_EQ(errors[0].detail, row.detail);
        EXPECT_FALSE(context_->is_loaded());
        EXPECT_EQ(vantic::mods::hook_count(), 0u);
        EXPECT_TRUE(page_.pristine());
        EXPECT_EQ(call(g), 1u);
    }
}

TEST_F(ModHooking, CallingAnImportOfAnAbsentOptionalDependencyEndsTheProcess) {
    const auto errors = load({{"a",
                               {{g, false, "absent_func", "absent"}},
                               {},
                               R"(,"dependencies":[],"optional_dependencies":["absent:1.0.0"])"}});
    ASSERT_TRUE(errors.empty()) << errors[0].detail;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            call(g);
        },
        ::testing::ExitedWithCode(1),
        "Fatal error in mod \"a\": Called function \"absent_func\" in unmet optional dependency \"absent\".\n");
}

TEST_F(ModHooking, AnOfflineModWhoseReplacingFunctionIsHookedIsRefused) {
    const auto errors = load({{"a", {{g2, false, "note_a_entry"}}}, {"r.offline.nvm", {}, g2}});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "r.offline.nvm");
    EXPECT_EQ(errors[0].detail, "Offline vanticked mod has a function hooked by another mod");
    EXPECT_TRUE(page_.pristine());
}

}  // namespace
