// The launcher and each settings tab drawn by the engine's CPU rasteriser at 1280x720, against checked-in PNGs
// that were looked at. A channel may differ by 2; up to 400 such pixels are allowed for text edges.
// Regenerate with: QRML_UPDATE_GOLDENS=1 build/tests/menus_golden_tests
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "game/input/bindings.h"
#include "game/settings/settings_files.h"
#include "support/cpu_raster.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/engine/context.h"
#include "ui/engine/controls.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/input.h"
#include "ui/engine/system.h"
#include "ui/framework/ui_focus.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/config_tabs.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/input_capture.h"
#include "ui/menus/launcher.h"
#include "ui/menus/menu_models.h"

namespace vanticui {
namespace {

const std::string kAssets = QVC_ASSETS_DIR;
const std::string kGoldens = QVC_GOLDEN_DIR;

// Elements of the subtree, in document order, that carry `cls` and are shown.
void shown_with_class(qrml::Element* e, const char* cls, std::vector<qrml::Element*>& out) {
    if (!e->is_text() && e->has_class(cls) && e->is_visible()) out.push_back(e);
    for (size_t i = 0; i < e->child_count(); ++i) shown_with_class(e->child(i), cls, out);
}

// The point at fractions of the element's border box, in image pixels.
std::pair<int, int> point_in(qrml::Element* e, float fx, float fy) {
    qrml::Vec2 o = e->absolute_offset(qrml::BoxArea::Border);
    qrml::Vec2 size = e->border_box_size();
    return {static_cast<int>(o.x + fx * size.x), static_cast<int>(o.y + fy * size.y)};
}

// Elements of a long list lie partly below the window: only what the image holds can be read.
bool drawn_at(const qrml::test::Image& image, qrml::Element* e, float fx, float fy) {
    const auto [x, y] = point_in(e, fx, fy);
    return x >= 0 && y >= 0 && x < image.width && y < image.height;
}

qrml::Colour pixel_in(const qrml::test::Image& image, qrml::Element* e, float fx, float fy) {
    EXPECT_TRUE(drawn_at(image, e, fx, fy));
    const auto [x, y] = point_in(e, fx, fy);
    return drawn_at(image, e, fx, fy) ? image.at(x, y) : qrml::Colour{};
}

// The text a player sees in the subtree: elements hidden by their conditions say nothing.
std::string shown_text(qrml::Element* e) {
    if (!e->is_visible()) return {};
    if (e->is_text()) return e->inner_text();
    std::string text;
    for (size_t i = 0; i < e->child_count(); ++i) text += shown_text(e->child(i));
    return text;
}

class MenuGoldens : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's faces, so a character missing from one face falls back here as it does there.
        ASSERT_TRUE(load_interface_fonts(
            system.fonts(), [](const std::string& name) { return std::filesystem::path(QVC_RUNTIME_ASSETS) / name; }));
        system.set_event_listener_instancer(&instancer);
        register_launcher_events(instancer);
        register_config_events(instancer);
        qvc::reset_input_bindings();
    }
    void TearDown() override {
        context.reset();
        menu_models() = MenuModels{};
        reset_launcher_state();
        capture_state() = CaptureState{};
        set_launcher_services({});
        set_graphics_services({});
        set_config_menu_services({});
    }
    const qrml::test::Image& draw() {
        context->update();
        raster.clear({0, 0, 0, 255});
        context->render();
        return raster.target();
    }
    // The settings document over the real models, shown.
    void show_settings(qrml::Document*& doc, qrml::ElementTabSet*& tabset) {
        ASSERT_TRUE(make_config_bindings(*context));
        doc = context->load_document(kAssets + "/config_menu.rml");
        ASSERT_NE(doc, nullptr);
        doc->show();
        tabset = dynamic_cast<qrml::ElementTabSet*>(doc->get_element_by_id("config_tabset"));
        ASSERT_NE(tabset, nullptr);
    }
    void expect_golden(const char* name) {
        std::string failure = qrml::test::compare_golden(raster.target(), kGoldens + "/" + name + ".png", 2, 400);
        EXPECT_TRUE(failure.empty()) << name << ": " << failure;
    }

    qrml::test::CpuRaster raster{1280, 720, {0, 0, 0, 255}};
    UiEventListenerInstancer instancer;
    qrml::System system{&raster};
    std::unique_ptr<qrml::Context> context = std::make_unique<qrml::Context>(system, "main", qrml::Vec2i{1280, 720});
};

