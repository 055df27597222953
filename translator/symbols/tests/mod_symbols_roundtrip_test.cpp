// Seeded random contexts written and read back: whatever the writer stores, the reader must return unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "translator/symbols/mod_symbols.h"

using namespace N64Vantic;

namespace {

// One generated case: the context to write, the code image its ROM addresses index, and the map of
// reference section ROM addresses that the reader needs to turn them back into indices.
struct Generated {
    Context ctx;
    std::vector<uint8_t> image;
    std::unordered_map<uint32_t, uint16_t> base;
};

// Builds a context that the writer must accept and the reader must give back. The order of the
// draws is part of the result: adding or moving a pick() call changes the case that each seed
// stands for.
Generated generate(uint32_t seed) {
    std::mt19937 rng(seed);
    // Gives a value from 0 to n - 1. A zero n would divide by zero, so callers check that a list
    // has entries before picking from it.
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    Generated g;
    Context& c = g.ctx;
    const uint32_t num_reference = 1 + pick(3);
    for (uint32_t r = 0; r < num_reference; r++) {
        c.reference_sections.push_back({.rom_addr = 0x1000u * (r + 1)});
        // Each address maps to the position the section has in reference_sections, so an index
        // written out as a ROM address reads back as the same index.
        g.base[0x1000u * (r + 1)] = uint16_t(r);
    }
    const uint32_t num_sections = 1 + pick(4);
    // Sections are packed end to end from ROM 0, so the final value is also the image size.
    uint32_t rom = 0;
    for (uint32_t s = 0; s < num_sections; s++) {
        Section section;
        section.rom_addr = rom;
        section.ram_addr = 0x81000000u + rom;
        // Gives 16 to 76 bytes, so a section has room for at least four words.
        section.size = 4 * (4 + pick(16));
        section.bss_size = 4 * pick(8);
        // Both flags take the same draw because the reader refuses a section that has one without
        // the other.
        section.fixed_address = section.globally_loaded = pick(2) == 1;
        c.sections.push_back(section);
        c.section_functions.emplace_back();
        // Starts advance by 4 to 16 bytes whatever the length of the function before, so functions
        // may overlap. The bound leaves room for at least one word.
        for (uint32_t off = 0; off + 4 <= section.size; off += 4 * (1 + pick(4))) {
            Function f;
            f.vram = section.ram_addr + off;
            f.rom = section.rom_addr + off;
            f.section_index = uint16_t(s);
            // The length runs from one word to the end of the section. With size 16 and offset 12,
            // pick(1) gives 0 and the function gets one word. Only the count matters here, since
            // the reader fills the words from the image.
            f.words.assign(1 + pick((section.size - off) / 4), 0);
            // Must come before the push_back below, while the size is still the index the new
            // function will get.
            c.section_functions[s].push_back(c.functions.size());
            c.functions.push_back(f);
        }
        rom += section.size;
    }
    const uint32_t num_deps = pick(3);
    for (uint32_t d = 0; d < num_deps; d++) c.add_dependency("dep" + std::to_string(d));
    // The limit is drawn again on each pass, which still ends the loop after at most three
    // entries. Testing num_deps first keeps pick() from being called with zero.
    for (uint32_t i = 0; num_deps && i < pick(4); i++) c.add_import_symbol("imp" + std::to_string(i), pick(num_deps));
    // The number in the name keeps events distinct, since the reader rejects a repeated event of
    // the same dependency.
    for (uint32_t e = 0; num_deps && e < pick(4); e++) {
        size_t index = 0;
        c.add_dependency_event("dev" + std::to_string(e), pick(num_deps), index);
    }
    for (uint32_t e = 0; e < pick(3); e++) c.add_event_symbol("event" + std::to_string(e));
    // Relocations come last because they pick from the sections, imports and events made above.
    for (uint32_t s = 0; s < num_sections; s++) {
        Section& section = c.sections[s];
        for (uint32_t off = 0; off < section.size; off += 4) {
            // About one word in three gets a relocation, in rising address order.
            if (pick(3) != 0) continue;
            Reloc r;
            r.address = section.ram_addr + off;
            r.type = uint8_t(2 + pick(5));
            switch (pick(4)) {
                case 0:
                    if (!c.import_symbols.empty()) {
                        // A record has one word that holds either a symbol index or an offset, so
                        // each kind sets just one of them and leaves the other at its default.
                        r.target_section = import_section_index;
                        r.symbol_index = pick(uint32_t(c.import_symbols.size()));
                        r.reference_symbol = true;
                        break;
                    }
                    // Without imports the draw becomes a local relocation instead.
                    [[fallthrough]];
                case 1:
                    r.target_section = uint16_t(pick(num_sections));
                    r.target_section_offset = 4 * pick(64);
                    break;
                case 2:
                    r.target_section = uint16_t(pick(num_reference));
                    r.target_section_offset = pick(0x10000);
                    r.reference_symbol = true;
                    break;
                default:
                    // Without events the record keeps the default target of a Reloc, which must
                    // survive the trip as well.
                    if (!c.event_symbols.empty()) {
                        r.target_section = event_section_index;
                        r.symbol_index = pick(uint32_t(c.event_symbols.size()));
                        r.reference_symbol = true;
                    }
                    break;
            }
            section.relocs.push_back(r);
        }
    }
    const uint32_t num_funcs = uint32_t(c.functions.size());
    for (uint32_t f = 0; f < num_funcs; f++) {
        if (pick(3) == 0) {
            // Names travel with the export records, so a function that is not exported has to keep
            // an empty name to compare equal.
            c.functions[f].name = "export" + std::to_string(f);
            c.exported_funcs.push_back(f);
        }
    }
    for (uint32_t k = 0; k < pick(3); k++)
        c.replacements.push_back({pick(num_funcs), 0x1000, 0x80000000u + 4 * k, pick(2)});
    for (uint32_t k = 0; k < pick(3); k++) c.hooks.push_back({pick(num_funcs), 0x2000, 0x80001000u + 4 * k, pick(2)});
    for (uint32_t k = 0; !c.dependency_events.empty() && k < pick(3); k++) {
        c.add_callback(pick(uint32_t(c.dependency_events.size())), pick(num_funcs));
    }
    // The image ends exactly where the last section does, which also exercises the upper limit of
    // the reader's range checks.
    g.image.resize(rom);
    for (auto& b : g.image) b = uint8_t(rng());
    return g;
}

}  // namespace

