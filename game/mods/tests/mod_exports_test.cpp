// The runtime functions mod code calls for its options, version, paths and dependencies, on a test RDRAM with
// the guest heap, called as translated code calls them (through the registered exports).
#include "game/mods/mod_exports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "console/os/rdram.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/heap.h"
#include "console/runtime/overlays.h"

namespace {

namespace fs = std::filesystem;
using vantic::mods::ModContext;

// Guest addresses of the scratch areas for texts and version words. They lie 256 bytes apart,
// enough for the longest test text (65 characters and its NUL), and below the heap start at
// 0x81000000, so heap blocks never overlap them.
constexpr std::uint32_t text_at = 0x80100000u, words_at = 0x80100100u;

// The save file switches asked of the runtime.
std::vector<std::pair<std::string, std::string>> switched;
void record_switch(const std::string& subfolder, const std::string& name) { switched.emplace_back(subfolder, name); }
std::filesystem::path current_save() { return "saves/me/slot.bin"; }

// Gives each test a fresh config folder, guest heap and facade holding a single mod "me" at index
// 0, with options of several kinds and one dependency that is never opened. The tests place
// arguments in ctx_ and guest memory, run an export through call, and read the result from ctx_ or
// guest memory.
class ModExports : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvc_exports_XXXXXX";
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        vantic::register_config_path(root_);
        vantic::overlays::reset_overlays();
        vantic::init_heap(rdram_.get(), 0x81000000u);
        switched.clear();
        vantic::mods::register_config_exports(facade_, {&record_switch, &current_save});
        facade_.with_context([](ModContext& context) {
            context.print = [](const std::string&) {};
            vantic::mods::ModManifest manifest;
            manifest.mod_id = "me";
            manifest.version = vantic::Version{2, 3, 4, "beta"};
            // The path is relative on purpose of the path test: there the export has to return it
            // made absolute.
            manifest.mod_root_path = "mods/me.nvm";
            manifest.dependencies = {{"dep", vantic::Version{1, 0, 0, {}}, true}};
            manifest.dependencies_by_id = {{"dep", 0}};
            vantic::config::Config config;
            config.add_enum_option("choice", "c", "", {{0, "x"}, {1, "y"}, {2, "z"}}, 2);
            // The last argument is the value the getters see, as no other value is stored. The
            // range of a trillion either way lets "huge" exceed what 32 bits can hold.
            config.add_number_option("neg", "n", "", -1e12, 1e12, 0.25, 2, false, -2.75);
            config.add_number_option("huge", "h", "", -1e12, 1e12, 1, 0, false, 1e12);
            config.add_string_option("abc", "s", "", "abc");
            config.add_string_option("empty", "s", "", "");
            config.add_string_option("sixteen", "s", "", "0123456789abcdef");
            config.add_bool_option("flag", "b", "", true);
            context.add_opened_mod(std::move(manifest), std::move(config), {}, {}, {});
        });
    }
    void TearDown() override {
        vantic::overlays::reset_overlays();
        fs::remove_all(root_);
    }

    // Calls export `name` for mod 0 as a bound import would.
    void call(const std::string& name) {
        // Exports come in two kinds. Plain ones take only memory and context; extended ones also
        // take the index of the calling mod, which is 0 here. A name found in neither table fails
        // the assertion, which leaves this helper but not the calling test.
        if (vantic_func_t plain = vantic::overlays::get_base_export(name)) return plain(rdram_.get(), &ctx_);
        vantic::overlays::ext_func_t ext = vantic::overlays::get_ext_base_export(name);
        ASSERT_NE(ext, nullptr) << name;
        ext(rdram_.get(), &ctx_, 0);
    }
    void put_text(std::uint32_t address, const std::string& text) {
        for (std::size_t i = 0; i <= text.size(); ++i) {
            // RDRAM keeps each 32-bit word in host byte order, so a single guest byte is found by
            // flipping the low two address bits: the byte at 0x80100000 lies at offset 0x100003.
            // The loop runs one step past the text to write the NUL.
            rdram_.get()[((address + i) ^ 3u) - 0x80000000u] = i < text.size() ? text[i] : '\0';
        }
    }
    std::string get_text(std::uint32_t address) const {
        std::string text;
        // There is no upper bound, so the address must point at text that ends in a NUL.
        for (std::uint32_t i = 0;; ++i) {
            const char c = static_cast<char>(rdram_.get()[((address + i) ^ 3u) - 0x80000000u]);
            if (c == '\0') return text;
            text.push_back(c);
        }
    }
    std::uint32_t word(std::uint32_t address) const {
        std::uint32_t value;
        // Whole words are already in host order, so an aligned word needs no address flipping.
        std::memcpy(&value, rdram_.get() + (address - 0x80000000u), 4);
        return value;
    }
    // Calls an option getter with the option id placed in guest memory.
    void option_call(const std::string& name, const std::string& option) {
        put_text(text_at, option);
        // Guest pointers are 32-bit values sign-extended to the register width, so 0x80100000
        // becomes 0xFFFFFFFF80100000.
        ctx_.r4 = static_cast<gpr>(static_cast<std::int32_t>(text_at));
        // Both result registers start with a marker, so a getter that leaves its result unwritten
        // cannot pass for one that returned 0.
        ctx_.r2 = 0x5555;
        ctx_.f0.u64 = 0x5555;
        call(name);
    }

    fs::path root_;
    palimon::RdramWindow rdram_;
    vantic::mods::ModFacade facade_;
    vantic_context ctx_{};
};

