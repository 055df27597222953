/*
 * Checks the registry that places game code sections in RAM and maps RAM addresses to host
 * functions, using three game sections and one patch section. The fixture resets the registry's
 * shared state, registers the sections and the patch, then calls init_overlays, so each test
 * begins with the same tables. The tests load, move and unload sections and read the outcome back
 * through get_function, section_addresses and the lookup calls; the death test covers errors that
 * end the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "console/os/rdram.h"
#include "console/runtime/overlays.h"

namespace {

void fn_a(std::uint8_t*, vantic_context*) {}
void fn_b(std::uint8_t*, vantic_context*) {}
void fn_c(std::uint8_t*, vantic_context*) {}
void fn_d(std::uint8_t*, vantic_context*) {}
void fn_patch(std::uint8_t*, vantic_context*) {}
void fn_manual(std::uint8_t*, vantic_context*) {}

// Each entry holds the host function, its offset in the section and its size. With the section at
// 0x80000400, fn_b is found at 0x80000500.
FuncEntry funcs_boot[] = {{fn_a, 0x0, 0x20}, {fn_b, 0x100, 0x20}};
FuncEntry funcs_second[] = {{fn_c, 0x0, 0x40}};
FuncEntry funcs_long[] = {{fn_d, 0x10, 0x10}};
RelocEntry relocs_second[] = {{0x8, 0x0, 0, 5}, {0xC, 0x0, 0, 6}};

// Listed out of ROM order, and const: the module's table may live in read-only memory and must not be sorted in
// place.
const SectionTableEntry module_sections[] = {
    {0x3000, 0x80010000, 0x200, 0, funcs_second, 1, relocs_second, 2, 1},
    {0x1000, 0x80000400, 0x1000, 0, funcs_boot, 2, nullptr, 0, 0},
    {0x4000, 0x80020000, 0x200000, 0, funcs_long, 1, nullptr, 0, 2},
};
// The list is an identity, so overlay id and section index in ROM order agree: id 1 leads to the
// section at ROM 0x3000.
std::uint32_t overlay_ids[] = {0, 1, 2};

FuncEntry funcs_patch[] = {{fn_patch, 0x20, 0x10}, {fn_b, 0x40, 0x10}};
SectionTableEntry patch_sections[] = {{0x900000, 0x80801000, 0x100, 0, funcs_patch, 2, nullptr, 0, 0}};

class Sections : public ::testing::Test {
protected:
    Sections() {
        vantic::overlays::reset_overlays();
        vantic::overlays::register_overlays(
            {const_cast<SectionTableEntry*>(module_sections), std::size(module_sections), 4},
            {overlay_ids, std::size(overlay_ids)});
        // static keeps the bytes alive after the constructor returns, and sizeof - 1 leaves out
        // the string's terminating zero, so five bytes are registered.
        static const char patch_bytes[] = "\x12\x34\x56\x78\x9A";
        vantic::overlays::register_patches(patch_bytes, sizeof(patch_bytes) - 1, patch_sections, 1);
        vantic::overlays::init_overlays();
    }
};

TEST_F(Sections, SortsAHostCopyByRom) {
    EXPECT_EQ(module_sections[0].rom_addr, 0x3000u);  // the module's table is untouched
    const auto& by_rom = vantic::overlays::get_vrom_to_section_map();
    EXPECT_EQ(by_rom.at(0x1000), 0);
    EXPECT_EQ(by_rom.at(0x3000), 1);
    EXPECT_EQ(by_rom.at(0x4000), 2);
    EXPECT_EQ(vantic::overlays::get_section_ram_addr(1), 0x80010000u);
    EXPECT_EQ(vantic::overlays::get_section_relocs(1).size(), 2u);
    EXPECT_TRUE(vantic::overlays::get_section_relocs(9).empty());
    EXPECT_EQ(section_addresses[1], static_cast<std::int32_t>(0x80010000u));
}

// Loading a ROM range places each section wholly inside it at ram + (section ROM - rom); one that runs past the
// end stays out. Patch code is callable from the start.
TEST_F(Sections, LoadsSectionsInsideARomRange) {
    EXPECT_EQ(get_function(static_cast<std::int32_t>(0x80801020u)), fn_patch);
    load_overlays(0x1000, static_cast<std::int32_t>(0x80000400u), 0x100000);
    struct Case {
        std::uint32_t address;
        vantic_func_t func;
    };
    // The section at ROM 0x3000 lands at 0x80000400 + (0x3000 - 0x1000) = 0x80002400, not at its
    // own 0x80010000.
    const Case cases[] = {{0x80000400u, fn_a}, {0x80000500u, fn_b}, {0x80002400u, fn_c}};
    for (const Case& c : cases) {
        EXPECT_EQ(get_function(static_cast<std::int32_t>(c.address)), c.func) << std::hex << c.address;
    }
    EXPECT_EQ(section_addresses[1], static_cast<std::int32_t>(0x80002400u));
    // This section ends at ROM 0x204000, past the range's end at 0x101000.
    EXPECT_EQ(section_addresses[2], static_cast<std::int32_t>(0x80020000u));  // not loaded: default address
}

TEST_F(Sections, LookupsBySectionAndOffset) {
    using namespace vantic::overlays;
    EXPECT_EQ(get_func_by_section_index_function_offset(0, 0x100), fn_b);
    // 0x104 lies inside fn_b, but a lookup matches only the exact start of a function.
    EXPECT_EQ(get_func_by_section_index_function_offset(0, 0x104), nullptr);
    EXPECT_EQ(get_func_by_section_index_function_offset(1, 0x200), nullptr);  // at the section's size
    EXPECT_EQ(get_func_by_section_index_function_offset(7, 0), nullptr);
    EXPECT_EQ(get_func_by_section_rom_function_vram(0x3000, 0x80010000u), fn_c);
    // ROM 0x5000 lies inside the third section, but the lookup needs a section's starting address.
    EXPECT_EQ(get_func_by_section_rom_function_vram(0x5000, 0x80010000u), nullptr);
    FuncEntry entry{};
    EXPECT_TRUE(get_func_entry_by_section_index_function_offset(0, 0x100, entry));
    EXPECT_EQ(entry.func, fn_b);
    EXPECT_EQ(entry.size, 0x20u);
    EXPECT_FALSE(get_func_entry_by_section_index_function_offset(3, 0, entry));

    // With section index 0xFFFE the offset is taken as a full address and looked up among the
    // manual symbols, none of which are registered yet.
    EXPECT_EQ(get_func_by_section_index_function_offset(0xFFFE, 0x8F000010u), nullptr);
    const ManualPatchSymbol manual[] = {{0x8F000010u, fn_manual}, {0, nullptr}};
    register_manual_patch_symbols(manual);
    EXPECT_EQ(get_func_by_section_index_function_offset(0xFFFE, 0x8F000010u), fn_manual);
    EXPECT_EQ(get_func_by_section_index_function_offset(0xFFFE, 0x90000000u), nullptr);

    EXPECT_EQ(get_patch_section_ram_addr(0), 0x80801000u);
    EXPECT_EQ(get_patch_section_rom_addr(1), 0xFFFFFFFFu);
    EXPECT_EQ(get_patch_function_entry(0, 1)->func, fn_b);
    EXPECT_EQ(get_patch_function_entry(0, 2), nullptr);
    // fn_b is both a game function and a patch function.
    auto patched = get_base_patched_funcs();
    ASSERT_EQ(patched.size(), 1u);
    // The value is the index within the patch section: fn_b is entry 1 of funcs_patch. fn_patch
    // matches no game function and so is absent.
    EXPECT_EQ(patched.at(fn_b).patch_function, 1u);
}

TEST_F(Sections, OverlaysByIdAndUnloading) {
    load_overlay_by_id(1, 0x80300000u);
    EXPECT_EQ(get_function(static_cast<std::int32_t>(0x80300000u)), fn_c);
    // Loading again elsewhere moves it.
    load_overlay_by_id(1, 0x80310000u);
    EXPECT_EQ(get_function(static_cast<std::int32_t>(0x80310000u)), fn_c);
    EXPECT_EQ(section_addresses[1], static_cast<std::int32_t>(0x80310000u));
    // A range that ends exactly where the section begins keeps it.
    unload_overlays(static_cast<std::int32_t>(0x80300000u), 0x10000);
    EXPECT_EQ(get_function(static_cast<std::int32_t>(0x80310000u)), fn_c);
    unload_overlay_by_id(1);
    EXPECT_EQ(section_addresses[1], static_cast<std::int32_t>(0x80010000u));
    load_overlay_by_id(1, 0x80300000u);
    // 0x200 is the section's size, so this range covers it exactly and unloading puts back the
    // default address.
    unload_overlays(static_cast<std::int32_t>(0x80300000u), 0x200);
    EXPECT_EQ(section_addresses[1], static_cast<std::int32_t>(0x80010000u));
}

TEST_F(Sections, RegistriesKeepTheFirstName) {
    using namespace vantic::overlays;
    EXPECT_EQ(get_base_event_index("anything"), 0xFFFFFFFFu);
    EXPECT_EQ(num_base_events(), 0u);
    register_base_export("f", fn_a);
    register_base_export("f", fn_b);
    EXPECT_EQ(get_base_export("f"), fn_a);
    EXPECT_EQ(get_base_export("g"), nullptr);
    const char* events[] = {"start", "stop", "start", nullptr};
    register_base_events(events);
    EXPECT_EQ(get_base_event_index("stop"), 1u);
    EXPECT_EQ(get_base_event_index("start"), 0u);
    // Exports are given by RAM address and resolved to a host function; this address is known
    // because the fixture has set up the patch section.
    const FunctionExport exports[] = {{"patched", 0x80801020u}, {nullptr, 0}};
    register_base_exports(exports);
    EXPECT_EQ(get_base_export("patched"), fn_patch);
}

TEST_F(Sections, PatchDataIsWrittenByteByByte) {
    palimon::RdramWindow window;
    vantic::overlays::read_patch_data(window.get(), static_cast<std::int32_t>(0x80801000u));
    // The base is the RAM address sign-extended to 64 bits, so the upper half of 0x80801000 is
    // filled with ones.
    gpr base = 0xFFFFFFFF80801000ull;
    std::uint8_t* rdram = window.get();
    EXPECT_EQ(MEM_WU(0, base), 0x12345678u);
    // The data is five bytes long; a copy made of whole words only would miss this last one.
    EXPECT_EQ(MEM_BU(4, base), 0x9Au);
}

using SectionsDeathTest = Sections;

TEST_F(SectionsDeathTest, FatalLookupsAndUnloads) {
    // The threadsafe style runs the test again in a fresh process, so the fixture is rebuilt there
    // before the statement under test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The entry point is unknown until its section is loaded.
    EXPECT_EXIT(get_function(static_cast<std::int32_t>(0x80000400u)), testing::ExitedWithCode(1),
                "Failed to find function at 0x80000400");
    load_overlay_by_id(1, 0x80300000u);
    // EXPECT_EXIT matches text on stderr only, so the child first points its stdout there. The
    // range starts at 0x80300100, in the middle of the section at 0x80300000 to 0x80300200.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            unload_overlays(static_cast<std::int32_t>(0x80300100u), 0x1000);
        },
        testing::ExitedWithCode(1), "Cannot partially unload section");
    const ManualPatchSymbol duplicate[] = {{0x8F000000u, fn_a}, {0x8F000000u, fn_b}, {0, nullptr}};
    EXPECT_EXIT(vantic::overlays::register_manual_patch_symbols(duplicate), testing::ExitedWithCode(1),
                "Duplicate manual patch symbol address \\(syms.ld\\)!");
}

}  // namespace