// Sizes are checked with ASSERT before the loops that index both sides, so a lost record ends the
// test instead of reading past a vector. The trace names the seed, which is enough to rebuild a
// failing case.
TEST(ModSymbolsRoundTrip, RandomContextsReadBackUnchanged) {
    for (uint32_t seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE(seed);
        Generated g = generate(seed);
        std::vector<uint8_t> bin = symbols_to_bin_v1(g.ctx);
        // An empty result is how the writer reports a context it cannot store.
        ASSERT_FALSE(bin.empty());
        Context r;
        ASSERT_EQ(parse_mod_symbols(bin, g.image, g.base, r), ModSymbolsResult::Ok);
        const Context& c = g.ctx;
        ASSERT_EQ(r.sections.size(), c.sections.size());
        for (size_t s = 0; s < c.sections.size(); s++) {
            EXPECT_EQ(r.sections[s].rom_addr, c.sections[s].rom_addr);
            EXPECT_EQ(r.sections[s].ram_addr, c.sections[s].ram_addr);
            EXPECT_EQ(r.sections[s].size, c.sections[s].size);
            EXPECT_EQ(r.sections[s].bss_size, c.sections[s].bss_size);
            EXPECT_EQ(r.sections[s].fixed_address, c.sections[s].fixed_address);
            ASSERT_EQ(r.sections[s].relocs.size(), c.sections[s].relocs.size());
            for (size_t k = 0; k < c.sections[s].relocs.size(); k++) {
                const Reloc &a = c.sections[s].relocs[k], &b = r.sections[s].relocs[k];
                EXPECT_EQ(a.address, b.address);
                EXPECT_EQ(a.type, b.type);
                EXPECT_EQ(a.target_section, b.target_section);
                EXPECT_EQ(a.reference_symbol, b.reference_symbol);
                EXPECT_EQ(a.symbol_index, b.symbol_index);
                EXPECT_EQ(a.target_section_offset, b.target_section_offset);
            }
        }
        // The generator appends functions section by section, the same order in which the file
        // nests them, so both flat lists can be compared by index.
        ASSERT_EQ(r.functions.size(), c.functions.size());
        for (size_t f = 0; f < c.functions.size(); f++) {
            EXPECT_EQ(r.functions[f].vram, c.functions[f].vram);
            EXPECT_EQ(r.functions[f].rom, c.functions[f].rom);
            EXPECT_EQ(r.functions[f].name, c.functions[f].name);
            ASSERT_EQ(r.functions[f].words.size(), c.functions[f].words.size());
            // Words keep the byte order of the image, so raw bytes are compared without swapping.
            // The ROM address works as an image offset because the sections start at ROM 0.
            EXPECT_EQ(0, std::memcmp(r.functions[f].words.data(), g.image.data() + c.functions[f].rom,
                                     r.functions[f].words.size() * 4));
        }
        EXPECT_EQ(r.dependencies, c.dependencies);
        ASSERT_EQ(r.import_symbols.size(), c.import_symbols.size());
        for (size_t i = 0; i < c.import_symbols.size(); i++) {
            EXPECT_EQ(r.import_symbols[i].name, c.import_symbols[i].name);
            EXPECT_EQ(r.import_symbols[i].dependency_index, c.import_symbols[i].dependency_index);
        }
        ASSERT_EQ(r.dependency_events.size(), c.dependency_events.size());
        EXPECT_EQ(r.exported_funcs, c.exported_funcs);
        EXPECT_EQ(r.event_symbols.size(), c.event_symbols.size());
        ASSERT_EQ(r.callbacks.size(), c.callbacks.size());
        for (size_t k = 0; k < c.callbacks.size(); k++) {
            EXPECT_EQ(r.callbacks[k].function_index, c.callbacks[k].function_index);
            EXPECT_EQ(r.callbacks[k].dependency_event_index, c.callbacks[k].dependency_event_index);
        }
        ASSERT_EQ(r.replacements.size(), c.replacements.size());
        ASSERT_EQ(r.hooks.size(), c.hooks.size());
        for (size_t k = 0; k < c.hooks.size(); k++) EXPECT_EQ(r.hooks[k].func_index, c.hooks[k].func_index);
    }
}
