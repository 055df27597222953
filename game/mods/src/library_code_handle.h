#pragma once
// Mod code built ahead of time into a native library ("<name>.offline.dll" beside "<name>.offline.nvm"): its
// functions and the variables through which it reaches the runtime are found by symbol name.
#include <filesystem>

#include "game/mods/mod_handle.h"
#include "live_code_handle.h"

namespace vantic::mods {

// 1 is the only supported version; all ones means the library names none.
CodeModLoadError validate_api_version(std::uint32_t version, std::string& detail);

// Opens a library and reads its "vantic_api_version" (all ones when it has none).
bool open_library(const std::filesystem::path& path, DynamicLibrary& out);

class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    DynamicLibraryCodeHandle(const std::filesystem::path& path, const N64Vantic::Context& context,
                             const ModCodeHandleInputs& inputs);
    bool good() override { return library.module_handle.is_open() && ready; }
    std::uint32_t get_api_version() override { return library.api_version; }
    void set_imported_function(std::uint64_t import_index, GenericFunction function) override;
    CodeModLoadError populate_reference_symbols(const N64Vantic::Context& context, std::string& detail) override;
    std::uint32_t get_base_event_index() override { return *base_event_index; }
    void set_local_section_address(std::uint64_t section_index, std::int32_t address) override;
    GenericFunction get_function_handle(std::uint64_t function_index) override;

private:
    bool ready = false;
    DynamicLibrary library;
    std::vector<vantic_func_t> function_table;
    vantic_func_t* imported_funcs = nullptr;
    vantic_func_t* reference_symbol_funcs = nullptr;
    std::uint32_t* base_event_index = nullptr;
    std::int32_t* section_addresses = nullptr;
    // Array lengths, checked against the symbol file so the writes below stay inside the library's arrays.
    std::size_t num_imports = 0;
    std::size_t num_reference_calls = 0;
    std::size_t num_sections = 0;

    bool bind(const N64Vantic::Context& context, const ModCodeHandleInputs& inputs);
};

}  // namespace vantic::mods
