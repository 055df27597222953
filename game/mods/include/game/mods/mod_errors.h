#pragma once
// Failures while a mod is opened and its manifest read, while the enabled mods are loaded, and of one mod's
// code, with the texts shown to the player.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vantic::mods {

enum class ModOpenError : std::int32_t {
#define QVC_MOD_OPEN_ERROR(name, text) name,
#include "game/mods/mod_open_errors.inc"
#undef QVC_MOD_OPEN_ERROR
};

enum class ModLoadError : std::int32_t {
#define QVC_MOD_LOAD_ERROR(name, text) name,
#include "game/mods/mod_load_errors.inc"
#undef QVC_MOD_LOAD_ERROR
};

enum class CodeModLoadError : std::int32_t {
#define QVC_CODE_MOD_LOAD_ERROR(name, text) name,
#include "game/mods/code_mod_load_errors.inc"
#undef QVC_CODE_MOD_LOAD_ERROR
};

struct ModOpenErrorDetails {
    std::filesystem::path mod_path;
    ModOpenError error = ModOpenError::Good;
    std::string detail;
};

struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string detail;
};

// Values outside the table give "Unknown mod opening error: " and the value as a signed number.
std::string error_to_string(ModOpenError error);
// Values outside the table give "Unknown mod loading error " and the value as a signed number.
std::string error_to_string(ModLoadError error);
// Values outside the table (no caller passes one) give "Unknown code mod loading error " and the value.
std::string error_to_string(CodeModLoadError error);

}  // namespace vantic::mods
