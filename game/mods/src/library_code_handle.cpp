/*
 * Ties mod code that was compiled into a native library to the running game. Construction opens
 * the library, resolves the mod's functions and the library's exported variables by symbol name,
 * compares array lengths with the symbol file's context, and only then writes the runtime's
 * pointers into those variables. Imports, game function calls and section addresses are filled in
 * afterwards, straight into the library's own arrays. The order of game calls comes from one walk
 * over the relocations, used both for the length check and for the filling, so the two agree.
 * Native libraries named by a manifest share the opening step, and their exports are collected by
 * name.
 */
#include "library_code_handle.h"

#include <fmt/format.h>

#include <cstring>

#include "console/runtime/overlays.h"

namespace vantic::mods {
namespace {

// Calls of game functions in symbol-file order: the n-th fills entry n of "reference_symbol_funcs".
std::vector<const N64Vantic::Reloc*> reference_calls(const N64Vantic::Context& context) {
    // The pointers refer into `context`, so they hold only while its relocation lists stay
    // unchanged.
    std::vector<const N64Vantic::Reloc*> calls;
    for (const N64Vantic::Section& section : context.sections) {
        for (const N64Vantic::Reloc& reloc : section.relocs) {
            // Only calls that land in a game section take a number. Counting an event or import
            // call would shift all later entries: for a game call, an import call and another game
            // call, the two game calls must be entries 0 and 1.
            if (reloc.type == N64Vantic::reloc_mips_26 && reloc.reference_symbol &&
                reloc.target_section != N64Vantic::event_section_index &&
                reloc.target_section != N64Vantic::import_section_index) {
                calls.push_back(&reloc);
            }
        }
    }
    return calls;
}

// Copies bytes because a symbol lookup yields an untyped address. `T` must therefore have exactly
// the size of the variable behind it.
template <typename T>
void store(void* variable, T value) {
    std::memcpy(variable, &value, sizeof(T));
}

// False when the library states an array length that is not `expected`; a library without the length is trusted.
bool length_matches(const DynamicLibrary& library, const char* name, std::size_t expected) {
    const void* length = library.module_handle.symbol(name);
    if (length == nullptr) return true;
    std::uint32_t value;
    std::memcpy(&value, length, sizeof(value));
    return value == expected;
}

}  // namespace

// `detail` is written only for an unsupported version, such as "2" for version 2. In the other
// cases it stays as the caller left it, which load_native_library relies on to build its message.
CodeModLoadError validate_api_version(std::uint32_t version, std::string& detail) {
    if (version == 1) return CodeModLoadError::Good;
    if (version == 0xFFFFFFFFu) return CodeModLoadError::NoSpecifiedApiVersion;
    detail = std::to_string(version);
    return CodeModLoadError::UnsupportedApiVersion;
}

bool open_library(const std::filesystem::path& path, DynamicLibrary& out) {
    // An absolute path names one file, whereas a bare file name could be looked up along the
    // system's library search path.
    if (!out.module_handle.open(std::filesystem::absolute(path))) return false;
    // A library without this symbol still opens, and `api_version` keeps its earlier value.
    // Whether that is acceptable is for validate_api_version to decide.
    if (const void* version = out.module_handle.symbol("vantic_api_version")) {
        std::memcpy(&out.api_version, version, sizeof(out.api_version));
    }
    return true;
}

// Callers must check good() first: after a failed open or bind, `base_event_index` may still be
// null, and get_base_event_index reads through it.
DynamicLibraryCodeHandle::DynamicLibraryCodeHandle(const std::filesystem::path& path, const N64Vantic::Context& context,
                                                   const ModCodeHandleInputs& inputs) {
    // Set in the body because `library` is declared after `ready` and would not be constructed yet
    // in an initializer for `ready`.
    ready = open_library(path, library) && bind(context, inputs);
}

bool DynamicLibraryCodeHandle::bind(const N64Vantic::Context& context, const ModCodeHandleInputs& inputs) {
    const platform::DynamicLibrary& module = library.module_handle;
    // Kept in the order of `context.functions`, so a function's index in the context is also its
    // index here.
    function_table.resize(context.functions.size());
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        const std::string& name = context.functions[i].name;
        // A function without a name is exported under its index: an unnamed function 12 is looked
        // up as "mod_func_12".
        const std::string symbol = name.empty() ? "mod_func_" + std::to_string(i) : name;
        function_table[i] = reinterpret_cast<vantic_func_t>(module.symbol(symbol.c_str()));
        // One missing function rejects the whole library, so a finished table holds no null
        // entries.
        if (function_table[i] == nullptr) return false;
    }
    imported_funcs = static_cast<vantic_func_t*>(module.symbol("imported_funcs"));
    reference_symbol_funcs = static_cast<vantic_func_t*>(module.symbol("reference_symbol_funcs"));
    base_event_index = static_cast<std::uint32_t*>(module.symbol("base_event_index"));
    section_addresses = static_cast<std::int32_t*>(module.symbol("section_addresses"));
    // Runs in parallel with `pointers` below: entry i of one belongs to entry i of the other, so
    // additions and reorderings must be made in both.
    const char* const pointer_names[] = {"vantic_trigger_event",       "get_function", "cop0_status_write",
                                         "cop0_status_read",           "switch_error", "do_break",
                                         "reference_section_addresses"};
    const void* const pointers[] = {reinterpret_cast<const void*>(inputs.vantic_trigger_event),
                                    reinterpret_cast<const void*>(inputs.get_function),
                                    reinterpret_cast<const void*>(inputs.cop0_status_write),
                                    reinterpret_cast<const void*>(inputs.cop0_status_read),
                                    reinterpret_cast<const void*>(inputs.switch_error),
                                    reinterpret_cast<const void*>(inputs.do_break),
                                    inputs.reference_section_addresses};
    void* variables[std::size(pointer_names)];
    // Lookups are finished before the first write, so a library lacking one of these variables is
    // rejected with its variables untouched.
    for (std::size_t i = 0; i < std::size(pointer_names); ++i) {
        variables[i] = module.symbol(pointer_names[i]);
        if (variables[i] == nullptr) return false;
    }
    if (!imported_funcs || !reference_symbol_funcs || !base_event_index || !section_addresses) return false;
    // The counts stay zero until the array pointers are known to be non-null. The setters compare
    // against them, so after an earlier failure they write nothing.
    num_imports = context.import_symbols.size();
    num_reference_calls = reference_calls(context).size();
    num_sections = context.sections.size();
    if (!length_matches(library, "imported_funcs_count", num_imports) ||
        !length_matches(library, "reference_symbol_funcs_count", num_reference_calls) ||
        !length_matches(library, "section_addresses_count", num_sections)) {
        return false;
    }
    // Reached only once the checks have passed. The function pointers are stored as `const void*`,
    // which relies on code and data pointers having the same size.
    store(base_event_index, inputs.base_event_index);
    for (std::size_t i = 0; i < std::size(pointer_names); ++i) store(variables[i], pointers[i]);
    return true;
}

