#pragma once
// Checks the option schema of a manifest ("config_schema") option by option.
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "vantic/mods/mod_errors.h"

namespace vantic::mods {

ModOpenError check_config_schema(const nlohmann::json& schema, std::string& detail);

}  // namespace vantic::mods
