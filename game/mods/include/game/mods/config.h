#pragma once
// A mod's options: the schema from its manifest, the applied and temporary values, change callbacks, update
// reports for the screens, and the JSON file the values live in.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vantic::config {

using json = nlohmann::json;

// Alternative index equals the number of the option type whose values it holds.
using ConfigValue = std::variant<std::monostate, std::uint32_t, double, std::string, bool>;

enum class ConfigOptionType : std::uint32_t { None = 0, Enum = 1, Number = 2, String = 3, Bool = 4 };

struct ConfigOptionEnumOption {
    std::uint32_t value = 0;
    std::string key;   // written to the file and matched when reading it
    std::string name;  // shown in the menu

    ConfigOptionEnumOption() = default;
    ConfigOptionEnumOption(std::uint32_t value, std::string text) : value(value), key(text), name(std::move(text)) {}
};

struct ConfigOptionEnum {
    std::vector<ConfigOptionEnumOption> options;
    std::uint32_t default_value = 0;

    // First choice whose key equals `text` ignoring ASCII case, or options.end().
    std::vector<ConfigOptionEnumOption>::const_iterator find_option_from_string(const std::string& text) const;
    std::vector<ConfigOptionEnumOption>::const_iterator find_option_from_value(std::uint32_t value) const;
    bool can_add_option(const std::string& key, std::uint32_t value) const;
};

struct ConfigOptionNumber {
    double min = 0;
    double max = 0;
    double step = 0;
    std::int32_t precision = 0;  // 0: written to the file as an integer
    bool percent = false;
    double default_value = 0;
};

struct ConfigOptionString {
    std::string default_value;
};

struct ConfigOptionBool {
    bool default_value = false;
};

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    bool hidden = false;
    ConfigOptionType type = ConfigOptionType::None;
    std::variant<ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString, ConfigOptionBool> details;
};

// Rules that switch options on (disabled, or hidden) while their source option holds one of a list of values.
struct ConfigOptionDependency {
    std::unordered_map<std::uint64_t, std::unordered_set<std::uint64_t>> dependants;  // source -> dependents
    std::unordered_map<std::uint64_t, std::vector<ConfigValue>> dependency_values;    // one list per dependent

    // A second rule for the same dependent replaces its list; the first source keeps listing it.
    void add_option_dependency(std::uint64_t dependent, std::uint64_t source, std::vector<ConfigValue>& values);
    // Per dependent of `source`: whether `value` is one of the dependent's listed values.
    std::unordered_map<std::uint64_t, bool> check_option_dependencies(std::uint64_t source,
                                                                      const ConfigValue& value) const;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;
    std::unordered_map<std::string, std::size_t> options_by_id;
    ConfigOptionDependency disable_dependencies;
    ConfigOptionDependency hidden_dependencies;
};

using ConfigStorage = std::unordered_map<std::string, ConfigValue>;

enum class OptionChangeContext { Load = 0, Temporary = 1, Permanent = 2 };

enum class ConfigOptionUpdateType {
    Disabled = 0,
    Hidden = 1,
    EnumDetails = 2,
    EnumDisabled = 3,
    Value = 4,
    Description = 5
};

struct ConfigOptionUpdateContext {
    std::uint64_t option_index = 0;
    std::vector<ConfigOptionUpdateType> updates;
};

using OptionChangeCallback = std::function<void(ConfigValue new_value, ConfigValue old_value, OptionChangeContext)>;

// True when `value` holds the alternative of `type` (no value never matches a typed option).
bool value_matches_type(const ConfigValue& value, ConfigOptionType type);

// "true", "on" and "yes" in any ASCII case.
bool check_config_option_bool_string(const std::string& text);

class Config {
public:
    // A mod configuration: stored in "mod_config" inside an envelope, never written with defaults on load.
    Config();
    // A named configuration stored directly in the data folder.
    Config(std::string name, std::string id, bool requires_confirmation);

    void set_id(const std::string& id);
    void set_mod_version(const std::string& text) { mod_version = text; }
    const std::string& get_id() const { return id; }
    const std::string& get_file_name() const { return file_name; }
    bool is_loaded() const { return loaded; }
    bool get_is_mod_config() const { return is_mod_config; }

    const ConfigSchema& get_config_schema() const { return schema; }
    const ConfigStorage& get_config_storage() const { return storage; }
    json& get_config_storage_root(json* document) const;