TEST_F(ModExports, OptionGettersConvertEachValueKind) {
    struct Case {
        const char* option;
        std::uint64_t u32_result;
        double double_result;
    };
    // The integer getter truncates towards zero and saturates: -2.75 gives -2, sign-extended to 64
    // bits, and 1e12 gives the largest signed 32-bit value. Text options and unknown names read as
    // zero in both getters.
    const Case cases[] = {
        {"choice", 2, 2.0},
        {"neg", 0xFFFFFFFFFFFFFFFEull, -2.75},
        {"huge", 0x7FFFFFFF, 1e12},
        {"flag", 1, 1.0},
        {"abc", 0, 0.0},
        {"undeclared", 0, 0.0},
    };
    for (const Case& c : cases) {
        option_call("vantic_get_config_u32", c.option);
        EXPECT_EQ(ctx_.r2, c.u32_result) << c.option;
        option_call("vantic_get_config_double", c.option);
        EXPECT_EQ(ctx_.f0.d, c.double_result) << c.option;
        if (c.double_result == 0.0) {
            // Negative zero compares equal to 0.0, so the bits are checked as well.
            EXPECT_EQ(ctx_.f0.u64, 0u) << c.option;
        }
    }
}

TEST_F(ModExports, StringOptionsComeBackInGuestBlocksSizedByTheRule) {
    // Blocks of 16, 16, 32 and 16 bytes, one after another: the gaps differ by the block sizes.
    const std::pair<const char*, std::string> cases[] = {
        {"abc", "abc"}, {"empty", ""}, {"sixteen", "0123456789abcdef"}, {"abc", "abc"}};
    // All four blocks stay allocated until the gaps are measured; freeing one earlier could let
    // the heap hand it out again.
    std::vector<std::uint32_t> addresses;
    for (const auto& [option, text] : cases) {
        option_call("vantic_get_config_string", option);
        addresses.push_back(static_cast<std::uint32_t>(ctx_.r2));
        EXPECT_GE(addresses.back(), 0x81000000u) << option;
        EXPECT_EQ(ctx_.r2 >> 32, 0xFFFFFFFFu);  // sign-extended
        EXPECT_EQ(get_text(addresses.back()), text);
    }
    // A block's size shows only in the distance to the next one, which may include heap overhead,
    // so gaps are compared with each other. Sixteen characters and a NUL need 17 bytes and take a
    // 32-byte block, hence the 16 extra bytes in the last gap.
    EXPECT_EQ(addresses[2] - addresses[1], addresses[1] - addresses[0]);
    EXPECT_EQ(addresses[3] - addresses[2], addresses[1] - addresses[0] + 16);
    for (std::uint32_t address : addresses) {
        ctx_.r4 = static_cast<gpr>(static_cast<std::int32_t>(address));
        call("vantic_free_config_string");
    }
    // An option that is not text yields a null pointer, not a converted value.
    option_call("vantic_get_config_string", "flag");
    EXPECT_EQ(ctx_.r2, 0u);
    ctx_.r4 = 0;
    call("vantic_free_config_string");  // frees nothing
}

