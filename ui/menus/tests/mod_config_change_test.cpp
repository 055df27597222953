// What a change on a mod's configuration screen stores, the custom tags' lookup and the authors line.
#include "ui/menus/mod_config_change.h"

#include <gtest/gtest.h>

#include "game/mods/mod_config_facade.h"
#include "ui/menus/custom_elements.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {
namespace {

using vantic::config::ConfigOption;
using vantic::config::ConfigOptionType;
using vantic::config::ConfigValue;
using vantic::mods::texture_pack_option_form;
using vantic::mods::TexturePackOptionForm;

// The bounds go in exactly as given, so number_option(10, 0) makes an option whose minimum is
// above its maximum.
ConfigOption number_option(double min, double max) {
    ConfigOption o;
    o.id = "n";
    o.type = ConfigOptionType::Number;
    o.details = vantic::config::ConfigOptionNumber{min, max, 1, 0, false, min};
    return o;
}

// Choices are numbered from 0 and named after their number: 3 gives c0, c1 and c2, and 0 gives an
// enum with nothing to choose.
ConfigOption enum_option(size_t choices) {
    ConfigOption o;
    o.id = "e";
    o.type = ConfigOptionType::Enum;
    vantic::config::ConfigOptionEnum e;
    for (uint32_t i = 0; i < choices; ++i) e.options.emplace_back(i, "c" + std::to_string(i));
    o.details = e;
    return o;
}

ConfigOption string_option() {
    ConfigOption o;
    o.id = "s";
    o.type = ConfigOptionType::String;
    o.details = vantic::config::ConfigOptionString{"x"};
    return o;
}

// A change is stored only when its kind fits the option; values out of range are moved to the
// nearest bound, and what cannot be placed gives no value.
TEST(ModOptionChange, StoresTheOptionsOwnKindWithinItsBounds) {
    struct Case {
        const char* what;
        ConfigOption option;
        OptionChange change;
        std::optional<ConfigValue> want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // With bounds 0 and 10, -3 becomes 0 and 11 becomes 10, and swapped bounds still limit 12 to
    // 10. Infinity is refused, not limited to 10. An index of 7 among three choices becomes 2, the
    // last one, while an enum without choices has no last one and gives nothing. Text passes
    // through with its markup characters unchanged.
    const Case cases[] = {
        {"number inside", number_option(0, 10), 2.5, ConfigValue{2.5}},
        {"number below the minimum", number_option(0, 10), -3.0, ConfigValue{0.0}},
        {"number above the maximum", number_option(0, 10), 11.0, ConfigValue{10.0}},
        {"bounds given the wrong way round", number_option(10, 0), 12.0, ConfigValue{10.0}},
        {"infinite number", number_option(0, 10), inf, std::nullopt},
        {"NaN", number_option(0, 10), std::nan(""), std::nullopt},
        {"index for a number option", number_option(0, 10), uint32_t{3}, std::nullopt},
        {"enum index", enum_option(3), uint32_t{2}, ConfigValue{uint32_t{2}}},
        {"enum index past the choices", enum_option(3), uint32_t{7}, ConfigValue{uint32_t{2}}},
        {"enum without choices", enum_option(0), uint32_t{0}, std::nullopt},
        {"number for an enum option", enum_option(3), 1.0, std::nullopt},
        {"text", string_option(), std::string("hi <b>"), ConfigValue{std::string("hi <b>")}},
        {"number for a text option", string_option(), 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<ConfigValue> got = mod_option_value(c.option, c.change);
        EXPECT_EQ(got, c.want) << c.what;
        if (got) {
            // The position of a kind in ConfigValue must equal the number of its ConfigOptionType,
            // so reordering one without the other breaks this.
            EXPECT_EQ(got->index(), static_cast<size_t>(c.option.type)) << c.what;
        }
    }
}

TEST(ModOptionChange, ReachesTheModSystemOnlyForKnownOptions) {
    std::vector<std::string> stored;
    vantic::mods::ModConfigBackend backend;
    backend.get_mod_config_schema = [](const std::string&) {
        vantic::config::ConfigSchema schema;
        schema.options.push_back(number_option(0, 10));
        // Options are found by id through this map, which holds the position in the options list;
        // an entry is needed for "n" to be known.
        schema.options_by_id["n"] = 0;
        return schema;
    };
    backend.set_mod_config_value = [&](const std::string& mod, const std::string& option, const ConfigValue& v) {
        stored.push_back(mod + " " + option + " " + std::to_string(std::get<double>(v)));
    };
    vantic::mods::set_mod_config_backend(backend);
    // 50 is above the maximum and is stored as 10. The return value says that something was
    // stored, not that the number was kept.
    EXPECT_TRUE(store_mod_option_change("m", "n", 50.0));
    EXPECT_FALSE(store_mod_option_change("m", "missing", 1.0));
    EXPECT_FALSE(store_mod_option_change("m", "n", std::string("text")));
    // Clearing the backend also removes the callback that refers to the local list, before that
    // list goes out of scope.
    vantic::mods::set_mod_config_backend({});
    EXPECT_FALSE(store_mod_option_change("m", "n", 1.0)) << "without a mod system no mod has options";
    ASSERT_EQ(stored.size(), 1u);
    // std::to_string writes a double with six decimals, hence 10.000000; one entry proves that the
    // refused changes never reached the backend.
    EXPECT_EQ(stored[0], "m n 10.000000");
}

TEST(CustomElements, LookupIsExactAndCaseSensitive) {
    EXPECT_TRUE(get_custom_element_instancer("vantic-mod-menu"));
    EXPECT_TRUE(get_custom_element_instancer("vantic-config-sub-menu"));
    // Different case, a trailing space and an empty name all miss, so tags are neither trimmed nor
    // folded before the lookup.
    for (const char* tag : {"Vantic-Mod-Menu", "vantic-mod-menu ", "", "div"}) {
        EXPECT_FALSE(get_custom_element_instancer(tag)) << tag;
    }
}

// The space belongs to the first name, so an empty list ends at the colon.
TEST(ModDetailsText, AuthorsLine) {
    EXPECT_EQ(authors_text({}), "Authors:");
    EXPECT_EQ(authors_text({"A"}), "Authors: A");
    EXPECT_EQ(authors_text({"A", "B"}), "Authors: A, B");
}

// The texture-pack switch is recognised by its id alone; its form decides between the switch and one of the two
// messages.
TEST(TexturePackOption, FormAndMessageFollowTheIdTypeAndChoiceCount) {
    // A null message_end means that the form has no message, and the expected text is then empty.
    struct Case {
        ConfigOption option;
        TexturePackOptionForm form;
        const char* message_end;
    };
    // Takes the option by value and changes only the id, so the same option can be tested with and
    // without the special meaning.
    auto special = [](ConfigOption o) {
        o.id = "_vantic_texture_pack_enabled";
        return o;
    };
    // The details still hold an enum with two choices, but the type says String. The type is what
    // counts, so this is reported as not an enum.
    ConfigOption string_typed = special(enum_option(2));
    string_typed.type = ConfigOptionType::String;
    // The id is looked at first, then the type, then the number of choices: two choices under
    // another id are an ordinary option, and both one and three choices give the count message.
    const std::vector<Case> cases = {
        {enum_option(2), TexturePackOptionForm::NotSpecial, nullptr},
        {special(enum_option(2)), TexturePackOptionForm::Switch, nullptr},
        {special(enum_option(1)), TexturePackOptionForm::WrongChoiceCount, "doesn't have exactly 2 values."},
        {special(enum_option(3)), TexturePackOptionForm::WrongChoiceCount, "doesn't have exactly 2 values."},
        {special(number_option(0, 1)), TexturePackOptionForm::NotEnum, "is not an enum."},
        {string_typed, TexturePackOptionForm::NotEnum, "is not an enum."},
    };
    const std::string lead =
        "Mod has the special config option id for enabling an HD texture pack (\"_vantic_texture_pack_enabled\"), but "
        "the config option ";
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(texture_pack_option_form(cases[i].option), cases[i].form) << i;
        std::string message = texture_pack_option_message(cases[i].form);
        // Both messages share the lead and differ in their ending, so the whole text is compared
        // for every form.
        EXPECT_EQ(message, cases[i].message_end ? lead + cases[i].message_end : "") << i;
    }
}

}  // namespace
}  // namespace vanticui
