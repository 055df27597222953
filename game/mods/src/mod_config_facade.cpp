#include "game/mods/mod_config_facade.h"

#include "game/mods/mod_facade.h"

namespace vantic::mods {
namespace {

ModConfigBackend& config_backend() {
    static ModConfigBackend instance;
    return instance;
}

}  // namespace

void set_mod_config_backend(ModConfigBackend backend) { config_backend() = std::move(backend); }

ModConfigBackend make_mod_config_backend(ModFacade& facade) {
    ModConfigBackend backend;
    backend.get_mod_config_schema = [&facade](const std::string& id) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_config_schema(id); });
    };
    backend.get_mod_config_value = [&facade](const std::string& id, const std::string& option) {
        return facade.with_context([&](ModContext& context) { return context.get_mod_config_value(id, option); });
    };
    backend.set_mod_config_value = [&facade](const std::string& id, const std::string& option,
                                             const config::ConfigValue& value) {
        facade.with_context([&](ModContext& context) { context.set_mod_config_value(id, option, value); });
    };
    return backend;
}

config::ConfigSchema get_mod_config_schema(const std::string& mod_id) {
    if (config_backend().get_mod_config_schema) return config_backend().get_mod_config_schema(mod_id);
    return {};
}

config::ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    if (config_backend().get_mod_config_value) return config_backend().get_mod_config_value(mod_id, option_id);
    return {};
}

void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const config::ConfigValue& value) {
    if (config_backend().set_mod_config_value) config_backend().set_mod_config_value(mod_id, option_id, value);
}

}  // namespace vantic::mods
