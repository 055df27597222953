/*
 * Drives the graphics settings tab through its data model and checks the working copy, the live
 * settings and the order of calls to the outside. The tab's state, its services and the registered
 * models are global, so the fixture sets them up before a test and clears them afterwards. A fake
 * stands behind the services: it holds the live settings, answers queries from plain fields and
 * logs the calls that change something. Tests write named variables or edit the working copy
 * directly, then read back what is shown, what is stored and what reached the fake. The two text
 * tests need no fixture, as they call pure helpers with their own data.
 */
#include "ui/menus/graphics_tab.h"

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "ui/menus/menu_models.h"

namespace vanticui {
namespace {

using namespace palimon::renderer;

// Live settings and renderer glue that record what reaches them.
struct FakeGlue {
    GraphicsConfig live;
    qvc::ExtraGraphicsConfig live_extra;
    // Setters, window, save and shader calls are logged in order; the getters leave no entry, so
    // an empty log means nothing was changed from the tab.
    std::vector<std::string> calls;
    // The preset the renderer runs, kept apart from live_extra.shader, the stored choice. They may
    // differ: a choice made while ready is false is stored without being loaded.
    std::string active_shader;
    bool ready = false;
    bool shader_loads = true;
    int max_msaa = 0;
    std::vector<std::pair<std::string, std::string>> borders;
    std::vector<ShaderPresetEntry> presets = {{"", "None", "", true}};

