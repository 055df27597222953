#pragma once
// Checks (and, given a configuration, builds) the option schema of a manifest ("config_schema") option by option.
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "game/mods/config.h"
#include "game/mods/mod_errors.h"

namespace vantic::mods {

// With a configuration every checked option is added to it, in order.
ModOpenError check_config_schema(const nlohmann::json& schema, std::string& detail, config::Config* config);

}  // namespace vantic::mods
