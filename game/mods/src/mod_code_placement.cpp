// Reading a code mod's symbol file and code image and placing its sections in RDRAM.
#include "console/runtime/overlays.h"
#include "game/mods/mod_context.h"
#include "library_code_handle.h"
#include "live_code_handle.h"
#include "mod_placement.h"
#include "translator/symbols/mod_symbols.h"
#include "vantic_abi.h"

namespace vantic::mods {
namespace {
namespace fs = std::filesystem;
}  // namespace

void ModContext::add_hook_slots(const N64Vantic::Context& context) {
    for (const N64Vantic::FunctionHook& hook : context.hooks) {
        HookDefinition definition{hook.original_section_vrom, hook.original_vram, (hook.flags & 1u) != 0};
        hook_slots.try_emplace(definition, hook_slots.size());
    }
}

CodeModLoadError ModContext::init_mod_code(std::uint8_t* rdram,
                                           const std::unordered_map<std::uint32_t, std::uint16_t>& by_rom,
                                           ModHandle& mod, std::int32_t load_address, bool hooks_available,
                                           std::uint32_t& ram_added, std::string& detail) {
    ram_added = 0;
    bool has_syms = false;
    bool has_binary = false;
    const std::vector<char> syms = mod.manifest.file_handle->read_file("mod_syms.bin", has_syms);
    const std::vector<char> binary = mod.manifest.file_handle->read_file("mod_binary.bin", has_binary);
    if (has_syms && !has_binary) return CodeModLoadError::HasSymsButNoBinary;
    if (!has_syms) return CodeModLoadError::HasBinaryButNoSyms;
    // Every pass starts the mod's code side afresh, so a pass after a failed one finds no stale entries.
    mod.code_handle.reset();
    mod.translator_context = std::make_unique<N64Vantic::Context>();
    mod.export_indices.clear();
    mod.event_indices.clear();
    mod.native_exports.clear();
    mod.native_libraries.clear();
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(binary.data()), binary.size());
    N64Vantic::Context& context = *mod.translator_context;
    const std::span<const std::uint8_t> syms_bytes(reinterpret_cast<const std::uint8_t*>(syms.data()), syms.size());
    if (N64Vantic::parse_mod_symbols(syms_bytes, image, by_rom, context) != N64Vantic::ModSymbolsResult::Ok ||
        !sections_fit_image(context, image.size())) {
        return CodeModLoadError::FailedToParseSyms;
    }
    if (!hooks_available && !context.hooks.empty()) return CodeModLoadError::HooksUnavailable;
    // Calls of game functions carry no symbol of the game's; the runtime finds them by section and offset.
    context.all_reference_sections_relocatable = true;
    context.unchecked_reference_symbols = true;
    mod.populate_exports();
    mod.populate_events();
    for (const std::string& dependency : context.dependencies) {
        if (dependency != "*" && dependency != "." && !mod.manifest.dependencies_by_id.count(dependency)) {
            return CodeModLoadError::MissingDependencyInManifest;
        }
    }
    std::int64_t end = 0;
    switch (place_sections(rdram, context, image, load_address, mod.load_addresses, end)) {
        case PlacementResult::DoesNotFit:
            detail = "mod does not fit in RDRAM";
            return CodeModLoadError::InternalError;
        case PlacementResult::BadSymbols:
            return CodeModLoadError::FailedToParseSyms;
        case PlacementResult::Placed:
            break;
    }
    ram_added = static_cast<std::uint32_t>(end - static_cast<std::uint32_t>(load_address));
    num_events += context.event_symbols.size();
    add_hook_slots(context);
    context.rom.assign(image.begin(), image.end());
    return CodeModLoadError::Good;
}

// A prebuilt library cannot call hook slots, so an offline mod whose replacing functions carry hooks is refused.
CodeModLoadError ModContext::load_offline_code(ModHandle& mod, std::uint32_t base_event_index, bool hooked,
                                               std::string& detail) {
    if (hooked) return CodeModLoadError::OfflineModHooked;
    const fs::path library_path = fs::path(mod.manifest.mod_root_path).replace_extension(".dll");
    mod.code_handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, *mod.translator_context,
                                                                 runtime_code_inputs(base_event_index));
    if (!mod.code_handle->good()) {
        mod.code_handle.reset();
        detail = library_path.string();
        return CodeModLoadError::FailedToLoadOfflineLibrary;
    }
    std::string version_detail;
    if (CodeModLoadError error = validate_api_version(mod.code_handle->get_api_version(), version_detail);
        error != CodeModLoadError::Good) {
        const std::string file = library_path.filename().string();
        detail = version_detail.empty() ? file : file + ":" + version_detail;
        return error;
    }
    return CodeModLoadError::Good;
}

// A function that replaces a hooked game function runs that function's hooks itself.
void ModContext::bind_replacement_hooks(const N64Vantic::Context& context,
                                        std::unordered_map<std::size_t, std::size_t>& entry,
                                        std::unordered_map<std::size_t, std::size_t>& at_return) {
    for (const N64Vantic::FunctionReplacement& replacement : context.replacements) {
        for (bool on_return : {false, true}) {
            auto slot = hook_slots.find({replacement.original_section_vrom, replacement.original_vram, on_return});
            if (slot == hook_slots.end()) continue;
            (on_return ? at_return : entry)[replacement.func_index] = slot->second;
            hook_slot_flags[slot->second] = true;
        }
    }
}

// A mod is offline when its file is "<name>.offline.nvm"; its code then comes from "<name>.offline.dll".
CodeModLoadError ModContext::load_mod_code(ModHandle& mod, std::uint32_t base_event_index, std::string& detail) {
    LiveVanticilerCodeHandle::HookMap entry_hooks, return_hooks;
    bind_replacement_hooks(*mod.translator_context, entry_hooks, return_hooks);
    const std::string file_name = mod.manifest.mod_root_path.filename().string();
    const std::string offline_suffix = ".offline.nvm";
    if (file_name.size() >= offline_suffix.size() &&
        file_name.compare(file_name.size() - offline_suffix.size(), offline_suffix.size(), offline_suffix) == 0) {
        if (CodeModLoadError error =
                load_offline_code(mod, base_event_index, !entry_hooks.empty() || !return_hooks.empty(), detail);
            error != CodeModLoadError::Good) {
            return error;
        }
    } else {
        mod.code_handle =
            std::make_unique<LiveVanticilerCodeHandle>(*mod.translator_context, runtime_code_inputs(base_event_index),
                                                       std::move(entry_hooks), std::move(return_hooks));
        if (!mod.code_handle->good()) {
            mod.code_handle.reset();
            detail.clear();
            return CodeModLoadError::TranslationFailed;
        }
    }
    for (const NativeLibraryManifest& native : mod.manifest.native_libraries) {
        if (CodeModLoadError error = mod.load_native_library(native, detail); error != CodeModLoadError::Good) {
            return error;
        }
    }
    const N64Vantic::Context& context = *mod.translator_context;
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const N64Vantic::Function& function = context.functions[i];
        if (function.section_index >= context.sections.size()) return CodeModLoadError::FailedToParseSyms;
        const N64Vantic::Section& section = context.sections[function.section_index];
        const std::uint32_t address = function.vram - section.ram_addr + mod.load_addresses[function.section_index];
        overlays::add_loaded_function(static_cast<std::int32_t>(address),
                                      std::get<vantic_func_t>(mod.code_handle->get_function_handle(i)));
    }
    return CodeModLoadError::Good;
}

}  // namespace vantic::mods