TEST_F(MenuGoldens, LauncherReady) {
    LauncherServices s;
    s.code_change_counter = [] { return 1; };
    s.code_state = [] { return 3; };
    s.code_progress = [] { return 1.0f; };
    s.code_message = [] { return std::string("Ready"); };
    s.version_text = [] { return std::string("0.1.4"); };
    set_launcher_services(s);
    launcher_state().rom_valid = true;
    ASSERT_TRUE(make_launcher_bindings(*context));
    launcher_ui_tick();
    qrml::Document* doc = context->load_document(kAssets + "/launcher.rml");
    ASSERT_NE(doc, nullptr);
    doc->show();
    const qrml::test::Image& image = draw();
    expect_golden("launcher_ready");
    qrml::Colour corner = image.at(2, 2);
    EXPECT_EQ(corner.r, 8) << "window background 8, 7, 13";
    EXPECT_EQ(corner.g, 7);
    EXPECT_EQ(corner.b, 13);
}

TEST_F(MenuGoldens, EachSettingsTab) {
    qrml::Document* doc = nullptr;
    qrml::ElementTabSet* tabset = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_settings(doc, tabset));
    // The mods tab is built from framework widgets; its goldens are drawn by the mod menu's own test.
    const char* names[] = {"config_general", "config_controls", "config_graphics",
                           "config_sound",   nullptr,           "config_debug"};
    for (int tab = 0; tab < 6; ++tab) {
        if (names[tab] == nullptr) continue;
        tabset->set_active_tab(tab);
        const qrml::test::Image& image = draw();
        expect_golden(names[tab]);
        std::vector<qrml::Element*> found;
        if (tab == 0) {
            // Rumble strength is 25 of 0..100: the cyan handle sits at a quarter of the track, the violet fill
            // covers what lies left of it and the track right of it stays dark.
            shown_with_class(doc, "range", found);
            ASSERT_FALSE(found.empty());
            qrml::Colour handle = pixel_in(image, found[0], 0.25f, 0.5f);
            EXPECT_EQ(handle.r, 23);
            EXPECT_EQ(handle.g, 214);
            EXPECT_EQ(handle.b, 232);
            qrml::Colour fill = pixel_in(image, found[0], 0.12f, 0.5f), track = pixel_in(image, found[0], 0.8f, 0.5f);
            EXPECT_GT(fill.r, track.r + 60) << "the fill is violet and brighter than the empty track";
            EXPECT_GT(fill.b, track.b + 60);
        }
        if (tab == 1) {
            // A's second slot is empty: it is a button as tall as the filled one beside it.
            shown_with_class(doc, "slot", found);
            ASSERT_GE(found.size(), 2u);
            EXPECT_EQ(found[0]->border_box_size().y, found[1]->border_box_size().y);
            EXPECT_EQ(found[0]->absolute_offset().y, found[1]->absolute_offset().y);
            EXPECT_GE(found[1]->border_box_size().y, 32.0f);
            // The controller glyph in the first slot sits mid-button: the rows of bright pixels between the
            // borders are centred on the inner box to within a pixel.
            int top = int(found[0]->absolute_offset().y), bottom = top + int(found[0]->border_box_size().y) - 1;
            int left = int(found[0]->absolute_offset().x) + 8,
                right = int(found[0]->absolute_offset().x + found[0]->border_box_size().x) - 8;
            int first = -1, last = -1;
            for (int y = top + 3; y < bottom - 2; ++y) {
                for (int x = left; x < right + 8; ++x) {
                    qrml::Colour c = image.at(x, y);
                    if (c.r + c.g + c.b > 350) {
                        if (first < 0) first = y;
                        last = y;
                        break;
                    }
                }
            }
            ASSERT_GE(first, 0) << "the glyph is drawn";
            EXPECT_LE(std::abs((first + last) - (top + bottom)), 2)
                << first << ".." << last << " in " << top << ".." << bottom;
        }
        if (tab == 2) {
            // No display rate is known here: the row says so rather than "0 Hz". The choices are round (radio
            // buttons): the top-left corner of the chosen preset's box shows the dark panel, its middle the cyan.
            std::vector<qrml::Element*> notes;
            shown_with_class(doc, "muted", notes);
            std::vector<std::string> display_notes;
            for (qrml::Element* note : notes) {
                if (note->inner_text().starts_with("Display: ")) display_notes.push_back(note->inner_text());
            }
            EXPECT_EQ(display_notes, std::vector<std::string>{"Display: rate unknown"});
            shown_with_class(doc, "radio", found);
            ASSERT_FALSE(found.empty());
            qrml::Element* chosen = nullptr;
            for (qrml::Element* radio : found) {
                if (!drawn_at(image, radio, 0.04f, 0.04f) || !drawn_at(image, radio, 0.5f, 0.5f)) continue;
                if (pixel_in(image, radio, 0.5f, 0.5f).g > 200 && chosen == nullptr) chosen = radio;
            }
            ASSERT_NE(chosen, nullptr);
            EXPECT_LT(pixel_in(image, chosen, 0.04f, 0.04f).g, 60) << "rounded corner";
        }
    }
}