TEST_F(ModExports, VersionWordsAreWrittenOnlyInsideTheWindow) {
    ctx_.r4 = static_cast<gpr>(static_cast<std::int32_t>(words_at));
    ctx_.r5 = static_cast<gpr>(static_cast<std::int32_t>(words_at + 4));
    ctx_.r6 = static_cast<gpr>(static_cast<std::int32_t>(words_at + 8));
    call("vantic_get_mod_version");
    EXPECT_EQ(word(words_at), 2u);
    EXPECT_EQ(word(words_at + 4), 3u);
    EXPECT_EQ(word(words_at + 8), 4u);
    // Below the window, past its end and straddling the end: nothing written and no fault.
    ctx_.r4 = 0x10;
    ctx_.r5 = static_cast<gpr>(static_cast<std::int32_t>(0x80000000u + 0x20000000u));
    // The window ends at 0xA0000000, so a word at 0x9FFFFFFE would have two bytes inside and two
    // outside.
    ctx_.r6 = static_cast<gpr>(static_cast<std::int32_t>(0x80000000u + 0x20000000u - 2));
    call("vantic_get_mod_version");
}

TEST_F(ModExports, DependencyStatesAndTextOutsideTheWindow) {
    // State 2 is for a dependency the manifest names but no opened mod provides; state 1 is for an
    // id the manifest does not name.
    const std::pair<std::string, std::uint64_t> cases[] = {{"dep", 2}, {"never", 1}};
    for (const auto& [id, state] : cases) {
        put_text(text_at, id);
        ctx_.r4 = static_cast<gpr>(static_cast<std::int32_t>(text_at));
        call("vantic_is_dependency_met");
        EXPECT_EQ(ctx_.r2, state) << id;
    }
    // A text running to the window's end without a NUL reads as empty.
    const std::uint32_t last = 0x80000000u + 0x20000000u - 8;
    // The bytes are all equal, so the byte order within a word does not matter here.
    std::memset(rdram_.get() + (last - 0x80000000u), 'd', 8);
    ctx_.r4 = static_cast<gpr>(static_cast<std::int32_t>(last));
    call("vantic_is_dependency_met");
    EXPECT_EQ(ctx_.r2, 1u);
    ctx_.r4 = 0x1000;
    call("vantic_is_dependency_met");
    EXPECT_EQ(ctx_.r2, 1u);
}

TEST_F(ModExports, PathsAreAbsolute) {
    call("vantic_get_mod_folder_path");
    // The mods folder is derived from the config path registered in SetUp, while the mod file
    // below is resolved against the working directory.
    EXPECT_EQ(get_text(static_cast<std::uint32_t>(ctx_.r2)), fs::absolute(root_ / "mods").string());
    call("vantic_get_mod_file_path");
    EXPECT_EQ(get_text(static_cast<std::uint32_t>(ctx_.r2)), fs::absolute("mods/me.nvm").string());
}

TEST_F(ModExports, SaveFileNamesStayInsideTheModsSaveFolder) {
    // Spaces, underscores, hyphens and inner dots are accepted, and 64 characters is the longest
    // length. A leading dot, either kind of slash, an empty name and non-ASCII bytes are refused.
    const std::pair<std::string, bool> cases[] = {
        {"slot 1_a-b.c", true},
        {"../../general", false},
        {".hidden", false},
        {"a/b", false},
        {"a\\b", false},
        {"", false},
        {std::string(64, 'x'), true},
        {std::string(65, 'x'), false},
        {"caf\xC3\xA9", false},
    };
    for (const auto& [name, accepted] : cases) {
        switched.clear();
        put_text(text_at, name);
        ctx_.r4 = static_cast<gpr>(static_cast<std::int32_t>(text_at));
        call("vantic_change_save_file");
        if (accepted) {
            ASSERT_EQ(switched.size(), 1u) << name;
            // The mod's own id is passed as the subfolder, so a mod supplies only the file name.
            EXPECT_EQ(switched[0], std::make_pair(std::string("me"), name));
        } else {
            EXPECT_TRUE(switched.empty()) << name;
        }
    }
    call("vantic_get_save_file_path");
    EXPECT_EQ(get_text(static_cast<std::uint32_t>(ctx_.r2)), fs::absolute("saves/me/slot.bin").string());
}

}  // namespace