    // The lambdas capture this, so the glue has to stay in place and outlive the installed
    // services. TearDown swaps in an empty set before the glue is destroyed.
    GraphicsServices services() {
        GraphicsServices s;
        s.get_graphics_config = [this] { return live; };
        s.set_graphics_config = [this](const GraphicsConfig& c) {
            calls.push_back("set_graphics");
            live = c;
        };
        s.get_extra_config = [this] { return live_extra; };
        s.set_extra_config = [this](const qvc::ExtraGraphicsConfig& c) {
            calls.push_back("set_extra:" + c.preset);
            live_extra = c;
        };
        s.apply_window_size = [this] { calls.push_back("window"); };
        s.save_config = [this] { calls.push_back("save"); };
        s.active_shader_preset = [this] { return active_shader; };
        s.shaders_ready = [this] { return ready; };
        s.set_shader_preset = [this](const std::string& id, std::string& error) {
            calls.push_back("shader:" + id);
            // Filled in even when loading succeeds, so the caller has to decide by the return
            // value and not by whether the text is empty.
            error = "bad pass";
            if (shader_loads) {
                active_shader = id;
            }
            return shader_loads;
        };
        s.list_shader_presets = [this] { return presets; };
        s.max_msaa = [this] { return max_msaa; };
        s.border_styles = [this] { return borders; };
        return s;
    }
};

class GraphicsTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_graphics_tab();
        // Installed before the bindings are made, so that anything read while binding comes from
        // this test's glue and not from an earlier one.
        set_graphics_services(glue.services());
        ASSERT_TRUE(make_graphics_bindings(*host.context));
        model = host.context->get_data_model("graphics_model");
    }
    void TearDown() override {
        // The global models are dropped while the context is still alive; host is destroyed only
        // after TearDown, and no handle to its context may survive into the next test.
        menu_models() = MenuModels{};
        set_graphics_services({});
        reset_graphics_tab();
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; if the read
    // fails, the test goes on with a default Variant and the name is in the message.
    qrml::Variant read(const char* name) {
        qrml::Variant out;
        EXPECT_TRUE(model->variable(name).get(out)) << name;
        return out;
    }
    void write(const char* name, qrml::Variant value) { EXPECT_TRUE(model->variable(name).set(value)) << name; }
    bool dirty(const char* name) { return model->dirty(name); }
    // Gets rid of dirty marks by replacing the whole context and binding again. The global models
    // go first, since they belong to the old context.
    void clear_dirty() {
        menu_models() = MenuModels{};
        // Destroys the old context before the new one is built; assigning make_unique directly
        // would have two contexts called "main" alive at once.
        host.context.reset();
        host.context = std::make_unique<qrml::Context>(*host.system, "main", qrml::Vec2i{1280, 720});
        ASSERT_TRUE(make_graphics_bindings(*host.context));
        // The earlier pointer died with the old context, so it has to be fetched again.
        model = host.context->get_data_model("graphics_model");
    }

    // Declared before host, so it is destroyed after it and the services' captured pointer stays
    // valid while the context is torn down.
    FakeGlue glue;
    test::ModelHost host;
    qrml::DataModel* model = nullptr;
};

// The rendered height is the target height times the factor: 240 x 4 gives 960p, and 480 x 4 =
// 1920 is worded as 4K. Factors without a text, such as 1 or 3, give an empty string. Auto gives
// its message even at factor 1, and an unknown resolution value is treated like Auto.
TEST(GraphicsTexts, DownsamplingInfo) {
    struct Case {
        Resolution res;
        int ds;
        const char* text;
    };
    const Case cases[] = {
        {Resolution::Original, 2, "Rendered in 480p and scaled to 240p"},
        {Resolution::Original, 4, "Rendered in 960p and scaled to 240p"},
        {Resolution::Original, 1, ""},
        {Resolution::Original2x, 2, "Rendered in 960p and scaled to 480p"},
        {Resolution::Original2x, 4, "Rendered in 4K and scaled to 480p"},
        {Resolution::Original2x, 3, ""},
        {Resolution::Auto, 2, "Downsampling is not available at auto resolution"},
        {Resolution::Auto, 1, "Downsampling is not available at auto resolution"},
        {static_cast<Resolution>(9), 4, "Downsampling is not available at auto resolution"},
    };
    for (const Case& c : cases) {
        GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        EXPECT_EQ(ds_info(config), c.text) << int(c.res) << " " << c.ds;
    }
}

TEST(GraphicsTexts, ApplyHintNoticesAndLicence) {
    // With false the two names are ignored and a fixed glyph is returned. With true each non-empty
    // name gets a leading space, so an empty one leaves no stray gap.
    EXPECT_EQ(gfx_help_apply(false, "a", "b"), " \xEF\xBC\xA6");
    EXPECT_EQ(gfx_help_apply(true, "a", "b"), " a b");
    EXPECT_EQ(gfx_help_apply(true, "", "b"), " b");
    EXPECT_EQ(gfx_help_apply(true, "", ""), "");
    // Escaping must not run over its own output: the < of the inserted <br/> and the & of each
    // entity stay as they are. Braces become numeric entities, and bytes outside ASCII pass
    // through unchanged.
    EXPECT_EQ(escape_notices("a\n&<b>{c}\xC3\xA9"), "a<br/>&amp;&lt;b&gt;&#123;c&#125;\xC3\xA9");
    GraphicsTab tab;
    // Ids and licences are parallel lists matched by position. "plain" is found but has an empty
    // licence, "gone" is not found, and in an empty tab even the empty id is missing; all three
    // read as n/a.
    tab.shader_ids = {"", "crt", "plain"};
    tab.shader_licenses = {"", "MIT", ""};
    EXPECT_EQ(shader_license(tab, "crt"), "MIT");
    EXPECT_EQ(shader_license(tab, "plain"), "n/a");
    EXPECT_EQ(shader_license(tab, "gone"), "n/a");
    EXPECT_EQ(shader_license(GraphicsTab{}, ""), "n/a");
}

TEST_F(GraphicsTabTest, NothingStartedReadsAsSuch) {
    EXPECT_EQ(read("api_active").to_string(), "not started");
    for (const char* flag :
         {"msaa2x_supported", "msaa4x_supported", "msaa8x_supported", "sample_positions_supported"}) {
        EXPECT_FALSE(read(flag).to_bool()) << flag;
    }
    EXPECT_EQ(graphics_tab().shader_labels, (std::vector<std::string>{"None"}));
    // The glue offers no border styles here, so these five entries are what the tab falls back on.
    EXPECT_EQ(graphics_tab().border_ids, (std::vector<std::string>{"off", "bricks", "stage", "planks", "characters"}));
    EXPECT_EQ(graphics_tab().border_labels,
              (std::vector<std::string>{"Off", "Bricks", "Stage", "Planks", "Characters"}));
    EXPECT_EQ(graphics_tab().border_default_id, "bricks");
    EXPECT_EQ(graphics_tab().preset_ids.back(), "custom");
    // One more than the known presets, because "custom" is appended at the end as an entry of its
    // own.
    EXPECT_EQ(graphics_tab().preset_ids.size(), qvc::get_graphics_presets().size() + 1);
}

TEST_F(GraphicsTabTest, ChangeDetection) {
    EXPECT_FALSE(graphics_options_changed());
    graphics_tab().new_options.developer_mode = true;
    EXPECT_TRUE(graphics_options_changed());
    // Puts the working copy back to the live values; otherwise the previous edit would keep the
    // result true and hide whether the next field is compared at all.
    graphics_tab().new_options = glue.live;
    graphics_tab().new_options.hpfb_option = HighPrecisionFramebuffer::Off;
    EXPECT_TRUE(graphics_options_changed());
    graphics_tab().new_options = glue.live;
    graphics_tab().new_extra_options.preset = "other";
    EXPECT_TRUE(read("options_changed").to_bool());
}

TEST_F(GraphicsTabTest, ApplyOrderAndFullscreenToggle) {
    graphics_tab().new_extra_options.resolution = qvc::ResolutionMode::Native;
    graphics_tab().new_extra_options.widescreen = "off";
    apply_graphics_config();
    // The expected preset name is computed from what ended up stored. The name passed to set_extra
    // therefore has to fit the resolved options already, although set_graphics is called after it.
    EXPECT_EQ(glue.calls, (std::vector<std::string>{"set_extra:" + qvc::detect_preset(glue.live, glue.live_extra),
                                                    "set_graphics", "window"}));
    EXPECT_EQ(glue.live.res_option, Resolution::Original) << "resolved before storing";
    glue.calls.clear();
    toggle_fullscreen();
    EXPECT_EQ(glue.live.wm_option, WindowMode::Fullscreen);
    EXPECT_TRUE(dirty("wm_option"));
    toggle_fullscreen();
    EXPECT_EQ(glue.live.wm_option, WindowMode::Windowed);
    // Two toggles with three calls each: set_extra, set_graphics and window.
    EXPECT_EQ(glue.calls.size(), 6u) << "one apply per toggle";
}

TEST_F(GraphicsTabTest, WrittenNumbersAreKeptInRange) {
    struct Case {
        const char* name;
        qrml::Variant in;
        int stored;
    };
    // The manual rate is clamped to 20..1000, and a downsampling factor drops to the nearest of 1,
    // 2 and 4, so 3 becomes 2. "x" follows 1000, so its 20 shows that unreadable text is stored as
    // the lower bound instead of keeping the old value. The low 32 bits of 1 << 40 are zero, so
    // narrowing before clamping would give 1 where 4 is expected.
    const Case cases[] = {
        {"rr_manual_value", qrml::Variant(0), 20},
        {"rr_manual_value", qrml::Variant(5000), 1000},
        {"rr_manual_value", qrml::Variant("x"), 20},
        {"rr_manual_value", qrml::Variant(144), 144},
        {"ds_option", qrml::Variant(0), 1},
        {"ds_option", qrml::Variant(3), 2},
        {"ds_option", qrml::Variant(4), 4},
        {"ds_option", qrml::Variant(-7), 1},
        {"ds_option", qrml::Variant(int64_t{1} << 40), 4},
    };
    for (const Case& c : cases) {
        write(c.name, c.in);
        int stored = std::string(c.name) == "ds_option" ? graphics_tab().new_options.ds_option
                                                        : graphics_tab().new_options.rr_manual_value;
        EXPECT_EQ(stored, c.stored) << c.name << " " << c.in.to_string();
    }
    // At auto resolution the variable reads 1 even though the working copy holds 4.
    graphics_tab().new_options.res_option = Resolution::Auto;
    graphics_tab().new_options.ds_option = 4;
    EXPECT_EQ(read("ds_option").to_int(), 1);
}

TEST_F(GraphicsTabTest, SupportedOptionsFromTheRenderer) {
    struct Case {
        int max;
        bool x2, x4, x8;
    };
    // max_msaa is a level, not a sample count: 1 allows 2x, 2 adds 4x and 3 adds 8x, each level
    // including the lower ones.
    for (Case c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{2, true, true, false},
                   Case{3, true, true, true}}) {
        glue.max_msaa = c.max;
        update_supported_options();
        EXPECT_EQ(graphics_tab().msaa2x_supported, c.x2);
        EXPECT_EQ(graphics_tab().msaa4x_supported, c.x4);
        EXPECT_EQ(graphics_tab().msaa8x_supported, c.x8);
    }
    menu_models() = MenuModels{};
    update_supported_options();  // no model: nothing to mark, nothing to crash on
}

