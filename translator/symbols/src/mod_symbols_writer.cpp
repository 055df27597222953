/*
 * Serialises a Context into one byte vector, front to back. symbols_to_bin_v1 checks the function
 * lists, writes the header with a placeholder for the string data size, adds the names and fills
 * that size in, then writes the sections and the link records. Names go out before the records
 * that use them, so each record can store the start and size kept in Names. Functions are written
 * as offset and size only; their words are not part of the output.
 */
#include <fmt/format.h>

#include <string>

#include "mod_symbols_format.h"
#include "translator/symbols/mod_symbols.h"

namespace N64Vantic {

namespace {

using namespace symfile;

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 24));
}

// Appends the bytes alone, without terminator or length; the start and size in a record are what
// delimit a name.
void vec_put(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// `start` counts from the beginning of the string data, not of the file, as the reader's name_at
// expects.
struct NameRef {
    uint32_t start;
    uint32_t size;
};

// Where each name landed in the string data, in record order.
struct Names {
    std::vector<NameRef> dependencies, imports, dependency_events, exports, events;
};

// Checked up front: a context built for writing has one function list per section and a reference section for
// every relocation into the base game.
bool check_writable(const Context& context) {
    // Only the function lists are examined here; write_reloc_target tests relocation targets one
    // by one. Having more lists than sections is accepted, as the extra ones are not written.
    if (context.section_functions.size() < context.sections.size()) {
        fmt::print(stdout,
                   "Internal error: {} sections but only {} section function lists. Please report this issue.\n",
                   context.sections.size(), context.section_functions.size());
        return false;
    }
    for (size_t i = 0; i < context.sections.size(); i++) {
        for (size_t fi : context.section_functions[i]) {
            if (fi >= context.functions.size()) {
                fmt::print(
                    stdout,
                    "Internal error: section {} lists function {}, but only {} exist. Please report this issue.\n", i,
                    fi, context.functions.size());
                return false;
            }
        }
    }
    return true;
}

// Magic, version and the record counts; the string data size is patched in once the names are written.
size_t write_header(std::vector<uint8_t>& out, const Context& context) {
    // The counts have to go out in the order in which read_header takes them. With `out` empty at
    // the start, the returned position is 8 + 4 + 9 * 4 = 48.
    out.insert(out.end(), good_magic, good_magic + sizeof(good_magic));
    put_u32(out, version_1);
    put_u32(out, uint32_t(context.sections.size()));
    put_u32(out, uint32_t(context.dependencies_by_name.size()));
    put_u32(out, uint32_t(context.import_symbols.size()));
    put_u32(out, uint32_t(context.dependency_events.size()));
    put_u32(out, uint32_t(context.replacements.size()));
    put_u32(out, uint32_t(context.exported_funcs.size()));
    put_u32(out, uint32_t(context.callbacks.size()));
    put_u32(out, uint32_t(context.event_symbols.size()));
    put_u32(out, uint32_t(context.hooks.size()));
    const size_t string_size_pos = out.size();
    put_u32(out, 0);
    return string_size_pos;
}

// The string data: every name once, padded to four bytes, its size stored at `string_size_pos`.
Names write_names(std::vector<uint8_t>& out, const Context& context, size_t string_size_pos) {
    const size_t strings_start = out.size();
    // Each call appends, so equal names are stored again rather than shared. After a first name of
    // 5 bytes the next one starts at 5, with no padding between them.
    auto add_name = [&](const std::string& name) {
        NameRef ref{uint32_t(out.size() - strings_start), uint32_t(name.size())};
        vec_put(out, name);
        return ref;
    };
    Names names;
    names.dependencies.resize(context.dependencies_by_name.size());
    // The map is keyed by name, so walking it does not give index order. Names are put in place by
    // index first, because imports and dependency events store that index and the reader numbers
    // dependencies by record position.
    std::vector<std::string> dependency_by_index(context.dependencies_by_name.size());
    for (const auto& [name, index] : context.dependencies_by_name) {
        if (index < dependency_by_index.size()) {
            dependency_by_index[index] = name;
        }
    }
    for (size_t d = 0; d < dependency_by_index.size(); d++) {
        names.dependencies[d] = add_name(dependency_by_index[d]);
    }
    for (const auto& sym : context.import_symbols) names.imports.push_back(add_name(sym.name));
    for (const auto& ev : context.dependency_events) names.dependency_events.push_back(add_name(ev.event_name));
    for (size_t fi : context.exported_funcs) {
        // Pushes an entry for each exported index, with an empty name for one past the functions,
        // so that write_link_records can pair names and exports by position.
        names.exports.push_back(add_name(fi < context.functions.size() ? context.functions[fi].name : std::string{}));
    }
    for (const auto& ev : context.event_symbols) names.events.push_back(add_name(ev.name));
    while ((out.size() - strings_start) % 4 != 0) out.push_back(0);
    // Measured after the padding, since the reader demands a multiple of 4 and looks for the
    // sections right behind this many bytes: 10 bytes of names give a size of 12.
    const uint32_t string_data_size = uint32_t(out.size() - strings_start);
    // Overwrites the placeholder in place, low byte first; put_u32 could only append.
    for (int b = 0; b < 4; b++) out[string_size_pos + b] = uint8_t(string_data_size >> (8 * b));
    return names;
}

// A relocation must name a section that exists; "kind" words the message for the section list it indexes.
bool target_exists(size_t k, size_t i, size_t target_section, size_t count, const char* kind) {
    if (target_section < count) return true;
    fmt::print(stdout,
               "Internal error: reloc {} in section {} references {} {}, but only {} exist. Please report this "
               "issue.\n",
               k, i, kind, target_section, count);
    return false;
}

// A relocation's target: a symbol of an event or import, a section of the game by its ROM address, or a section
// of this file by index.
bool write_reloc_target(std::vector<uint8_t>& out, const Context& context, size_t i, size_t k, const Reloc& reloc) {
    // The special section indexes are tested before reference_symbol, because a relocation to an
    // event or import can have that flag set, as the reader sets it, and would otherwise be looked
    // up in reference_sections. Each successful branch writes two words, the target and then its
    // kind, in the order read_reloc_target takes them.
    if (reloc.target_section == event_section_index) {
        put_u32(out, reloc.symbol_index);
        put_u32(out, event_target);
    } else if (reloc.target_section == import_section_index) {
        put_u32(out, reloc.symbol_index);
        put_u32(out, import_target);
    } else if (reloc.target_section == absolute_section_index) {
        fmt::print(stdout,
                   "Internal error: reloc {} in section {} references an absolute symbol and should have been "
                   "relocated already. Please report this issue.\n",
                   k, i);
        return false;
    } else if (reloc.reference_symbol) {
        if (!target_exists(k, i, reloc.target_section, context.reference_sections.size(), "reference section")) {
            return false;
        }
        put_u32(out, reloc.target_section_offset);
        // The section goes out as its ROM address rather than its index; the reader gets an index
        // back from base_sections_by_rom.
        put_u32(out, context.reference_sections[reloc.target_section].rom_addr);
    } else {
        if (!target_exists(k, i, reloc.target_section, context.sections.size(), "section")) return false;
        put_u32(out, reloc.target_section_offset);
        put_u32(out, uint32_t(reloc.target_section) | own_section_bit);
    }
    return true;
}

// One section record followed by its function and relocation records.
bool write_section(std::vector<uint8_t>& out, const Context& context, size_t i) {
    const Section& section = context.sections[i];
    put_u32(out, (section.fixed_address ? 1u : 0u) + (section.globally_loaded ? 2u : 0u));
    put_u32(out, section.rom_addr);
    put_u32(out, section.ram_addr);
    put_u32(out, section.size);
    put_u32(out, section.bss_size);
    put_u32(out, uint32_t(context.section_functions[i].size()));
    put_u32(out, uint32_t(section.relocs.size()));
    for (size_t fi : context.section_functions[i]) {
        const Function& func = context.functions[fi];
        // Stored relative to the section, and the reader adds ram_addr again. The size is in
        // bytes, so 8 words are written as 32.
        put_u32(out, func.vram - section.ram_addr);
        put_u32(out, uint32_t(func.words.size() * 4));
    }
    for (size_t k = 0; k < section.relocs.size(); k++) {
        const Reloc& reloc = section.relocs[k];
        put_u32(out, reloc.address - section.ram_addr);
        put_u32(out, reloc.type);
        // A failure leaves a partial record in `out`; symbols_to_bin_v1 then returns an empty
        // vector instead of the buffer.
        if (!write_reloc_target(out, context, i, k, reloc)) return false;
    }
    return true;
}

// The records that link the mod to its dependencies and to the game: dependencies, imports, dependency events,
// replacements, exports, callbacks, events and hooks, in that order.
void write_link_records(std::vector<uint8_t>& out, const Context& context, const Names& names) {
    for (const NameRef& name : names.dependencies) {
        put_u32(out, 0);
        put_u32(out, name.start);
        put_u32(out, name.size);
    }
    // write_names filled its lists by walking these same Context lists, so one index serves both
    // here and in the loops for dependency events and exports.
    for (size_t m = 0; m < context.import_symbols.size(); m++) {
        put_u32(out, names.imports[m].start);
        put_u32(out, names.imports[m].size);
        put_u32(out, uint32_t(context.import_symbols[m].dependency_index));
    }
    for (size_t e = 0; e < context.dependency_events.size(); e++) {
        put_u32(out, names.dependency_events[e].start);
        put_u32(out, names.dependency_events[e].size);
        put_u32(out, uint32_t(context.dependency_events[e].dependency_index));
    }
    for (const FunctionReplacement& rep : context.replacements) {
        put_u32(out, rep.func_index);
        put_u32(out, rep.original_section_vrom);
        put_u32(out, rep.original_vram);
        // Only bit 0 of the flags is kept, as for the hooks below.
        put_u32(out, rep.flags & 1);
    }
    for (size_t x = 0; x < context.exported_funcs.size(); x++) {
        put_u32(out, uint32_t(context.exported_funcs[x]));
        put_u32(out, names.exports[x].start);
        put_u32(out, names.exports[x].size);
    }
    for (const Callback& cb : context.callbacks) {
        put_u32(out, uint32_t(cb.dependency_event_index));
        put_u32(out, uint32_t(cb.function_index));
    }
    for (const NameRef& name : names.events) {
        put_u32(out, name.start);
        put_u32(out, name.size);
    }
    for (const FunctionHook& hook : context.hooks) {
        put_u32(out, hook.func_index);
        put_u32(out, hook.original_section_vrom);
        put_u32(out, hook.original_vram);
        put_u32(out, hook.flags & 1);
    }
}

}  // namespace

// Each step appends where the last one ended, so the order of the calls is the layout of the file.
// A successful result holds at least the 52 header bytes, even for a context without sections or
// names, so an empty vector can only mean failure.
std::vector<uint8_t> symbols_to_bin_v1(const Context& context) {
    if (!check_writable(context)) return {};
    std::vector<uint8_t> out;
    const size_t string_size_pos = write_header(out, context);
    const Names names = write_names(out, context, string_size_pos);
    for (size_t i = 0; i < context.sections.size(); i++) {
        if (!write_section(out, context, i)) return {};
    }
    write_link_records(out, context, names);
    return out;
}

}  // namespace N64Vantic
