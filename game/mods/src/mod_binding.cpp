// Binding a mod's code by name: the game's functions it calls, its imports and where its sections lie.
#include <fmt/format.h>

#include <cstring>

#include "console/runtime/overlays.h"
#include "game/mods/mod_context.h"
#include "game/mods/mod_events.h"
#include "game/mods/mod_exports.h"
#include "game/mods/mod_hooks.h"
#include "translator/live/live_generator.h"

namespace vantic::mods {

bool ModContext::find_import(ModHandle& mod, std::uint64_t mod_index, const std::string& dependency,
                             const std::string& name, GenericFunction& out) {
    if (dependency == ".") return mod.get_export_function(name, out);
    if (dependency == "*") {
        if (vantic_func_t func = overlays::get_base_export(name)) {
            out = func;
            return true;
        }
        overlays::ext_func_t ext = overlays::get_ext_base_export(name);
        if (ext == nullptr) return false;
        shim_functions.push_back(std::make_unique<N64Vantic::ShimFunction>(ext, mod_index));
        out = shim_functions.back()->func;
        return true;
    }
    auto loaded = loaded_mod_indices.find(dependency);
    return loaded != loaded_mod_indices.end() && opened_mods[loaded->second].get_export_function(name, out);
}

CodeModLoadError ModContext::bind_imports(ModHandle& mod, std::uint64_t mod_index, std::string& detail) {
    const N64Vantic::Context& context = *mod.translator_context;
    for (std::size_t i = 0; i < context.import_symbols.size(); ++i) {
        const N64Vantic::ImportSymbol& import = context.import_symbols[i];
        const std::string& dependency = context.dependencies.at(import.dependency_index);
        const bool known = dependency == "." || dependency == "*" || loaded_mod_indices.count(dependency);
        if (!known && mod.manifest.dependencies_by_id.count(dependency)) {
            // A dependency the manifest lists but that is not loaded (optional): calling the import is fatal.
            shim_functions.push_back(std::make_unique<N64Vantic::ShimFunction>(
                &unmet_dependency_handler, (std::uint64_t{i} << 32) | (mod_index & 0xFFFFFFFFu)));
            mod.code_handle->set_imported_function(i, shim_functions.back()->func);
            continue;
        }
        if (!known) {
            detail = "Failed to find import dependency while loading code: " + dependency;
            return CodeModLoadError::InternalError;
        }
        GenericFunction target;
        if (!find_import(mod, mod_index, dependency, import.name, target)) {
            detail = dependency + ":" + import.name;
            return CodeModLoadError::InvalidImport;
        }
        mod.code_handle->set_imported_function(i, target);
    }
    return CodeModLoadError::Good;
}

CodeModLoadError ModContext::replace_functions(ModHandle& mod, std::string& detail) {
    const auto base_patched = overlays::get_base_patched_funcs();
    for (const N64Vantic::FunctionReplacement& replacement : mod.translator_context->replacements) {
        const std::string location =
            fmt::format("section: 0x{:x} func: 0x{:08x}", replacement.original_section_vrom, replacement.original_vram);
        vantic_func_t target = overlays::get_func_by_section_rom_function_vram(replacement.original_section_vrom,
                                                                               replacement.original_vram);
        if (target == nullptr) {
            detail = location;
            return CodeModLoadError::InvalidFunctionReplacement;
        }
        if ((replacement.flags & 1u) == 0 && base_patched.count(target)) {
            detail = location;
            return CodeModLoadError::ReplacesPatchedFunction;
        }
        void* code = reinterpret_cast<void*>(target);
        if (auto taken = patched_functions.find(code); taken != patched_functions.end()) {
            detail = taken->second.mod_id;
            return CodeModLoadError::ModConflict;
        }
        PatchData saved;
        std::memcpy(saved.replaced_bytes.data(), code, patch_size);
        saved.mod_id = mod.manifest.mod_id;
        const auto with = std::get<vantic_func_t>(mod.code_handle->get_function_handle(replacement.func_index));
        if (!patch_func(code, reinterpret_cast<const void*>(with))) {
            detail = location;
            return CodeModLoadError::InternalError;
        }
        patched_functions.emplace(code, std::move(saved));
    }
    return CodeModLoadError::Good;
}

CodeModLoadError ModContext::bind_callbacks(ModHandle& mod, std::uint64_t mod_index, std::string& detail) {
    const N64Vantic::Context& context = *mod.translator_context;
    for (const N64Vantic::Callback& callback : context.callbacks) {
        const N64Vantic::DependencyEvent& event = context.dependency_events.at(callback.dependency_event_index);
        const std::string& dependency = context.dependencies.at(event.dependency_index);
        std::uint64_t global_index = 0;
        bool found = false;
        if (dependency == ".") {
            found = mod.get_global_event_index(event.event_name, global_index);
        } else if (dependency == "*") {
            global_index = overlays::get_base_event_index(event.event_name);
            found = global_index != 0xFFFFFFFFu;
        } else if (auto loaded = loaded_mod_indices.find(dependency); loaded != loaded_mod_indices.end()) {
            found = opened_mods[loaded->second].get_global_event_index(event.event_name, global_index);
        } else {
            auto declared = mod.manifest.dependencies_by_id.find(dependency);
            if (declared != mod.manifest.dependencies_by_id.end() &&
                mod.manifest.dependencies[declared->second].optional) {
                continue;
            }
            detail = "Failed to find callback dependency while loading code: " + dependency;
            return CodeModLoadError::InternalError;
        }
        if (!found) {
            detail = dependency + ":" + event.event_name;
            return CodeModLoadError::InvalidCallbackEvent;
        }
        register_event_callback(global_index, mod_index,
                                std::get<vantic_func_t>(mod.code_handle->get_function_handle(callback.function_index)));
    }
    return CodeModLoadError::Good;
}

CodeModLoadError ModContext::register_hooks(ModHandle& mod, std::uint64_t mod_index, std::string& detail) {
    for (const N64Vantic::FunctionHook& hook : mod.translator_context->hooks) {
        auto slot = hook_slots.find({hook.original_section_vrom, hook.original_vram, (hook.flags & 1u) != 0});
        if (slot == hook_slots.end()) {
            detail = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        register_hook(slot->second, mod_index,
                      std::get<vantic_func_t>(mod.code_handle->get_function_handle(hook.func_index)));
    }
    return CodeModLoadError::Good;
}

CodeModLoadError ModContext::resolve_code_dependencies(ModHandle& mod, std::uint64_t mod_index, std::string& detail) {
    const N64Vantic::Context& context = *mod.translator_context;
    if (CodeModLoadError error = mod.code_handle->populate_reference_symbols(context, detail);
        error != CodeModLoadError::Good) {
        return error;
    }
    if (CodeModLoadError error = bind_imports(mod, mod_index, detail); error != CodeModLoadError::Good) return error;
    if (CodeModLoadError error = bind_callbacks(mod, mod_index, detail); error != CodeModLoadError::Good) {
        return error;
    }
    if (CodeModLoadError error = register_hooks(mod, mod_index, detail); error != CodeModLoadError::Good) return error;
    for (std::size_t i = 0; i < context.sections.size(); ++i) {
        mod.code_handle->set_local_section_address(i, static_cast<std::int32_t>(mod.load_addresses[i]));
    }
    return replace_functions(mod, detail);
}

}  // namespace vantic::mods
