#pragma once
// One opened mod: its manifest, options, content and games, and the state of its code once mods are loaded (the
// code handle, the translator context read from its symbol file, exports, events and native libraries). The
// code side is declared here and filled by the mod loader.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/platform/dynlib.h"
#include "console/runtime/mods.h"
#include "game/mods/config.h"
#include "game/mods/mod_errors.h"
#include "game/mods/mod_manifest.h"
#include "translator/context/context.h"
#include "vantic_abi.h"

namespace vantic::mods {

class ModContext;
using ModContentTypeId = std::uint64_t;

// A host function mod code can call: so far only translated functions.
using GenericFunction = std::variant<vantic_func_t>;

// The code of one mod, from an offline native library or by live translation.
class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
    virtual bool good() = 0;
    virtual std::uint32_t get_api_version() = 0;
    virtual void set_imported_function(std::uint64_t import_index, GenericFunction function) = 0;
    virtual CodeModLoadError populate_reference_symbols(const N64Vantic::Context& context, std::string& detail) = 0;
    virtual std::uint32_t get_base_event_index() = 0;
    virtual void set_local_section_address(std::uint64_t section_index, std::int32_t address) = 0;
    virtual GenericFunction get_function_handle(std::uint64_t function_index) = 0;
};

// A native library a mod ships; a library that failed to load keeps a closed module.
struct DynamicLibrary {
    platform::DynamicLibrary module_handle;
    std::uint32_t api_version = 0xFFFFFFFF;  // "vantic_api_version" of the library; all ones when it has none
};

struct ModHandle {
    ModManifest manifest;
    config::Config config;
    std::unique_ptr<ModCodeHandle> code_handle;
    std::unique_ptr<N64Vantic::Context> translator_context;
    std::vector<std::uint32_t> load_addresses;
    std::vector<ModContentTypeId> content_type_ids;
    std::vector<char> thumbnail;
    std::map<std::string, std::uint64_t> export_indices;
    std::map<std::string, vantic_func_t> native_exports;
    std::map<std::string, std::uint64_t> event_indices;
    std::vector<std::unique_ptr<DynamicLibrary>> native_libraries;
    std::vector<std::uint64_t> mod_game_indices;
    bool runtime_toggleable = true;

    // Toggleable unless one of its content types may not change while mods are loaded.
    ModHandle(const ModContext& context, ModManifest&& manifest, config::Config&& config,
              std::vector<std::uint64_t>&& mod_game_indices, std::vector<ModContentTypeId>&& content_type_ids,
              std::vector<char>&& thumbnail);
    ModHandle(ModHandle&&) noexcept = default;
    ModHandle& operator=(ModHandle&&) noexcept = default;
    // Libraries are freed last to first, after the code that may point into them.
    ~ModHandle();

    std::uint64_t num_exports() const { return translator_context->exported_funcs.size(); }
    std::uint64_t num_events() const { return translator_context->event_symbols.size(); }
    // First name wins in both tables.
    void populate_exports();
    void populate_events();
    // Translated exports are found before native ones.
    bool get_export_function(const std::string& name, GenericFunction& out) const;
    bool get_global_event_index(const std::string& name, std::uint64_t& out) const;
    // Opens "<name>.dll" beside the mod and adds its listed exports to `native_exports`.
    CodeModLoadError load_native_library(const NativeLibraryManifest& native, std::string& detail);
    ModDetails get_details() const;
    bool is_for_game(std::uint64_t game_index) const;
};

}  // namespace vantic::mods
