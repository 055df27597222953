// The shipped documents against the real controllers and models: no engine message while they load and update,
// and every id, tag, variable and event the program relies on is there.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "model_fixture.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/engine/controls.h"
#include "ui/engine/style.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/launcher.h"
#include "ui/menus/menu_models.h"

namespace vanticui {
namespace {

const std::string kAssets = QVC_ASSETS_DIR;

// A file that cannot be opened gives an empty string, not an error, so callers need a check that
// fails on empty text.
std::string read_file(const std::string& name) {
    std::ifstream in(kAssets + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program reads colours with the framework's parser (alpha as a fraction), the engine's tests with its own;
// every colour of the shared sheet must mean the same to both, or translucent fills turn opaque in the program.
TEST(SheetColours, ReadTheSameThroughTheProgramsParserAsThroughTheEngines) {
    const std::string sheet = read_file("vantic.rcss");
    // Matches rgb( or rgba( up to the first closing bracket, or # followed by 3 to 8 hex digits.
    // The word boundary rejects a longer run instead of cutting it to eight digits.
    const std::regex colour(R"(rgba?\([^)]*\)|#[0-9a-fA-F]{3,8}\b)");
    int count = 0;
    for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), colour); it != std::sregex_iterator(); ++it) {
        const std::string text = it->str();
        qrml::Declarations engine;
        std::string error;
        // The engine side parses a whole declaration, and its single resulting property is entry 0
        // of the list; the program side parses the bare value.
        ASSERT_TRUE(qrml::parse_declaration("color", text, engine, error)) << text << ": " << error;
        qrml::Property program;
        ASSERT_TRUE(PropertyParserColorHack().ParseValue(program, text)) << text;
        EXPECT_EQ(program.colour, engine.at(0).second.colour) << text;
        count++;
    }
    // With an unreadable sheet or a pattern that matches nothing the loop would not run at all,
    // and the test would pass without comparing a colour.
    EXPECT_GE(count, 20) << "the sheet's colours were found";
}

// Binds the launcher and settings models to one context, as the documents expect, and collects
// each engine message. Loading goes through load(), so that bindings have been evaluated at least
// once before a test inspects the tree.
class DocumentContract : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler is set before anything is registered or bound, so complaints from those
        // steps are collected too.
        qrml::set_message_handler([this](const std::string& m) { messages.push_back(m); });
        host.system->set_event_listener_instancer(&instancer);
        register_launcher_events(instancer);
        register_config_events(instancer);
        ASSERT_TRUE(make_launcher_bindings(*host.context));
        ASSERT_TRUE(make_config_bindings(*host.context));
    }
    void TearDown() override {
        // The context goes first, while the models and the instancer its documents use still
        // exist. Leaving it to the host's destructor would be too late, since instancer is
        // declared after host and is destroyed before it. The message handler captures this
        // fixture, so it is removed only after the context can no longer report through it.
        host.context.reset();
        qrml::set_message_handler(nullptr);
        menu_models() = MenuModels{};
        reset_launcher_state();
    }
    qrml::Document* load(const char* name) {
        qrml::Document* doc = host.context->load_document(kAssets + "/" + name);
        if (doc) {
            doc->show();
            // One update evaluates the data bindings, so a wrong variable name is reported here
            // and not only at the first frame. A failed load returns null for the caller to assert
            // on.
            doc->update();
        }
        return doc;
    }
    std::string joined_messages() {
        std::string all;
        for (const std::string& m : messages) {
            all += m + "\n";
        }
        return all;
    }

    test::ModelHost host;
    UiEventListenerInstancer instancer;
    std::vector<std::string> messages;
};

TEST_F(DocumentContract, EachDocumentLoadsWithoutAMessage) {
    for (const char* name : {"launcher.rml", "config_menu.rml", "config_sub_menu.rml"}) {
        qrml::Document* doc = load(name);
        ASSERT_NE(doc, nullptr) << name << "\n" << joined_messages();
        EXPECT_NE(doc->get_element_by_id("window"), nullptr) << name;
    }
    // Checked once after the loop, so it covers the setup and all three documents; the joined text
    // shows which message broke it.
    EXPECT_TRUE(messages.empty()) << joined_messages();
}

// Model events the documents may call: those the models bind.
const std::set<std::string> kModelEvents = {"set_cur_config_index",
                                            "set_input_binding",
                                            "reset_input_bindings_to_defaults",
                                            "clear_input_bindings",
                                            "reset_single_input_binding_to_default",
                                            "set_input_row_focus",
                                            "shader_focus",
                                            "shader_rescan",
                                            "toggle_shader_notices"};