// The antialiasing row of the shipped document offers the levels the device has and ticks exactly one: the stored
// level, or the nearest lower one offered when the device lacks it (a lavapipe device offers none).
TEST_F(MenuGoldens, AntialiasingRowTicksTheStoredOrNearestLowerOfferedLevel) {
    using palimon::renderer::Antialiasing;
    struct Case {
        int max;
        Antialiasing stored;
        std::vector<std::string> offered;
        const char* ticked;
    };
    const Case cases[] = {
        {0, Antialiasing::MSAA2X, {"None"}, "None"},
        {1, Antialiasing::MSAA4X, {"None", "MSAA2X"}, "MSAA2X"},
        {2, Antialiasing::MSAA4X, {"None", "MSAA2X", "MSAA4X"}, "MSAA4X"},
        {3, Antialiasing::None, {"None", "MSAA2X", "MSAA4X", "MSAA8X"}, "None"},
    };
    int max = 0;
    palimon::renderer::GraphicsConfig live;
    GraphicsServices services;
    services.max_msaa = [&] { return max; };
    services.get_graphics_config = [&] { return live; };
    set_graphics_services(services);
    qrml::Document* doc = nullptr;
    qrml::ElementTabSet* tabset = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_settings(doc, tabset));
    tabset->set_active_tab(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "max " << c.max << ", stored " << int(c.stored));
        max = c.max;
        live.msaa_option = c.stored;
        update_supported_options();
        context->update();
        std::vector<qrml::Element*> radios;
        shown_with_class(doc, "radio", radios);
        std::vector<std::string> offered, ticked;
        for (qrml::Element* radio : radios) {
            const std::string* name = radio->attribute("name");
            if (name == nullptr || *name != "msaa_option") continue;
            offered.push_back(*radio->attribute("value"));
            if (radio->has_attribute("checked")) ticked.push_back(offered.back());
        }
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(ticked, std::vector<std::string>{c.ticked});
        EXPECT_EQ(graphics_tab().new_options.msaa_option, c.stored) << "showing does not edit the setting";
    }
}

// A slider wears the same focus ring as a button, and its handle at 0 stays on the track. The golden holds two
// pictures of one row, cut from the full screen: the button focused by keys above, the slider at 0 below.
TEST_F(MenuGoldens, FocusedSliderAtZeroBesideFocusedButton) {
    qrml::Document* doc = context->load_document_from_memory(
        "<rml><head><link type='text/rcss' href='vantic.rcss'/></head><body><div class='window'>"
        "<div class='row' id='row'><button id='button'>Apply</button>"
        "<input id='slider' class='range' type='range' min='0' max='100' value='0'/></div></div></body></rml>",
        kAssets + "/focus_row.rml");
    ASSERT_NE(doc, nullptr);
    doc->show();
    qrml::Element* button = doc->get_element_by_id("button");
    qrml::Element* slider = doc->get_element_by_id("slider");
    qrml::Element* row = doc->get_element_by_id("row");
    qrml::test::Image golden;
    for (qrml::Element* focused : {button, slider}) {
        ASSERT_TRUE(context->set_focus(focused, true));
        const qrml::test::Image& image = draw();
        const auto [left, top] = point_in(row, 0, 0);
        const int right = point_in(slider, 1, 1).first;
        const int bottom = point_in(row, 1, 1).second;
        // The ring is the border (1.1 px here), white like the button's: read a row and a column inside it.
        const qrml::Vec2 edge = focused->absolute_offset(), size = focused->border_box_size();
        const qrml::Colour ring = image.at(int(edge.x + size.x / 2), int(edge.y + 0.6f));
        EXPECT_GT(ring.r + ring.g + ring.b, 3 * 200) << focused->id();
        if (focused == slider) {
            const qrml::Colour ring_left = image.at(int(edge.x + 0.6f), int(edge.y + size.y / 2));
            EXPECT_GT(ring_left.r + ring_left.g + ring_left.b, 3 * 200) << "the handle leaves the ring's left side";
            qrml::Element* handle = slider->child(slider->child_count() - 1)->child(0);
            ASSERT_EQ(handle->tag(), "sliderbar");
            const qrml::Vec2 track = slider->absolute_offset(qrml::BoxArea::Padding);
            EXPECT_GE(handle->absolute_offset().x, track.x) << "the handle starts on the track";
        }
        golden.width = right + 8 - left;
        golden.height += bottom - top;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right + 8; ++x) {
                const qrml::Colour c = image.at(x, y);
                golden.rgba.insert(golden.rgba.end(), {c.r, c.g, c.b, c.a});
            }
        }
    }
    std::string failure = qrml::test::compare_golden(golden, kGoldens + "/focus_slider_and_button.png", 2, 100);
    EXPECT_TRUE(failure.empty()) << failure;
}

