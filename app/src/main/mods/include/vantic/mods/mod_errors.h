#pragma once
// Failures while a mod is opened and its manifest read, with the texts shown to the player.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vantic::mods {

enum class ModOpenError : std::int32_t {
#define QVC_MOD_OPEN_ERROR(name, text) name,
#include "vantic/mods/mod_open_errors.inc"
#undef QVC_MOD_OPEN_ERROR
};

struct ModOpenErrorDetails {
    std::filesystem::path mod_path;
    ModOpenError error = ModOpenError::Good;
    std::string detail;
};

// Values outside the table give "Unknown mod opening error: " and the value as a signed number.
std::string error_to_string(ModOpenError error);

}  // namespace vantic::mods
