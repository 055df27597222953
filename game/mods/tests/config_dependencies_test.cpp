/*
 * Tests options that are disabled or hidden by the value of another option: the derived state, the
 * updates queued for it, the rule table, loading, and rules read from a manifest. make_config
 * supplies the options for the tests that need a ready schema, while members and updates_of turn a
 * Config's state into lists that can be compared. The step table runs on one Config, so its rows
 * depend on those before them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config_root.h"
#include "game/mods/config.h"
#include "game/mods/mod_manifest.h"

namespace {

using vantic::config::Config;
using vantic::config::ConfigOptionUpdateType;
using vantic::config::ConfigValue;
using vantic::mods::ModOpenError;
using U = ConfigOptionUpdateType;

// Options 0 "a" (enum off/on/max), 1 "b" (number), 2 "c" (bool), 3 "h" (bool, hidden by its own field),
// 4 "s" (string).
Config make_config() {
    Config config;
    config.add_enum_option("a", "A", "", {{0, "off"}, {1, "on"}, {2, "max"}}, 0);
    config.add_number_option("b", "B", "", 0, 10, 1, 0, false, 3);
    config.add_bool_option("c", "C", "", false);
    config.add_bool_option("h", "H", "", false, true);
    config.add_string_option("s", "S", "", "x");
    return config;
}

// The updates queued for one option, in order.
std::vector<U> updates_of(const Config& config, std::uint64_t index) {
    for (const auto& context : config.get_option_updates()) {
        if (context.option_index == index) return context.updates;
    }
    // No entry means that nothing has been queued for the option.
    return {};
}

// One row of the step table: act changes the shared Config, and the other fields are the full
// state expected afterwards, not the difference.
struct Step {
    const char* what;
    std::function<void(Config&)> act;
    std::vector<std::uint64_t> disabled;  // sorted
    std::vector<std::uint64_t> hidden;    // by rule, sorted
    std::vector<U> updates_of_b;          // everything queued for option 1 so far
};

std::vector<std::uint64_t> members(const Config& config, bool hidden) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < config.get_config_schema().options.size(); ++i) {
        // Options hidden by their own field are left out, so option 3 does not appear even while a
        // rule on it matches.
        bool in = hidden ? config.is_config_option_hidden(i) && !config.get_option(i).hidden
                         : config.is_config_option_disabled(i);
        if (in) out.push_back(i);
    }
    return out;
}

TEST(OptionDependencies, DerivedStateAndReportsAfterEachChange) {
    // Enum values are stored as uint32, so a rule on an enum needs uint32 values to match;
    // a_double holds the same number in another alternative on purpose. The lambdas below capture
    // these lists by reference, so they must live until the loop ends.
    std::vector<ConfigValue> on{std::uint32_t{1}};
    std::vector<ConfigValue> max{std::uint32_t{2}};
    std::vector<ConfigValue> a_double{1.0};
    std::vector<ConfigValue> yes{true};
    const Step steps[] = {
        {"rule alone derives nothing", [&](Config& c) { c.add_option_disable_dependency("b", "a", on); }, {}, {}, {}},
        {"set a to on disables b",
         [](Config& c) { c.set_option_value("a", std::uint32_t{1}); },
         {1},
         {},
         {U::Disabled}},
        {"the same value again reports nothing",
         [](Config& c) { c.set_option_value("a", std::uint32_t{1}); },
         {1},
         {},
         {U::Disabled}},
        {"off enables b again",
         [](Config& c) { c.set_option_value("a", std::uint32_t{0}); },
         {},
         {},
         {U::Disabled, U::Disabled}},
        {"a value of another alternative never matches",
         [&](Config& c) {
             // a becomes uint32 1 while this rule wants the double 1.0, so c stays enabled. Only b
             // reacts, through the rule from the first row.
             c.add_option_disable_dependency("c", "a", a_double);
             c.set_option_value("a", std::uint32_t{1});
         },
         {1},
         {},
         {U::Disabled, U::Disabled, U::Disabled}},
        {"hidden by c",
         [&](Config& c) {
             c.add_option_hidden_dependency("b", "c", yes);
             // h is already hidden by its own field, so this rule adds neither an entry to the
             // hidden list nor an update.
             c.add_option_hidden_dependency("h", "c", yes);
             c.set_option_value("c", true);
         },
         {1},
         {1},
         {U::Disabled, U::Disabled, U::Disabled, U::Hidden}},
        {"a second disable rule replaces b's list",
         [&](Config& c) {
             // b's values are now {true}, but a is still one of its sources. Setting a derives b
             // again, uint32 1 does not match true, and b is enabled although c is true.
             c.add_option_disable_dependency("b", "c", yes);
             // a already holds 1. Setting it again still derives its dependents, and b reports
             // because its state changes.
             c.set_option_value("a", std::uint32_t{1});
         },
         {},
         {1},
         {U::Disabled, U::Disabled, U::Disabled, U::Hidden, U::Disabled}},
        {"the source derived last decides",
         [](Config& c) { c.set_option_value("c", true); },
         {1},
         {1},
         {U::Disabled, U::Disabled, U::Disabled, U::Hidden, U::Disabled, U::Disabled}},
        {"a value refused for its type derives nothing",
         [](Config& c) { c.set_option_value("c", 1.0); },
         {1},
         {1},
         {U::Disabled, U::Disabled, U::Disabled, U::Hidden, U::Disabled, U::Disabled}},
    };
    // Shared by all rows, so values, rules and queued updates carry over from one row to the next.
    Config config = make_config();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(config);
        EXPECT_EQ(members(config, false), step.disabled);
        EXPECT_EQ(members(config, true), step.hidden);
        // The queue is not emptied between rows, so this compares the whole history for b. A row
        // that repeats the previous list expects no new report.
        EXPECT_EQ(updates_of(config, 1), step.updates_of_b);
    }
    // An option hidden by its own field stays hidden and never reports.
    EXPECT_TRUE(config.is_config_option_hidden(3));
    EXPECT_TRUE(updates_of(config, 3).empty());
}

// Unlike derived state, which reports only when it changes, each call here queues an update, even
// the second one that repeats the first.
TEST(OptionDependencies, EnumChoicesReportEveryCall) {
    Config config = make_config();
    config.update_enum_option_disabled("a", 2, true);
    config.update_enum_option_disabled("a", 2, true);
    EXPECT_TRUE(config.get_enum_option_disabled(0, 2));
    EXPECT_FALSE(config.get_enum_option_disabled(0, 1));
    config.update_enum_option_disabled("a", 2, false);
    EXPECT_FALSE(config.get_enum_option_disabled(0, 2));
    EXPECT_EQ(updates_of(config, 0), (std::vector<U>{U::EnumDisabled, U::EnumDisabled, U::EnumDisabled}));
}

TEST(OptionDependencies, CheckListsEveryDependentOfTheSource) {
    vantic::config::ConfigOptionDependency rules;
    std::vector<ConfigValue> on{std::uint32_t{1}};
    rules.add_option_dependency(5, 0, on);
    rules.add_option_dependency(6, 0, on);
    // Dependent 6 stays listed under source 0 but loses its values, which must read as no match
    // rather than fail or drop it from the result.
    rules.dependency_values.erase(6);
    // A source without dependents gives an empty result.
    EXPECT_TRUE(rules.check_option_dependencies(9, std::uint32_t{1}).empty());
    auto result = rules.check_option_dependencies(0, std::uint32_t{1});
    EXPECT_EQ(result.size(), 2u);
    EXPECT_TRUE(result.at(5));
    EXPECT_FALSE(result.at(6));
    // A value that does not match still lists the dependent, with false; at() would throw if the
    // entry were absent.
    EXPECT_FALSE(rules.check_option_dependencies(0, std::uint32_t{0}).at(5));
}

// The same file is loaded twice, first refused by the callback and then accepted, so the callback
// alone makes the difference.
TEST(OptionDependencies, ARefusedLoadLeavesNothingDisabled) {
    const std::filesystem::path root =
        qvc_mods_tests::make_config_root((std::filesystem::path(testing::TempDir()) / "deps_XXXXXX").string());
    ASSERT_FALSE(root.empty());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // load_config reads it.
    std::ofstream(root / "mod_config" / "deps.json") << R"({"mod_id":"deps","storage":{"a":"off"}})";
    Config config = make_config();
    std::vector<ConfigValue> off{std::uint32_t{0}};
    // a is "off" by default, so this rule matches from the start. Adding a rule derives nothing,
    // though, so b stays enabled until a load goes through.
    config.add_option_disable_dependency("b", "a", off);
    config.set_id("deps");
    // The callback returns false to refuse the document, and b must not be left disabled by it.
    EXPECT_FALSE(config.load_config([](vantic::config::json&) { return false; }));
    EXPECT_TRUE(members(config, false).empty());
    EXPECT_TRUE(config.load_config([](vantic::config::json&) { return true; }));
    EXPECT_EQ(members(config, false), std::vector<std::uint64_t>{1});
    // The load derives, then drops its reports.
    EXPECT_TRUE(config.get_option_updates().empty());
    std::filesystem::remove_all(root);
}

// Wraps the given options, already joined by commas, in a manifest with the other members the
// parser is given.
std::string manifest_with(const std::string& options) {
    return R"({"game_id":"g","id":"m","display_name":"M","version":"1.0.0","authors":["a"],
        "minimum_vantic_version":"1.0.0","config_schema":{"options":[)" +
           options + "]}}";
}

// The choices get the values 0, 1 and 2 in the order written, which is what the expected lists
// below refer to.
const std::string enum_a = R"({"id":"a","name":"A","type":"Enum","options":["Off","On","Max"]})";
const std::string bool_c = R"({"id":"c","name":"C","type":"Bool"})";
const std::string string_s = R"({"id":"s","name":"S","type":"String"})";

// Each row adds one rule to option b and expects either the parsed values or an error with its
// detail. A first choice that is unknown is an error, while an unknown one later on only ends the
// list: "max", "nope", "on" keeps just 2.
TEST(OptionDependencies, ManifestRules) {
    const struct {
        const char* what;
        std::string rule;  // members added to option "b"
        bool with_config;
        ModOpenError error;
        std::string detail;
        std::vector<ConfigValue> disable_values;  // b's list when parsed
    } cases[] = {
        {"enum matches, case ignored",
         R"("disabled_from":{"id":"a","matches":["on","MAX"]})",
         true,
         ModOpenError::Good,
         "",
         {std::uint32_t{1}, std::uint32_t{2}}},
        {"unknown choice ends the list",
         R"("disabled_from":{"id":"a","matches":["max","nope","on"]})",
         true,
         ModOpenError::Good,
         "",
         {std::uint32_t{2}}},
        {"bool source", R"("disabled_from":{"id":"c","matches":true})", true, ModOpenError::Good, "", {true}},
        {"source declared later",
         R"("disabled_from":{"id":"s2","matches":true})",
         true,
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from",
         {}},
        {"matches a number",
         R"("disabled_from":{"id":"a","matches":1})",
         true,
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from",
         {}},
        {"string source",
         R"("disabled_from":{"id":"s","matches":["x"]})",
         true,
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from",
         {}},
        {"first choice unknown",
         R"("disabled_from":{"id":"a","matches":["nope"]})",
         true,
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from",
         {}},
        {"no matches",
         R"("disabled_from":{"id":"a"})",
         true,
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from",
         {}},
        {"id not a string",
         R"("disabled_from":{"id":1,"matches":true})",
         true,
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from",
         {}},
        {"rule not an object",
         R"("disabled_from":["a"])",
         true,
         ModOpenError::InvalidDisableOptionDependency,
         "disabled_from",
         {}},
        {"bad hidden rule",
         R"("hidden_from":{"id":"zz","matches":true})",
         true,
         ModOpenError::InvalidHiddenOptionDependency,
         "hidden_from",
         {}},
        {"bad hidden rule without a configuration",
         R"("hidden_from":{"id":"zz","matches":true})",
         false,
         ModOpenError::Good,
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string b = R"({"id":"b","name":"B","type":"Bool",)" + c.rule + "}";
        // b comes last, at index 3, so a, c and s are already declared when its rule is read.
        const std::string text = manifest_with(enum_a + "," + bool_c + "," + string_s + "," + b);
        std::vector<char> bytes(text.begin(), text.end());
        vantic::mods::ModManifest manifest;
        std::string detail;
        Config config;
        // Without a Config the schema's rules are not judged, which is why the last row passes
        // with a rule that fails in the row before it.
        EXPECT_EQ(vantic::mods::parse_manifest(manifest, bytes, detail, c.with_config ? &config : nullptr), c.error);
        if (c.error != ModOpenError::Good) {
            // On failure the detail names the manifest member that holds the bad rule.
            EXPECT_EQ(detail, c.detail);
        }
        if (c.error == ModOpenError::Good && c.with_config) {
            const auto& rules = config.get_config_schema().disable_dependencies;
            // b is option 3, after a, c and s, and rule values are stored under the index of the
            // dependent option.
            EXPECT_EQ(rules.dependency_values.at(3), c.disable_values);
        }
    }
}

}  // namespace
