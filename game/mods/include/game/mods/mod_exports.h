#pragma once
// Registers the runtime functions mod code reads its options, version, paths and dependencies through; they
// reach the mod context through `facade`, which must outlive every game thread.
#include <filesystem>
#include <string>

#include "game/mods/mod_facade.h"

namespace vantic::mods {

// The save file services the save exports use (the runtime's by default).
struct SaveFileService {
    void (*change)(const std::string& subfolder, const std::string& name);
    std::filesystem::path (*path)();
};
SaveFileService runtime_save_files();

void register_config_exports(ModFacade& facade, SaveFileService saves = runtime_save_files());

// Reached through a shim in place of an import from an optional dependency that is not loaded: names the mod,
// the function and the dependency, then ends the process. The high 32 bits of `import_and_mod` are the import's
// index, the low 32 bits the mod's.
[[noreturn]] void unmet_dependency_handler(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t import_and_mod);

}  // namespace vantic::mods