// An index past the imports is ignored. For one in range, std::get throws if `function` holds
// another kind of function.
void DynamicLibraryCodeHandle::set_imported_function(std::uint64_t import_index, GenericFunction function) {
    if (import_index < num_imports) imported_funcs[import_index] = std::get<vantic_func_t>(function);
}

CodeModLoadError DynamicLibraryCodeHandle::populate_reference_symbols(const N64Vantic::Context& context,
                                                                      std::string& detail) {
    // Must be given the same context as the constructor, since entry n is matched to the n-th call
    // by position alone.
    const std::vector<const N64Vantic::Reloc*> calls = reference_calls(context);
    for (std::size_t n = 0; n < calls.size() && n < num_reference_calls; ++n) {
        vantic_func_t func = overlays::get_func_by_section_index_function_offset(calls[n]->target_section,
                                                                                 calls[n]->target_section_offset);
        // Entries before the failing one have already been written. The message gives both numbers
        // in hexadecimal: section 26 at offset 288 reads "section: 1a func offset: 0x120".
        if (func == nullptr) {
            detail = fmt::format("section: {:x} func offset: 0x{:x}", calls[n]->target_section,
                                 calls[n]->target_section_offset);
            return CodeModLoadError::InvalidReferenceSymbol;
        }
        reference_symbol_funcs[n] = func;
    }
    return CodeModLoadError::Good;
}

// Writes into the library's own array, where its code finds the address; an index out of range is
// ignored.
void DynamicLibraryCodeHandle::set_local_section_address(std::uint64_t section_index, std::int32_t address) {
    if (section_index < num_sections) section_addresses[section_index] = address;
}

CodeModLoadError ModHandle::load_native_library(const NativeLibraryManifest& native, std::string& detail) {
    const std::string file_name = native.name + ".dll";
    // The library is expected beside the mod's root path, not inside it.
    const std::filesystem::path path = manifest.mod_root_path.parent_path() / file_name;
    // The entry joins the list before it is opened and stays there on failure. Being a separate
    // heap object, it keeps its address when the list grows, and it has to outlive the function
    // pointers taken from it below.
    DynamicLibrary& library = *native_libraries.emplace_back(std::make_unique<DynamicLibrary>());
    if (!open_library(path, library)) {
        detail = file_name;
        return CodeModLoadError::FailedToLoadModLibrary;
    }
    std::string version_detail;
    if (CodeModLoadError error = validate_api_version(library.api_version, version_detail);
        error != CodeModLoadError::Good) {
        // For a library "foo", an unsupported version 3 gives "foo.dll:3", while a library that
        // states no version gives just "foo.dll".
        detail = version_detail.empty() ? file_name : file_name + ":" + version_detail;
        return error;
    }
    for (const std::string& name : native.export_names) {
        // `native_exports` is shared by the libraries loaded into this handle, so a name clashes
        // even when another library supplied it. Names added before a failure remain.
        if (native_exports.count(name)) {
            detail = name;
            return CodeModLoadError::DuplicateExport;
        }
        auto function = reinterpret_cast<vantic_func_t>(library.module_handle.symbol(name.c_str()));
        if (function == nullptr) {
            detail = native.name + ":" + name;
            return CodeModLoadError::FailedToFindNativeExport;
        }
        native_exports.emplace(name, function);
    }
    return CodeModLoadError::Good;
}

// at() throws on an index outside the table.
GenericFunction DynamicLibraryCodeHandle::get_function_handle(std::uint64_t function_index) {
    return function_table.at(function_index);
}

}  // namespace vantic::mods