// The post-processing list is long: Down from the top of the graphics tab walks down to a preset far below the
// first screen, which scrolls into view as focus reaches it; Return chooses it and the list stays where it is, the
// focus on the chosen preset.
TEST_F(MenuGoldens, ShaderPresetChosenByKeysStaysInView) {
    std::string active;
    GraphicsServices graphics;
    graphics.shaders_supported = [] { return true; };
    graphics.list_shader_presets = [] {
        std::vector<ShaderPresetEntry> presets{ShaderPresetEntry{"", "None", "", true}};
        for (int i = 1; i <= 16; ++i) {
            std::string id = "shader" + std::to_string(i);
            presets.push_back(ShaderPresetEntry{id, "Shader " + std::to_string(i), "", true});
        }
        return presets;
    };
    graphics.active_shader_preset = [&active] { return active; };
    graphics.get_extra_config = [&active] {
        qvc::ExtraGraphicsConfig extra;
        extra.shader = active;
        return extra;
    };
    graphics.set_extra_config = [&active](const qvc::ExtraGraphicsConfig& extra) { active = extra.shader; };
    set_graphics_services(graphics);
    ConfigMenuServices config;
    config.navigate_across_scroll_containers = qvc::ui::navigate_across_scroll_containers;
    set_config_menu_services(config);
    qrml::Document* doc = nullptr;
    qrml::ElementTabSet* tabset = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_settings(doc, tabset));
    tabset->set_active_tab(2);
    context->update();
    qrml::Element* panel = doc->get_element_by_id("panel_graphics");
    std::vector<qrml::Element*> radios, shaders;
    shown_with_class(panel, "radio", radios);
    shown_with_class(doc->get_element_by_id("config__shader-row"), "radio", shaders);
    ASSERT_EQ(shaders.size(), 17u);
    qrml::Element* wanted = shaders[12];
    ASSERT_TRUE(radios[0]->focus(true));
    // Each step ends with the focused choice whole inside the panel's view.
    const float view_top = panel->absolute_offset(qrml::BoxArea::Padding).y;
    const float view_bottom = view_top + panel->client_box().h;
    for (int steps = 0; steps < 40 && context->focus_element() != wanted; ++steps) {
        context->process_key_down(qrml::KI_DOWN, 0);
        context->update();
        qrml::Element* focused = context->focus_element();
        ASSERT_NE(focused, nullptr);
        EXPECT_GE(focused->absolute_offset().y, view_top) << "step " << steps;
        EXPECT_LE(focused->absolute_offset().y + focused->border_box_size().y, view_bottom) << "step " << steps;
    }
    ASSERT_EQ(context->focus_element(), wanted);
    const float scrolled = panel->scroll_top();
    EXPECT_GT(scrolled, 500.0f);
    context->process_key_down(qrml::KI_RETURN, 0);
    const qrml::test::Image& image = draw();
    expect_golden("config_graphics_shader_chosen");
    EXPECT_EQ(active, "shader12");
    EXPECT_EQ(panel->scroll_top(), scrolled) << "choosing keeps the list where it was";
    EXPECT_EQ(context->focus_element(), wanted) << "and the focus on the chosen preset";
    // The chosen preset is filled cyan; the one above it is an empty ring.
    EXPECT_GT(pixel_in(image, wanted, 0.5f, 0.5f).g, 200);
    EXPECT_LT(pixel_in(image, shaders[11], 0.5f, 0.5f).g, 60);
}

