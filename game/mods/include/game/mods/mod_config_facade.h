#pragma once
// The mods screens' view of a mod's options, behind the process's mod lock like the runtime's mod functions.
// Without a backend every mod has no options and changes are dropped.
#include <functional>
#include <string>

#include "game/mods/config.h"

namespace vantic::mods {

class ModFacade;

struct ModConfigBackend {
    std::function<config::ConfigSchema(const std::string& mod_id)> get_mod_config_schema;
    std::function<config::ConfigValue(const std::string& mod_id, const std::string& option_id)> get_mod_config_value;
    std::function<void(const std::string& mod_id, const std::string& option_id, const config::ConfigValue& value)>
        set_mod_config_value;
};

void set_mod_config_backend(ModConfigBackend backend);
// Served by `facade`, which must outlive every call.
ModConfigBackend make_mod_config_backend(ModFacade& facade);

// A copy taken under the lock, so it may be read after the lock is released.
config::ConfigSchema get_mod_config_schema(const std::string& mod_id);
config::ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id);
void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const config::ConfigValue& value);

}  // namespace vantic::mods