// The tab ticks the stored level when the device offers it, else the nearest offered lower one, and showing it
// neither edits the working copy nor reaches the live settings; a level picked on the tab is what applies.
TEST_F(GraphicsTabTest, AntialiasingShowsTheStoredOrNearestLowerOfferedLevel) {
    struct Case {
        int max;
        Antialiasing stored;
        const char* shown;
    };
    // With level 1, a stored MSAA8X is shown as MSAA2X. Values outside the enum follow the same
    // rule: 7 counts as above the highest level and -1 as below the lowest.
    for (Case c : {Case{0, Antialiasing::MSAA2X, "None"}, Case{0, Antialiasing::MSAA8X, "None"},
                   Case{1, Antialiasing::MSAA2X, "MSAA2X"}, Case{1, Antialiasing::MSAA8X, "MSAA2X"},
                   Case{2, Antialiasing::MSAA8X, "MSAA4X"}, Case{2, Antialiasing::None, "None"},
                   Case{3, Antialiasing::MSAA8X, "MSAA8X"}, Case{1, Antialiasing(7), "MSAA2X"},
                   Case{3, Antialiasing(-1), "None"}}) {
        SCOPED_TRACE(::testing::Message() << "max " << c.max << ", stored " << int(c.stored));
        // Only the live setting is changed here, so the later check on new_options also shows that
        // the working copy follows it.
        glue.live.msaa_option = c.stored;
        glue.max_msaa = c.max;
        update_supported_options();
        EXPECT_EQ(read("msaa_option").to_string(), c.shown);
        EXPECT_EQ(graphics_tab().new_options.msaa_option, c.stored);
        EXPECT_FALSE(read("options_changed").to_bool());
    }
    EXPECT_TRUE(glue.calls.empty());

    glue.live.msaa_option = Antialiasing::MSAA4X;
    glue.max_msaa = 1;
    update_supported_options();
    // The tab would show MSAA2X for the stored MSAA4X at this point; picking None is a real edit,
    // so it counts as a change and is what gets stored.
    write("msaa_option", qrml::Variant("None"));
    EXPECT_TRUE(read("options_changed").to_bool());
    apply_graphics_config();
    EXPECT_EQ(glue.live.msaa_option, Antialiasing::None);
}

