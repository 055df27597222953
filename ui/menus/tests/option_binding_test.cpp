/*
 * Checks how option enums turn into menu names and back, and how writes through a data model reach
 * the bound value. The name tests call set_option and get_option directly, with no engine context.
 * The binding tests build a ModelHost, write through the model's variable, then look at the stored
 * value and at which variables became dirty. One of them also fills the global menu_models(),
 * which has to be cleared before the host goes away.
 */
#include "ui/menus/option_binding.h"

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "ui/menus/menu_models.h"

namespace vanticui {
namespace {

// Every type: each name round-trips, a value past the table shows the first name, unknown text stores the first
// value (never the counting value one past the last).
template <class E>
void check_table(std::initializer_list<const char*> names) {
    // The position in the list doubles as the expected enum value, so callers must give the names
    // in value order starting at 0. With {"On", "Off"}, "Off" has to store 1.
    std::vector<const char*> expected(names);
    int i = 0;
    for (const char* name : expected) {
        E value{};
        set_option(value, qrml::Variant(name));
        EXPECT_EQ(static_cast<int>(value), i) << name;
        qrml::Variant shown;
        get_option(value, shown);
        EXPECT_EQ(shown.to_string(), name);
        ++i;
    }
    qrml::Variant shown;
    // After the loop i equals the number of names, so this value is one past the last: 2 for
    // {"On", "Off"}.
    get_option(static_cast<E>(i), shown);
    EXPECT_EQ(shown.to_string(), expected.front());
    // Starts from the last named value, so that ending at 0 proves set_option wrote the fallback
    // and did not just leave the value alone.
    E value = static_cast<E>(i - 1);
    set_option(value, qrml::Variant(std::string("no such name")));
    EXPECT_EQ(static_cast<int>(value), 0);
}

TEST(OptionNames, IndexOrderedTables) {
    using namespace palimon::renderer;
    check_table<vantic::BackgroundInputMode>({"On", "Off"});
    check_table<WindowMode>({"Windowed", "Fullscreen"});
    check_table<HUDRatioMode>({"Original", "Clamp16x9", "Full"});
    check_table<Antialiasing>({"None", "MSAA2X", "MSAA4X", "MSAA8X"});
    check_table<RefreshRate>({"Original", "Display", "Manual"});
    check_table<Resolution>({"Original", "Original2x", "Auto"});
    check_table<AspectRatio>({"Original", "Expand", "Manual"});
    check_table<qvc::FramerateMode>({"60", "90", "120", "144", "238", "Uncapped", "Custom", "VSync"});
    check_table<qvc::ResolutionMode>({"Native", "Native2x", "720p", "1080p", "1440p", "2160p", "Window"});
}

// The menu offers only the back ends this platform has; the other stored values still load and show as Auto.
TEST(OptionNames, GraphicsApiOffersOnlyThisPlatformsBackEnds) {
    using palimon::renderer::GraphicsApi;
    const struct {
        const char* text;
        GraphicsApi stored;
        const char* shown;
    } cases[] = {
        {"Auto", GraphicsApi::Auto, "Auto"},
        {"Vulkan", GraphicsApi::Vulkan, "Vulkan"},
        {"D3D12", GraphicsApi::Auto, "Auto"},
        {"Metal", GraphicsApi::Auto, "Auto"},
    };
    for (const auto& c : cases) {
        // Starts from Vulkan, so the rows that expect Auto show that a write took place.
        GraphicsApi value = GraphicsApi::Vulkan;
        set_option(value, qrml::Variant(std::string(c.text)));
        EXPECT_EQ(value, c.stored) << c.text;
        qrml::Variant shown;
        get_option(value, shown);
        EXPECT_EQ(shown.to_string(), c.shown) << c.text;
    }
    // These values go straight to get_option, because set_option turns their names into Auto and
    // could not produce them here.
    for (GraphicsApi stored : {GraphicsApi::D3D12, GraphicsApi::Metal}) {
        qrml::Variant shown;
        get_option(stored, shown);
        EXPECT_EQ(shown.to_string(), "Auto");
    }
}

// Both parts start from Off, the second value. "off" differs from "Off" only in case and still
// counts as unknown, as does the empty string, so each falls back to On.
TEST(OptionNames, CaseSensitiveAndEmpty) {
    vantic::BackgroundInputMode mode = vantic::BackgroundInputMode::Off;
    set_option(mode, qrml::Variant(std::string("off")));
    EXPECT_EQ(mode, vantic::BackgroundInputMode::On);
    mode = vantic::BackgroundInputMode::Off;
    set_option(mode, qrml::Variant(std::string()));
    EXPECT_EQ(mode, vantic::BackgroundInputMode::On);
}

TEST(OptionBinding, WriteMarksTheGraphicsDependents) {
    test::ModelHost host;
    qrml::DataModelConstructor graphics = host.context->create_data_model("graphics_model");
    // bind_option below is given only the general model. The graphics handle is therefore
    // published through menu_models() before the write that has to mark its variables.
    menu_models().graphics = graphics.get_model_handle();
    qrml::DataModelConstructor general = host.context->create_data_model("general_model");
    vantic::BackgroundInputMode mode = vantic::BackgroundInputMode::On;
    ASSERT_TRUE(bind_option(general, "background_input_mode", &mode));
    qrml::DataVariable variable = general.model()->variable("background_input_mode");
    ASSERT_TRUE(variable.set(qrml::Variant("Off")));
    EXPECT_EQ(mode, vantic::BackgroundInputMode::Off);
    for (const char* name : {"options_changed", "ds_info", "border_style", "borders_on", "shader_scope"}) {
        EXPECT_TRUE(menu_models().graphics.is_variable_dirty(name)) << name;
    }
    // The write marks the dependents in the other model, but not the written variable in its own.
    EXPECT_FALSE(general.get_model_handle().is_variable_dirty("background_input_mode"));
    // The global outlives this test, while the host destroys the context at the end of the scope.
    // Clearing it here keeps no handle to a model of that context.
    menu_models() = MenuModels{};
}

TEST(OptionBinding, AtomicReadsNumbersOnly) {
    test::ModelHost host;
    qrml::DataModelConstructor sound = host.context->create_data_model("sound_options_model");
    std::atomic<int> volume{100};
    ASSERT_TRUE(bind_atomic(sound, sound.get_model_handle(), "main_volume", &volume));
    qrml::DataVariable variable = sound.model()->variable("main_volume");
    struct Case {
        qrml::Variant in;
        int stored;
    };
    // Text is parsed as a number, so "17" stores 17 and "loud" stores 0. 1 << 40 is 1099511627776,
    // which is clamped to the largest int; keeping just its low 32 bits would have given 0.
    for (const Case& c : {Case{qrml::Variant(42), 42}, Case{qrml::Variant("loud"), 0}, Case{qrml::Variant("17"), 17},
                          Case{qrml::Variant(int64_t{1} << 40), 2147483647}}) {
        // The set reports success for each case, even for text that is not a number.
        ASSERT_TRUE(variable.set(c.in));
        EXPECT_EQ(volume.load(), c.stored) << c.in.to_string();
    }
    // Unlike the option binding above, this one marks the written variable itself, through the
    // handle passed to bind_atomic.
    EXPECT_TRUE(sound.get_model_handle().is_variable_dirty("main_volume"));
    qrml::Variant out;
    ASSERT_TRUE(variable.get(out));
    // The last case left the clamped maximum in the atomic, and the getter reads that back.
    EXPECT_EQ(out.to_int(), 2147483647);
}

}  // namespace
}  // namespace vanticui
