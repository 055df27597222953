// Turns arbitrary bytes into a translator context for the live generator's robustness checks: one or two
// functions of raw instruction words, trailing words as data (jump tables) and a few relocations, all drawn from
// the input. Shared by the libFuzzer target and the seeded random test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "translator/context/context.h"
#include "translator/live/live_generator.h"

namespace live_fuzz {

constexpr uint32_t kBase = 0x80002000;

inline uint32_t be_word(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Header: flags, split point, relocation count, then 4 bytes per relocation; the rest are instruction words.
inline void build_context(std::span<const uint8_t> in, N64Vantic::Context& ctx) {
    if (in.size() < 3) return;
    const uint8_t flags = in[0];
    const size_t reloc_count = in[2] & 7;
    size_t pos = 3;
    struct RawReloc {
        uint8_t b[4];
    };
    std::vector<RawReloc> raw;
    for (size_t i = 0; i < reloc_count && pos + 4 <= in.size(); ++i, pos += 4) {
        raw.push_back({{in[pos], in[pos + 1], in[pos + 2], in[pos + 3]}});
    }
    const size_t words = (in.size() - pos) / 4;
    if (words == 0) return;
    ctx.rom.assign(in.begin() + std::ptrdiff_t(pos), in.begin() + std::ptrdiff_t(pos + 4 * words));
    N64Vantic::Section section;
    section.ram_addr = kBase;
    section.size = uint32_t(4 * words);
    section.relocatable = (flags & 1) != 0;
    section.name = "fuzz";
    ctx.sections.push_back(section);
    ctx.section_functions.emplace_back();
    // Up to two functions; the last quarter of the words stays data.
    const size_t code_words = words - words / 4;
    const size_t split = (flags & 2) ? std::min(code_words, size_t(in[1]) % (code_words + 1)) : code_words;
    auto add_function = [&](size_t first, size_t count) {
        if (count == 0) return;
        N64Vantic::Function f;
        f.vram = kBase + uint32_t(4 * first);
        f.rom = uint32_t(4 * first);
        f.name = "fuzz_" + std::to_string(ctx.functions.size());
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* p = ctx.rom.data() + 4 * (first + k);
            f.words.push_back(__builtin_bswap32(be_word(p)));
        }
        ctx.functions_by_vram[f.vram].push_back(ctx.functions.size());
        ctx.section_functions[0].push_back(ctx.functions.size());
        ctx.functions.push_back(std::move(f));
    };
    add_function(0, split);
    add_function(split, code_words - split);
    ctx.import_symbols.push_back({});
    ctx.import_symbols[0].name = "import0";
    ctx.event_symbols.push_back({});
    ctx.event_symbols[0].name = "event0";
    ctx.reference_symbols.push_back({"ref0", 1, 0x10, true});
    static const uint16_t targets[] = {
        0, 1, N64Vantic::import_section_index, N64Vantic::event_section_index, N64Vantic::absolute_section_index, 7};
    static const uint8_t types[] = {2, 4, 5, 6};
    for (const RawReloc& r : raw) {
        N64Vantic::Reloc reloc;
        reloc.address = kBase + 4 * uint32_t(r.b[0] % words);
        reloc.type = types[r.b[1] & 3];
        reloc.target_section = targets[(r.b[1] >> 2) % 6];
        reloc.reference_symbol = (r.b[1] & 0x80) != 0;
        reloc.symbol_index = r.b[2] & 1;
        reloc.target_section_offset = uint32_t(r.b[3]) * 4;
        ctx.sections[0].relocs.push_back(reloc);
    }
    std::sort(ctx.sections[0].relocs.begin(), ctx.sections[0].relocs.end(),
              [](const N64Vantic::Reloc& a, const N64Vantic::Reloc& b) { return a.address < b.address; });
}

// Translates every function of the context as the mod loader does. True when the result is consistent: not
// good, or good with every entry point inside the block.
inline bool translate_checked(const N64Vantic::Context& ctx, bool* was_good = nullptr) {
    static int32_t sections[8] = {};
    N64Vantic::LiveGeneratorInputs inputs;
    inputs.section_addresses = sections;
    inputs.reference_section_addresses = sections;
    // Never called: the block is not run.
    inputs.cop0_status_write = [](vantic_context*, uint32_t) {};
    inputs.cop0_status_read = [](vantic_context*) -> gpr { return 0; };
    inputs.switch_error = [](const char*, uint32_t, uint32_t) {};
    inputs.do_break = [](uint32_t) {};
    inputs.get_function = [](int32_t) -> vantic_func_t { return nullptr; };
    inputs.pause_self = [](uint8_t*) {};
    inputs.trigger_event = [](uint8_t*, vantic_context*, uint32_t) {};
    inputs.run_hook = [](uint8_t*, vantic_context*, uint64_t) {};
    inputs.entry_func_hooks = {{0, 1}};
    N64Vantic::live_vanticiler_init();
    N64Vantic::LiveGenerator generator(ctx.functions.size(), inputs);
    std::vector<std::vector<uint32_t>> statics(ctx.sections.size());
    for (size_t i = 0; i < ctx.functions.size(); ++i) {
        std::ostringstream text;
        if (!N64Vantic::vanticile_function_live(generator, ctx, i, text, statics, true)) break;
    }
    const N64Vantic::LiveGeneratorOutput out = generator.finish();
    if (was_good) *was_good = out.good;
    if (!out.good) return out.code == nullptr;
    const auto* begin = static_cast<const uint8_t*>(out.code);
    for (vantic_func_t f : out.functions) {
        const auto* p = reinterpret_cast<const uint8_t*>(f);
        if (f != nullptr && (p < begin || p >= begin + out.code_size)) return false;
    }
    for (const auto& [index, site] : out.import_jumps_by_index) {
        const auto* p = static_cast<const uint8_t*>(site);
        if (p < begin || p >= begin + out.code_size) return false;
    }
    return true;
}

}  // namespace live_fuzz