TEST_F(GraphicsTabTest, ShaderChoices) {
    // The label joins the name, the licence in brackets if there is one, and a folder note when
    // the last field is false. The active "lost" is not listed, so it is added at the end as not
    // found.
    glue.presets = {{"", "None", "", true}, {"crt", "CRT", "MIT", false}, {"soft", "Soft", "", true}};
    glue.active_shader = "lost";
    refresh_shader_list(false);
    EXPECT_EQ(graphics_tab().shader_labels,
              (std::vector<std::string>{"None", "CRT  [MIT]  (shaders folder)", "Soft", "lost (not found)"}));
    EXPECT_EQ(read("shader_license").to_string(), "n/a");

    write("shader", qrml::Variant("crt"));
    EXPECT_TRUE(glue.calls.empty()) << "without focus the select snaps back";
    // Marking the variable dirty makes the view read it again, which puts the select back on the
    // active entry.
    EXPECT_TRUE(dirty("shader"));

    graphics_tab().shader_select_has_focus = true;
    glue.ready = true;
    // A failed load leaves the stored shader alone and shows the renderer's text behind a fixed
    // prefix.
    glue.shader_loads = false;
    write("shader", qrml::Variant("crt"));
    EXPECT_EQ(graphics_tab().shader_error, "Could not load this shader: bad pass");
    EXPECT_EQ(glue.live_extra.shader, "");

    glue.shader_loads = true;
    // A shader takes effect on being picked, without an apply. It goes into both the live settings
    // and the working copy, and saving is the last step.
    write("shader", qrml::Variant("crt"));
    EXPECT_EQ(graphics_tab().shader_error, "");
    EXPECT_EQ(glue.live_extra.shader, "crt");
    EXPECT_EQ(graphics_tab().new_extra_options.shader, "crt");
    EXPECT_EQ(glue.calls.back(), "save");
    EXPECT_EQ(read("shader_license").to_string(), "MIT");

    glue.calls.clear();
    write("shader", qrml::Variant("crt"));
    EXPECT_TRUE(glue.calls.empty()) << "the active preset again does nothing";

    // Before the renderer is ready the choice is only stored: no load is tried and no save is
    // made.
    glue.ready = false;
    write("shader", qrml::Variant("soft"));
    EXPECT_EQ(glue.live_extra.shader, "soft");
    EXPECT_EQ(glue.calls, (std::vector<std::string>{"set_extra:" + glue.live_extra.preset})) << "nothing saved";
}