    void add_option(const ConfigOption& option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         const std::vector<ConfigOptionEnumOption>& options, std::uint32_t default_value,
                         bool hidden = false);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description, double min,
                           double max, double step, int precision, bool percent, double default_value,
                           bool hidden = false);
    void add_percent_number_option(const std::string& id, const std::string& name, const std::string& description,
                                   double default_value, bool hidden = false);
    void add_string_option(const std::string& id, const std::string& name, const std::string& description,
                           const std::string& default_value, bool hidden = false);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden = false);

    // Throw std::out_of_range for an index past the end or an unknown id.
    const ConfigOption& get_option(std::uint64_t index) const;
    const ConfigOption& get_option(const std::string& id) const;
    bool has_option(const std::string& id) const { return schema.options_by_id.count(id) != 0; }
    ConfigValue get_option_default_value(const std::string& id) const;
    ConfigValue get_option_value(const std::string& id) const;
    ConfigValue get_temp_option_value(const std::string& id) const;
    ConfigValue get_option_value_from_storage(const std::string& id, const ConfigStorage& from) const;
    bool is_dirty() const { return !modified_options.empty(); }
    std::string get_enum_option_details(std::uint64_t index) const;
    const std::vector<ConfigOptionUpdateContext>& get_option_updates() const { return option_updates; }

    void set_option_value(const std::string& id, ConfigValue value);
    void apply_option_value(const ConfigOption& option);
    void apply_option_value(const std::string& id);
    void revert_temp_config();
    void determine_changed_option(const std::string& id);
    void update_option_value(const std::string& id, ConfigValue value);
    void update_option_description(const std::string& id, const std::string& text);
    void update_option_enum_details(const std::string& id, const std::string& text);
    void add_option_change_callback(const std::string& id, OptionChangeCallback callback);
    void try_call_option_change_callback(const std::string& id, const ConfigValue& new_value,
                                         const ConfigValue& old_value, OptionChangeContext context);
    void report_config_option_update(std::uint64_t index, ConfigOptionUpdateType type);

    // Both ids must name options of the schema.
    void add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                       std::vector<ConfigValue>& values);
    void add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                      std::vector<ConfigValue>& values);
    // Updates the direct dependents of `source` from its current value; dependents are not derived further.
    void derive_option_dependencies(std::uint64_t source);
    void derive_all_config_option_dependencies();
    void update_option_disabled(std::uint64_t index, bool disabled);
    void update_option_disabled(const std::string& id, bool disabled);
    // An option whose own `hidden` is set stays hidden and is never reported.
    void update_option_hidden(std::uint64_t index, bool hidden);
    void update_option_hidden(const std::string& id, bool hidden);
    bool is_config_option_disabled(std::uint64_t index) const { return disabled_options.count(index) != 0; }
    bool is_config_option_hidden(std::uint64_t index) const;
    // Reports EnumDisabled every time, also when nothing changed.
    void update_enum_option_disabled(const std::string& id, std::uint32_t value, bool disabled);
    bool get_enum_option_disabled(std::uint64_t index, std::uint32_t value) const;

    void set_load_callback(std::function<void()> callback) { load_callback = std::move(callback); }
    void set_save_callback(std::function<void()> callback) { save_callback = std::move(callback); }
    void set_json_reader(const std::string& id, std::function<ConfigValue(const json&)> reader);
    void set_json_writer(const std::string& id, std::function<json(const ConfigValue&)> writer);

    // The values as JSON: `get_storage_json` is the storage object (null without options); `get_json_config`
    // the whole file document. A stored value of another alternative than its option's type is left out.
    json get_storage_json() const;
    json get_json_config() const;
    ConfigValue parse_config_option_json_value(const json& value, const ConfigOption& option) const;

    // Reads the file, else its ".bak", else keeps the defaults. A root or "storage" member that is neither
    // object nor null reads as unreadable. False when `validator` refuses the document (nothing changes).
    bool load_config(const std::function<bool(json&)>& validator);
    // Takes every option's value from a file document (members missing or of the wrong type read as defaults)
    // and marks the configuration loaded. False, with nothing changed, when the storage root is neither object
    // nor null.
    bool take_values_from(json& document);
    bool save_config();
    bool save_config_json(const json& document) const;
    std::filesystem::path get_path() const;

private:
    std::string name;
    std::string id;
    bool requires_confirmation = false;
    std::unordered_set<std::uint64_t> modified_options;
    bool loaded = false;
    bool is_mod_config = false;
    std::string file_name;
    std::string mod_version;
    ConfigSchema schema;
    ConfigStorage storage;
    ConfigStorage temp_storage;
    std::unordered_map<std::uint64_t, OptionChangeCallback> option_change_callbacks;
    std::function<void()> load_callback;
    std::function<void()> save_callback;
    std::vector<ConfigOptionUpdateContext> option_updates;
    std::unordered_map<std::uint64_t, std::string> enum_option_details;
    std::unordered_set<std::uint64_t> disabled_options;
    std::unordered_set<std::uint64_t> hidden_options;
    std::unordered_map<std::uint64_t, std::unordered_set<std::uint32_t>> disabled_enum_values;
    std::unordered_map<std::string, std::function<ConfigValue(const json&)>> json_readers;
    std::unordered_map<std::string, std::function<json(const ConfigValue&)>> json_writers;

    ConfigValue default_of(const ConfigOption& option) const;
    ConfigValue value_in(const std::string& id, const ConfigStorage& from) const;
    std::optional<json> read_document(const std::filesystem::path& path) const;
};

// Writes `document` as JSON indented by four spaces, through a ".temp" name and an atomic rename; an existing
// file is first kept as the ".bak" copy (also replaced atomically). Returns false on any failure.
bool write_json_with_backup(const std::filesystem::path& path, const json& document);

// The text form of every file this module writes: four-space indentation, members in key order, UTF-8 kept.
std::string dump_json(const json& document);

}  // namespace vantic::config
