// Translating hooked game functions again from the cartridge image, with calls of their hook slots, and sending
// their old host code to the new code. Hooks on functions the game's own patch code replaced move to the patch
// function, which a second pass translates from the patch code image.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "console/runtime/overlays.h"
#include "game/mods/mod_context.h"
#include "live_code_handle.h"

namespace vantic::mods {

using BasePatched = std::unordered_map<vantic_func_t, overlays::BasePatchedFunction>;

// One section that holds hooked functions. Its functions and relocs lie in the flat vectors of
// RegeneratedList from first_function and first_reloc up to the next section's start, or to the
// vector's end for the last section.
struct RegeneratedSection {
    std::uint32_t rom_addr = 0;
    std::uint32_t ram_addr = 0;
    std::uint16_t section_index = 0;
    std::uint64_t first_function = 0;
    std::uint64_t first_reloc = 0;
    bool relocatable = false;
};

// The offset is relative to the section start and the size is in bytes;
// context_from_regenerated_list adds the section's ROM and RAM addresses.
struct RegeneratedFunction {
    std::uint32_t section_offset = 0;
    std::uint32_t size = 0;
};

struct RegeneratedReloc {
    std::uint32_t section_offset = 0;
    std::uint32_t target_section = 0;
    std::uint32_t target_section_offset = 0;
    std::uint32_t type = 0;
};

// The work list of one pass, filled by build_regen_list and consumed by apply_regenlist, which
// moves the hook maps out of it. The keys of both maps are indices into functions.
struct RegeneratedList {
    std::vector<RegeneratedSection> sections;
    std::vector<RegeneratedFunction> functions;
    std::vector<RegeneratedReloc> relocs;
    // Host address of each entry in functions, at the same index; the two vectors must grow
    // together.
    std::vector<vantic_func_t> redirected_functions;
    LiveVanticilerCodeHandle::HookMap entry_hooks;
    LiveVanticilerCodeHandle::HookMap return_hooks;
    // Hooks whose function was replaced by a patch, set aside with the patch function that took
    // its place for the second pass.
    std::vector<std::pair<overlays::BasePatchedFunction, PendingHook>> patched_hooks;
};

namespace {

// The game's section tables, or those of its patch code.
struct SectionTables {
    // Function pointers let build_regen_list run the same steps for the game and for its patch
    // code.
    std::uint32_t (*ram_addr)(std::uint16_t);
    std::span<const RelocEntry> (*relocs)(std::uint16_t);
    bool (*entry)(std::uint16_t, std::uint32_t, FuncEntry&);
};
constexpr SectionTables game_tables{&overlays::get_section_ram_addr, &overlays::get_section_relocs,
                                    &overlays::get_func_entry_by_section_index_function_offset};
constexpr SectionTables patch_tables{&overlays::get_patch_section_ram_addr, &overlays::get_patch_section_relocs,
                                     &overlays::get_patch_func_entry_by_section_index_function_offset};

std::vector<ModLoadErrorDetails> hook_error(CodeModLoadError error, const HookDefinition& hook) {
    return {{{},
             ModLoadError::FailedToLoadCode,
             error_to_string(error) +
                 fmt::format(":section: 0x{:x} func: 0x{:08x}", hook.section_rom, hook.function_vram)}};
}

std::vector<ModLoadErrorDetails> internal_error() {
    return {{{}, ModLoadError::FailedToLoadCode, error_to_string(CodeModLoadError::InternalError)}};
}

// The hooks arrive sorted by section ROM address, then function address.
std::vector<ModLoadErrorDetails> build_regen_list(const SectionTables& tables, const std::vector<PendingHook>& hooks,
                                                  const std::unordered_map<std::uint32_t, std::uint16_t>& section_map,
                                                  const BasePatched* base_patched, RegeneratedList& out) {
    // Both start empty rather than 0, so the first hook opens a section and a function whatever
    // its addresses are.
    std::optional<std::uint32_t> section_rom;
    std::optional<std::uint32_t> function_vram;
    std::span<const RelocEntry> relocs;
    // The cursor only moves forward within a section, which relies on hooks and relocs both being
    // in ascending offset order.
    std::size_t cursor = 0;
    bool function_patched = false;
    overlays::BasePatchedFunction patched_by{};
    for (const PendingHook& hook : hooks) {
        const HookDefinition& definition = hook.first;
        if (definition.section_rom != section_rom) {
            auto found = section_map.find(definition.section_rom);
            if (found == section_map.end()) return hook_error(CodeModLoadError::InvalidHook, definition);
            relocs = tables.relocs(found->second);
            out.sections.push_back({definition.section_rom, tables.ram_addr(found->second), found->second,
                                    out.functions.size(), out.relocs.size(), !relocs.empty()});
            section_rom = definition.section_rom;
            // Sections can share RAM addresses, so the same function address under a new section
            // must count as a new function.
            function_vram.reset();
            cursor = 0;
        }
        if (definition.function_vram != function_vram) {
            const RegeneratedSection& section = out.sections.back();
            // Tables are searched by offset: a section at 0x80100000 and a function at 0x80100240
            // give 0x240.
            const std::uint32_t offset = definition.function_vram - section.ram_addr;
            FuncEntry entry{};
            if (!tables.entry(section.section_index, offset, entry)) {
                return hook_error(CodeModLoadError::InvalidHook, definition);
            }
            if (entry.size == 0) return hook_error(CodeModLoadError::CannotBeHooked, definition);
            // The second pass hands in no map; the default iterator is then never compared or
            // dereferenced.
            auto patched = base_patched ? base_patched->find(entry.func) : BasePatched::const_iterator{};
            function_patched = base_patched != nullptr && patched != base_patched->end();
            // A replaced function is not translated here. The flag and patched_by stay set for
            // further hooks on the same function, which skip this block.
            if (function_patched) {
                patched_by = patched->second;
            } else {
                out.functions.push_back({offset, entry.size});
                out.redirected_functions.push_back(entry.func);
            }
            while (cursor < relocs.size() && relocs[cursor].offset < offset) ++cursor;
            // Takes the relocs inside the function: offset 0x100 and size 0x20 cover 0x100 to
            // 0x11f. The sum is made in 64 bits so that it cannot wrap, and the cursor stops at
            // the first reloc beyond it, ready for the next function.
            for (; cursor < relocs.size() && std::uint64_t{relocs[cursor].offset} < std::uint64_t{offset} + entry.size;
                 ++cursor) {
                const RelocEntry& reloc = relocs[cursor];
                out.relocs.push_back({reloc.offset, reloc.target_section, reloc.target_section_offset, reloc.type});
            }
            function_vram = definition.function_vram;
        }
        if (function_patched) {
            out.patched_hooks.emplace_back(patched_by, hook);
        } else {
            // Hooks on one function are adjacent, so the last entry in functions is the one this
            // hook belongs to. An entry and a return hook on it use the same index in separate
            // maps.
            auto& slots = definition.at_return ? out.return_hooks : out.entry_hooks;
            slots[out.functions.size() - 1] = hook.second;
        }
    }
    return {};
}

// Turns the flat list into a translator context. Sections are numbered by their position k here,
// not by their game index, while functions keep their list index, on which the hook maps and
// redirected_functions depend.
N64Vantic::Context context_from_regenerated_list(const RegeneratedList& list, std::span<const std::uint8_t> image) {
    N64Vantic::Context context;
    context.rom.assign(image.begin(), image.end());
    context.section_functions.resize(list.sections.size());
    for (std::size_t k = 0; k < list.sections.size(); ++k) {
        const RegeneratedSection& entry = list.sections[k];
        // Section ends come from the next section's start: with five functions and starts 0 and 3,
        // the first section gets 0 to 2 and the last gets 3 and 4.
        const bool last = k + 1 == list.sections.size();
        const std::size_t end_function = last ? list.functions.size() : list.sections[k + 1].first_function;
        const std::size_t end_reloc = last ? list.relocs.size() : list.sections[k + 1].first_reloc;
        N64Vantic::Section section;
        section.rom_addr = entry.rom_addr;
        section.ram_addr = entry.ram_addr;
        section.name = "patch_section_" + std::to_string(k);
        section.relocatable = entry.relocatable;
        for (std::size_t r = entry.first_reloc; r < end_reloc; ++r) {
            const RegeneratedReloc& reloc = list.relocs[r];
            N64Vantic::Reloc out;
            out.address = entry.ram_addr + reloc.section_offset;
            out.target_section_offset = reloc.target_section_offset;
            out.target_section = static_cast<std::uint16_t>(reloc.target_section);
            // For the event section the target offset also serves as the symbol index; other
            // relocs leave it at 0.
            out.symbol_index = reloc.target_section == N64Vantic::event_section_index ? reloc.target_section_offset : 0;
            out.type = static_cast<std::uint8_t>(reloc.type);
            // Targets are section numbers from the tables, not positions in this context, so each
            // reloc is marked as a reference.
            out.reference_symbol = true;
            section.relocs.push_back(out);
        }
        context.sections.push_back(std::move(section));
        for (std::size_t i = entry.first_function; i < end_function; ++i) {
            const RegeneratedFunction& function = list.functions[i];
            N64Vantic::Function out;
            out.vram = entry.ram_addr + function.section_offset;
            out.rom = entry.rom_addr + function.section_offset;
            out.name = "patch_function_" + std::to_string(i);
            out.section_index = static_cast<std::uint16_t>(k);
            // Words outside the image stay zero (nop) rather than being read past its end.
            out.words.assign(function.size / 4, 0);
            for (std::size_t w = 0; w < out.words.size(); ++w) {
                // The 64-bit position cannot wrap, and a word is copied only if it fits whole.
                // With a 10-byte image and a function at 4, the word at 4 is copied and the one at
                // 8, which would need 12 bytes, stays zero.
                const std::uint64_t at = std::uint64_t{out.rom} + 4 * w;
                if (at + 4 <= image.size()) std::memcpy(&out.words[w], image.data() + at, 4);
            }
            context.section_functions[k].push_back(i);
            // Functions of different sections may share an address, so each address maps to a
            // list.
            context.functions_by_vram[out.vram].push_back(i);
            context.functions.push_back(std::move(out));
        }
    }
    return context;
}

}  // namespace

// Translates the listed functions, then redirects the host functions to the result. A null result
// may leave some functions already redirected; they are recorded in redirected_functions, so the
// caller must run release_hook_code to restore them.
std::unique_ptr<ModCodeHandle> ModContext::apply_regenlist(RegeneratedList& list, std::span<const std::uint8_t> image) {
    N64Vantic::Context context = context_from_regenerated_list(list, image);
    context.all_reference_sections_relocatable = true;
    context.unchecked_reference_symbols = true;
    context.use_lookup_for_all_function_calls = true;
    // The context numbers its sections by position, so the handle gets the game's section index
    // for each position.
    std::vector<std::size_t> game_sections;
    for (const RegeneratedSection& section : list.sections) game_sections.push_back(section.section_index);
    auto handle =
        std::make_unique<LiveVanticilerCodeHandle>(context, runtime_code_inputs(0), std::move(list.entry_hooks),
                                                   std::move(list.return_hooks), std::move(game_sections), true);
    std::string detail;
    // Both checks come before any host code is changed, so a failure here has nothing to undo.
    if (!handle->good() || handle->populate_reference_symbols(context, detail) != CodeModLoadError::Good) return {};
    for (std::size_t i = 0; i < list.redirected_functions.size(); ++i) {
        void* code = reinterpret_cast<void*>(list.redirected_functions[i]);
        PatchData saved;
        // The bytes must be saved before patch_func overwrites them; release_hook_code writes them
        // back.
        std::memcpy(saved.replaced_bytes.data(), code, patch_size);
        // Index i names the same function in the handle and in redirected_functions.
        const auto with = std::get<vantic_func_t>(handle->get_function_handle(i));
        // The same host function may be listed by both passes; the first saved bytes are the original ones.
        if (!patch_func(code, reinterpret_cast<const void*>(with))) return {};
        redirected_functions.try_emplace(code, std::move(saved));
    }
    return handle;
}

// Expects hooks sorted by section ROM address, then function address, and returns an empty vector
// on success. The first pass covers functions still running the game's own code; the second covers
// those replaced by patches.
std::vector<ModLoadErrorDetails> ModContext::regenerate_with_hooks(
    const std::vector<PendingHook>& hooks, const std::unordered_map<std::uint32_t, std::uint16_t>& section_by_rom,
    const BasePatched& base_patched, std::span<const std::uint8_t> rom_view) {
    RegeneratedList first;
    if (auto errors = build_regen_list(game_tables, hooks, section_by_rom, &base_patched, first); !errors.empty()) {
        return errors;
    }
    // The list has no functions when all hooks are on replaced ones; the first pass then has
    // nothing to translate.
    if (!first.functions.empty()) {
        // Old redirects are undone first. Assigning hook_code destroys the previous handle, and a
        // function that is no longer hooked would still jump into its code.
        release_hook_code();
        hook_code = apply_regenlist(first, rom_view);
        if (!hook_code || !hook_code->good()) {
            release_hook_code();
            return internal_error();
        }
    }
    if (first.patched_hooks.empty()) return {};
    std::vector<PendingHook> converted;
    for (const auto& [patched, hook] : first.patched_hooks) {
        const FuncEntry* entry = overlays::get_patch_function_entry(patched.patch_section, patched.patch_function);
        const std::uint32_t ram = overlays::get_patch_section_ram_addr(patched.patch_section);
        // The hook is restated in the patch section's addresses: a section at 0x80800000 and an
        // entry offset of 0x120 give 0x80800120. The side and the slot are carried over unchanged.
        HookDefinition definition{overlays::get_patch_section_rom_addr(patched.patch_section),
                                  ram + (entry ? entry->offset : 0), hook.first.at_return};
        converted.emplace_back(definition, hook.second);
    }
    // Game order says nothing about patch order, so the hooks are sorted again; otherwise
    // build_regen_list could list one section or function twice. The side need not be compared,
    // because entry and return hooks go to separate maps.
    std::sort(converted.begin(), converted.end(), [](const PendingHook& a, const PendingHook& b) {
        return std::pair{a.first.section_rom, a.first.function_vram} <
               std::pair{b.first.section_rom, b.first.function_vram};
    });
    RegeneratedList second;
    const auto patch_map = overlays::get_patch_vrom_to_section_map();
    // Passing no map of replaced functions keeps these hooks from being set aside again.
    if (auto errors = build_regen_list(patch_tables, converted, patch_map, nullptr, second); !errors.empty()) {
        return errors;
    }
    // Kept in its own handle, because code from both passes must stay alive together.
    patch_code = apply_regenlist(second, overlays::get_patch_binary());
    if (!patch_code || !patch_code->good()) {
        // Drops the first pass's code as well, so a failed second pass does not leave half of the
        // hooks active.
        release_hook_code();
        return internal_error();
    }
    return {};
}

// May be called with nothing redirected: the loop is then empty and resetting an empty handle does
// nothing.
void ModContext::release_hook_code() {
    // Redirected functions jump into this code: they get their own bytes back before it goes.
    for (auto& [code, saved] : redirected_functions) unpatch_func(code, saved);
    redirected_functions.clear();
    hook_code.reset();
    patch_code.reset();
}

}  // namespace vantic::mods