// Walks the subtree and adds to unknown each handler the program could not run. Plain event
// attributes are tried on the real instancer, so they are known exactly when a registered event
// accepts them; data-event- attributes are compared with the list of model events.
void check_events(qrml::Element* e, UiEventListenerInstancer& instancer, std::vector<std::string>& unknown) {
    for (const auto& [name, value] : e->event_attributes()) {
        if (!instancer.instance_event_listener(value, e)) {
            unknown.push_back(name + "=" + value);
        }
    }
    // A model event binding is called only when written as a call, "name(arguments)"; a bare name does nothing.
    for (const auto& [name, value] : e->attributes()) {
        // For "set_cur_config_index(6)" the bracket is at 20, and the first 20 characters are the
        // name to look up. An empty value has no bracket, so back() is not reached on it.
        const std::size_t open = value.find('(');
        const bool call = open != std::string::npos && value.back() == ')';
        // rfind with position 0 can only match at the start, which makes it a prefix test.
        if (name.rfind("data-event-", 0) == 0 && (!call || !kModelEvents.count(value.substr(0, open)))) {
            unknown.push_back(name + "=" + value);
        }
    }
    for (size_t i = 0; i < e->child_count(); ++i) {
        check_events(e->child(i), instancer, unknown);
    }
}

TEST_F(DocumentContract, EveryEventIsKnown) {
    for (const char* name : {"launcher.rml", "config_menu.rml", "config_sub_menu.rml"}) {
        qrml::Document* doc = load(name);
        ASSERT_NE(doc, nullptr);
        // A new list for each document keeps the failure text to the handlers of the one named.
        std::vector<std::string> unknown;
        check_events(doc, instancer, unknown);
        EXPECT_TRUE(unknown.empty()) << name << ": " << ::testing::PrintToString(unknown);
    }
}

// Joins the text nodes in document order and counts b elements on the way. Together they tell
// whether a label arrived as characters or was parsed into elements.
void collect_text(qrml::Element* e, std::string& out, size_t& elements_named_b) {
    elements_named_b += e->tag() == "b" ? 1 : 0;
    if (e->is_text()) {
        out += e->text();
    }
    for (size_t i = 0; i < e->child_count(); ++i) {
        collect_text(e->child(i), out, elements_named_b);
    }
}

TEST(DocumentMarkup, ShaderLabelsWithMarkupShowAsText) {
    // The services are in place before the models are bound and the document loads, so the preset
    // list already holds the hostile label.
    GraphicsServices services;
    services.shaders_supported = [] { return true; };
    services.list_shader_presets = [] {
        // The label mixes a tag, an entity and a data expression: each would be altered if the
        // text were parsed again after being inserted.
        return std::vector<ShaderPresetEntry>{{"", "None", "", true}, {"evil", "<b>Bold</b> &amp; {{x}}", "", true}};
    };
    set_graphics_services(services);
    UiEventListenerInstancer instancer;
    test::ModelHost host;
    host.system->set_event_listener_instancer(&instancer);
    register_config_events(instancer);
    ASSERT_TRUE(make_config_bindings(*host.context));
    qrml::Document* doc = host.context->load_document(kAssets + "/config_menu.rml");
    ASSERT_NE(doc, nullptr);
    doc->show();
    doc->update();
    std::string text;
    size_t bold = 0;
    collect_text(doc, text, bold);
    // The label must come out character for character, with the entity undecoded and the braces
    // unevaluated.
    EXPECT_NE(text.find("<b>Bold</b> &amp; {{x}}"), std::string::npos);
    EXPECT_EQ(bold, 0u) << "no element was made from the label";
    // The document is bound to the models and services, so the context is dropped before they are
    // cleared.
    host.context.reset();
    set_graphics_services({});
    menu_models() = MenuModels{};
}

TEST_F(DocumentContract, SettingsDocumentStructure) {
    qrml::Document* doc = load("config_menu.rml");
    ASSERT_NE(doc, nullptr);
    auto* tabset = dynamic_cast<qrml::ElementTabSet*>(doc->get_element_by_id("config_tabset"));
    ASSERT_NE(tabset, nullptr);
    ASSERT_NE(get_child_by_tag(tabset, "tabs"), nullptr);
    ASSERT_NE(get_child_by_tag(tabset, "panels"), nullptr);
    // Tabs and panels are paired by position, so the counts must agree; six also matches the
    // indices 0 to 5 that the menu code accepts.
    EXPECT_EQ(get_child_by_tag(tabset, "tabs")->child_count(), 6u);
    EXPECT_EQ(get_child_by_tag(tabset, "panels")->child_count(), 6u);
    qrml::Element* mods_tab = doc->get_element_by_id("tab_mods");
    ASSERT_NE(mods_tab, nullptr);
    EXPECT_EQ(get_child_by_tag(tabset, "tabs")->child(4), mods_tab) << "the mods tab is tab 4";
    EXPECT_NE(doc->get_element_by_id("config__close-menu-button"), nullptr);
    EXPECT_NE(doc->get_element_by_id("config__quit-game-button"), nullptr);
}