// Without a controller attached the controls tab opens on the keyboard's bindings, which are the ones that work; with
// one it opens on the controller's. The four stick rows say they are the stick's, not the d-pad's; the second golden is
// the tab scrolled down to them.
TEST_F(MenuGoldens, ControlsTabOpensOnTheAttachedDeviceAndNamesTheStickRows) {
    bool attached = false;
    ConfigMenuServices config;
    qrml::ElementTabSet* set = nullptr;
    config.tabset = [&set] { return set; };
    config.controller_attached = [&attached] { return attached; };
    set_config_menu_services(config);
    qrml::Document* doc = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_settings(doc, set));
    qrml::Element* device = doc->get_element_by_id("config__input-device-button");
    for (bool controller : {false, true, false}) {
        attached = controller;
        set_config_tab(static_cast<int>(ConfigTab::General));
        set_config_tab(static_cast<int>(ConfigTab::Controls));
        draw();
        EXPECT_EQ(shown_text(device), controller ? "Controller" : "Keyboard");
        std::vector<qrml::Element*> slots;
        shown_with_class(doc, "slot", slots);
        ASSERT_FALSE(slots.empty());
        const vantic::InputDevice shown = controller ? vantic::InputDevice::Controller : vantic::InputDevice::Keyboard;
        EXPECT_EQ(slots[0]->inner_text(), vantic::get_input_binding(vantic::GameInput::A, 0, shown).to_string());
    }
    expect_golden("config_controls_keyboard");

    std::vector<std::string> labels;
    std::vector<qrml::Element*> found;
    qrml::Element* panel = doc->get_element_by_id("panel_controls");
    shown_with_class(panel, "label", found);
    for (qrml::Element* label : found) labels.push_back(shown_text(label));
    ASSERT_EQ(labels.size(), 21u);
    EXPECT_EQ(labels[13], "D-Pad Left");
    EXPECT_EQ((std::vector<std::string>(labels.begin() + 14, labels.begin() + 18)),
              (std::vector<std::string>{"Stick Up", "Stick Down", "Stick Left", "Stick Right"}));
    EXPECT_EQ(labels[18], "Toggle Menu");
    panel->set_scroll_top(found[14]->absolute_offset().y - panel->absolute_offset(qrml::BoxArea::Padding).y);
    draw();
    expect_golden("config_controls_stick_rows");
}

// Up from the last binding slot walks the rows one by one while the panel scrolls back, then reaches the row of
// the device and reset buttons above the list, then the Controls tab, where it stays.
TEST_F(MenuGoldens, UpFromTheLastBindingWalksEveryRowToTheControlsTab) {
    ConfigMenuServices config;
    qrml::ElementTabSet* set = nullptr;
    config.tabset = [&set] { return set; };
    config.navigate_across_scroll_containers = qvc::ui::navigate_across_scroll_containers;
    set_config_menu_services(config);
    qrml::Document* doc = nullptr;
    ASSERT_NO_FATAL_FAILURE(show_settings(doc, set));
    set_config_tab(static_cast<int>(ConfigTab::Controls));
    context->update();
    qrml::Element* panel = doc->get_element_by_id("panel_controls");
    std::vector<qrml::Element*> slots;
    shown_with_class(panel, "slot", slots);
    ASSERT_EQ(slots.size(), 21u * 4);
    // A binding slot is named by its row; anything else by its id.
    auto name_of = [&slots](qrml::Element* e) -> std::string {
        if (e == nullptr) return "(none)";
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i] == e) return "row " + std::to_string(i / 4) + " slot " + std::to_string(i % 4);
        }
        return "#" + e->id();
    };
    std::vector<std::string> expected;
    for (int row = 19; row >= 0; --row) expected.push_back("row " + std::to_string(row) + " slot 3");
    expected.insert(expected.end(),
                    {"#config__reset-bindings-button", "#tab_controls", "#tab_controls", "#tab_controls"});
    ASSERT_TRUE(slots.back()->focus(true));
    context->update();
    // Each step inside the panel ends with the focused control whole inside the panel's view.
    const float view_top = panel->absolute_offset(qrml::BoxArea::Padding).y;
    const float view_bottom = view_top + panel->client_box().h;
    std::vector<std::string> walked;
    for (size_t step = 0; step < expected.size(); ++step) {
        context->process_key_down(qrml::KI_UP, 0);
        context->update();
        qrml::Element* focused = context->focus_element();
        walked.push_back(name_of(focused));
        if (focused == nullptr || focused->tag() == "tab") continue;
        EXPECT_GE(focused->absolute_offset().y, view_top) << "step " << step;
        EXPECT_LE(focused->absolute_offset().y + focused->border_box_size().y, view_bottom) << "step " << step;
    }
    EXPECT_EQ(walked, expected);
}

}  // namespace
}  // namespace vanticui
