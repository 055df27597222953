// A recording stand-in for the runtime's mod functions: three mods of the game, Alpha (enabled, two authors),
// Beta (disabled) and Gamma (required by Alpha), with option schemas and stored values a test may fill.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/runtime/mods.h"
#include "game/mods/mod_config_facade.h"

namespace vanticui::test {

// The backends hold lambdas that capture this object, so it must stay at the same address and
// outlive their use. Tests fill schemas, values or broken, call install(), then read calls to see
// what the code asked for and in which order.
struct FakeMods {
    std::vector<std::string> calls;
    std::map<std::string, bool> enabled{{"alpha", true}, {"beta", false}, {"gamma", false}};
    std::map<std::string, vantic::config::ConfigSchema> schemas;
    // Keyed by mod id and then option id, so two mods may use the same option name.
    std::map<std::pair<std::string, std::string>, vantic::config::ConfigValue> values;
    std::vector<vantic::mods::ModDetails> listed{mod("alpha", "Alpha", {"A", "B"}), mod("beta", "Beta", {}),
                                                 mod("gamma", "Gamma", {"C"})};
    std::vector<vantic::mods::BrokenMod> broken;

    static vantic::mods::ModDetails mod(const char* id, const char* name, std::vector<std::string> authors) {
        vantic::mods::ModDetails d;
        d.mod_id = id;
        d.display_name = name;
        d.short_description = std::string("Short ") + name;
        // The description carries markup while the short one is plain, so a test can tell which
        // was shown and how it was treated.
        d.description = std::string("About <b>") + name + "</b>";
        d.version = vantic::Version{1, 2, 3, {}};
        d.authors = std::move(authors);
        return d;
    }
    vantic::mods::ModsBackend backend() {
        vantic::mods::ModsBackend b;
        b.scan_mods = [this] { calls.push_back("scan"); };
        b.get_all_mod_details = [this](const std::string& game) {
            calls.push_back("details " + game);
            return listed;
        };
        b.get_broken_mods = [this] { return broken; };
        // Indexing the map adds an unknown id as disabled, so asking about a mod that is not
        // listed gives false.
        b.is_mod_enabled = [this](const std::string& id) { return enabled[id]; };
        // Gamma follows alpha and ignores its own flag: at the start it is auto-enabled although
        // its entry says false, and turning alpha off ends that.
        b.is_mod_auto_enabled = [this](const std::string& id) { return id == "gamma" && enabled["alpha"]; };
        b.enable_mod = [this](const std::string& id, bool on) {
            calls.push_back("enable " + id + (on ? " on" : " off"));
            enabled[id] = on;
        };
        // Only the request is recorded; listed keeps its order, so a later details call returns
        // the mods as before.
        b.set_mod_index = [this](const std::string& game, const std::string& id, uint64_t index) {
            calls.push_back("index " + game + " " + id + " " + std::to_string(index));
        };
        b.get_mod_thumbnail = [this](const std::string& id) {
            calls.push_back("thumbnail " + id);
            // An empty result stands for a mod without a thumbnail.
            return std::vector<char>{};
        };
        return b;
    }
    // Stored values are recorded as "set <mod> <option> <value>", numbers with std::to_string.
    vantic::mods::ModConfigBackend config_backend() {
        vantic::mods::ModConfigBackend b;
        b.get_mod_config_schema = [this](const std::string& id) { return schemas[id]; };
        b.get_mod_config_value = [this](const std::string& id, const std::string& option) {
            auto it = values.find({id, option});
            // An option with no stored value yields a default-constructed value, so callers can be
            // tested on settings that were not saved yet.
            return it == values.end() ? vantic::config::ConfigValue{} : it->second;
        };
        b.set_mod_config_value = [this](const std::string& id, const std::string& option,
                                        const vantic::config::ConfigValue& v) {
            // The first letter records the type held: 2 as uint32_t becomes "u2", 0.5 as double
            // becomes "d0.500000" because to_string prints six decimals. Any other type leaves the
            // text empty and the record ends in a space.
            std::string text;
            if (const auto* u = std::get_if<uint32_t>(&v)) text = "u" + std::to_string(*u);
            if (const auto* d = std::get_if<double>(&v)) text = "d" + std::to_string(*d);
            if (const auto* s = std::get_if<std::string>(&v)) text = "s" + *s;
            calls.push_back("set " + id + " " + option + " " + text);
            // Storing after recording lets the next read return what was written.
            values[{id, option}] = v;
        };
        return b;
    }
    // Replaces both backends for the whole program, not just for the calling test.
    void install() {
        vantic::mods::set_mods_backend(backend());
        vantic::mods::set_mod_config_backend(config_backend());
    }
};

// Schema entries, added in order with their id looked up.
inline void add_option(vantic::config::ConfigSchema& schema, vantic::config::ConfigOption option) {
    // The size before the push is the index the new option will get, so this line must come first:
    // the first option maps to 0. A repeated id would keep both entries but point the lookup at
    // the later one.
    schema.options_by_id[option.id] = schema.options.size();
    schema.options.push_back(std::move(option));
}
inline vantic::config::ConfigOption number_option(const char* id, double min, double max, double step, bool percent) {
    return {id,
            std::string("Name ") + id,
            std::string("About ") + id,
            false,
            vantic::config::ConfigOptionType::Number,
            vantic::config::ConfigOptionNumber{min, max, step, 0, percent, min}};
}
inline vantic::config::ConfigOption enum_option(const char* id, std::vector<const char*> choices) {
    vantic::config::ConfigOptionEnum e;
    // Choices are numbered by position from 0, so {"Low", "High"} becomes 0 for Low and 1 for
    // High.
    for (size_t i = 0; i < choices.size(); ++i) e.options.emplace_back(static_cast<uint32_t>(i), choices[i]);
    return {id, std::string("Name ") + id, std::string("About ") + id, false, vantic::config::ConfigOptionType::Enum,
            e};
}
inline vantic::config::ConfigOption text_option(const char* id) {
    return {id,
            std::string("Name ") + id,
            std::string("About ") + id,
            false,
            vantic::config::ConfigOptionType::String,
            vantic::config::ConfigOptionString{""}};
}
inline vantic::config::ConfigOption bool_option(const char* id) {
    return {id,
            std::string("Name ") + id,
            std::string("About ") + id,
            false,
            vantic::config::ConfigOptionType::Bool,
            vantic::config::ConfigOptionBool{false}};
}

}  // namespace vanticui::test