// Searches the raw text and not the loaded tree, so it also finds names in parts that build no
// element until some condition holds. A name missing here means a document was edited without its
// counterpart in the program.
TEST_F(DocumentContract, NamesTheProgramRelyOnAppearInTheText) {
    const std::string launcher = read_file("launcher.rml");
    const std::string config = read_file("config_menu.rml");
    const std::string sub_menu = read_file("config_sub_menu.rml");
    // Model variables, event names and the model's own name are looked for alike, as plain
    // substrings.
    for (const char* name : {"qvc_rom_valid", "qvc_code_state", "qvc_code_percent", "qvc_code_message",
                             "version_number", "select_rom", "retry_prepare", "start_game", "open_controls",
                             "open_settings", "open_mods", "exit_game", "launcher_model"}) {
        EXPECT_NE(launcher.find(name), std::string::npos) << name;
    }
    // Entries written with their quotes, such as "preset" and "shader", must be a whole attribute
    // value; without the quotes preset_ids or shader_ids would satisfy them.
    for (const char* name :
         {"nav_help__navigate",
          "nav_help__accept",
          "nav_help__exit",
          "nav_help__tabs",
          "nav_help__tabs_visible",
          "rumble_strength",
          "gyro_sensitivity",
          "mouse_sensitivity",
          "joystick_deadzone",
          "background_input_mode",
          "main_volume",
          "debug_enabled",
          "set_cur_config_index",
          "cur_config_index",
          "input_count",
          "input_device_is_keyboard",
          "get_input_name",
          "get_input_enum_name",
          "set_input_binding",
          "reset_input_bindings_to_defaults",
          "clear_input_bindings",
          "reset_single_input_binding_to_default",
          "set_input_row_focus",
          "inputs.array",
          "inputs.ACCEPT_MENU",
          "cur_input_row",
          "active_binding_input",
          "active_binding_slot",
          "res_option",
          "wm_option",
          "ar_option",
          "hr_option",
          "msaa_option",
          "api_option",
          "api_active",
          "rr_option",
          "rr_manual_value",
          "ds_option",
          "display_refresh_rate",
          "options_changed",
          "ds_info",
          "gfx_help__apply",
          "msaa2x_supported",
          "msaa4x_supported",
          "msaa8x_supported",
          "sample_positions_supported",
          "preset_ids",
          "preset_labels",
          "shader_ids",
          "border_ids",
          "border_labels",
          "shader_labels",
          "\"preset\"",
          "framerate",
          "framerate_custom",
          "resolution",
          "border_style",
          "borders_on",
          "shader_scope",
          "frame_interp",
          "\"shader\"",
          "shader_error",
          "shader_license",
          "shaders_supported",
          "shader_folder",
          "data-rml=\"shader_notices\"",
          "show_shader_notices",
          "shader_focus",
          "shader_rescan",
          "toggle_shader_notices",
          "apply_options",
          "config_keydown",
          "close_config_menu_backdrop",
          "close_config_menu",
          "open_quit_game_prompt",
          "toggle_input_device",
          "<vantic-mod-menu",
          "id=\"config_tabset\"",
          "id=\"tab_mods\"",
          "set_cur_config_index(6)\" data-event-focus=\"set_cur_config_index(6)\"><span class=\"label\">Shader"}) {
        EXPECT_NE(config.find(name), std::string::npos) << name;
    }
    // Both the tag and the id are matched, in this order of attributes, so swapping the attributes
    // in the document fails the test.
    EXPECT_NE(sub_menu.find("<vantic-config-sub-menu id=\"config_sub_menu\""), std::string::npos);
    // data-rml inserts its value as markup, which suits the notices required above but not an
    // error text that may quote a user's file.
    EXPECT_EQ(config.find("data-rml=\"shader_error\""), std::string::npos) << "user texts go through {{ }}";
}

}  // namespace
}  // namespace vanticui