TEST_F(GraphicsTabTest, BordersPresetsAndTextSwitches) {
    glue.borders = {{"bricks", "Long bricks name"}, {"moon", "Moonlight"}};
    refresh_border_list();
    // "off" comes first. "bricks" keeps its built-in label over the supplied one, while the
    // unknown "moon" takes the supplied label.
    EXPECT_EQ(graphics_tab().border_labels, (std::vector<std::string>{"Off", "Bricks", "Moonlight"}));
    // Starts from a fresh context so that the check that "preset" is not dirty reflects only the
    // write that follows.
    clear_dirty();
    write("border_style", qrml::Variant("bricks"));
    EXPECT_EQ(graphics_tab().new_extra_options.widescreen, "default") << "the style default stands for";
    EXPECT_FALSE(dirty("preset"));
    write("border_style", qrml::Variant("moon"));
    EXPECT_EQ(graphics_tab().new_extra_options.widescreen, "moon");
    EXPECT_TRUE(dirty("preset"));

    GraphicsConfig before = graphics_tab().new_options;
    // "custom" carries no values of its own, so choosing it must leave the options as they are,
    // unlike "vanilla", which also turns the border off.
    write("preset", qrml::Variant("custom"));
    EXPECT_EQ(graphics_tab().new_options, before);
    write("preset", qrml::Variant("vanilla"));
    EXPECT_EQ(read("preset").to_string(), "vanilla");
    EXPECT_EQ(read("border_style").to_string(), "off");

    write("framerate", qrml::Variant("Custom"));
    // The field reads back 5 as typed while the stored rate is clamped to 20, so the shown and the
    // stored number may differ.
    write("framerate_custom", qrml::Variant(5));
    EXPECT_EQ(graphics_tab().new_options.rr_manual_value, 20);
    EXPECT_EQ(read("framerate_custom").to_int(), 5);
    write("framerate_custom", qrml::Variant(5000));
    EXPECT_EQ(graphics_tab().new_options.rr_manual_value, 1000);

    // A value that is not accepted as it stands reads back as "game".
    write("shader_scope", qrml::Variant("ALL"));
    EXPECT_EQ(read("shader_scope").to_string(), "game");
    write("frame_interp", qrml::Variant("off"));
    EXPECT_EQ(read("frame_interp").to_string(), "off");
}

}  // namespace
}  // namespace vanticui
