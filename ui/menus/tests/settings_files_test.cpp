// Settings changed through the settings document's own controls reach the four files when the menu closes; the
// files are read back by python3's json module.
#include "game/settings/settings_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/os/renderer.h"
#include "game/input/bindings.h"
#include "game/settings/user_settings.h"
#include "model_fixture.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/engine/input.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/input_capture.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/settings_models.h"

namespace vanticui {
namespace {

namespace fs = std::filesystem;

// Depth first, testing e before its children, so the result is the first match in document order,
// or null if nothing matches. For a repeated row that is the template, not a copy.
qrml::Element* find_by_attribute(qrml::Element* e, const std::string& name, const std::string& value) {
    const std::string* v = e->attribute(name);
    if (v && *v == value) {
        return e;
    }
    for (size_t i = 0; i < e->child_count(); ++i) {
        if (qrml::Element* found = find_by_attribute(e->child(i), name, value)) {
            return found;
        }
    }
    return nullptr;
}

// Keeps descending after a match and appends to out in document order without clearing it, so
// callers can pick a row by index.
void all_by_attribute(qrml::Element* e, const std::string& name, const std::string& value,
                      std::vector<qrml::Element*>& out) {
    const std::string* v = e->attribute(name);
    if (v && *v == value) {
        out.push_back(e);
    }
    for (size_t i = 0; i < e->child_count(); ++i) {
        all_by_attribute(e->child(i), name, value, out);
    }
}

// Climbs two levels from the first element bound to the variable to reach the row of options, then
// compares the value of each option's first child. An input placed deeper or second in its wrapper
// would not be found. The loop runs at most once and only guards against a variable with no match.
qrml::Element* radio(qrml::Element* root, const std::string& variable, const std::string& value) {
    qrml::Element* first = find_by_attribute(root, "data-checked", variable);
    for (qrml::Element* e = first; e; e = nullptr) {
        qrml::Element* row = e->parent()->parent();
        for (size_t i = 0; i < row->child_count(); ++i) {
            qrml::Element* input = row->child(i)->child_count() ? row->child(i)->child(0) : nullptr;
            const std::string* v = input ? input->attribute("value") : nullptr;
            if (v && *v == value) {
                return input;
            }
        }
    }
    return nullptr;
}

TEST(SettingsFiles, ChangesThroughTheDocumentReachTheFiles) {
    fs::path folder = fs::path(::testing::TempDir()) / "menus_settings_files";
    // Leftovers from an earlier run could let the final check pass without anything being saved.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Known starting values make the results exact: one step left from 100 gives 99, and one click
    // turns debug mode on.
    qvc::set_main_volume(100);
    qvc::set_debug_mode_enabled(false);

    // The listeners outlive the documents that hold them.
    UiEventListenerInstancer instancer;
    test::ModelHost host;
    host.system->set_event_listener_instancer(&instancer);
    register_config_events(instancer);
    ASSERT_TRUE(make_config_bindings(*host.context));
    install_settings_dirty_hook();
    qrml::Document* doc = host.context->load_document(std::string(QVC_ASSETS_DIR) + "/config_menu.rml");
    ASSERT_NE(doc, nullptr);
    doc->show();
    doc->update();
    ConfigMenuServices services;
    // The lambda holds folder by reference, so the services are emptied at the end of the test,
    // before folder goes away. The test never calls save_config itself; the files appear only if
    // the menu calls this service.
    services.save_config = [&folder] { qvc::save_config(folder); };
    services.is_game_started = [] { return true; };
    set_config_menu_services(services);

    qrml::Element* volume = find_by_attribute(doc, "data-value", "main_volume");
    ASSERT_NE(volume, nullptr);
    volume->focus(true);
    host.context->process_key_down(qrml::KI_LEFT);
    doc->update();

    // The first match is the row template; its first copy is the row of input 0.
    std::vector<qrml::Element*> slot_buttons;
    all_by_attribute(doc, "data-event-click", "set_input_binding(i, 0)", slot_buttons);
    // One template plus 21 copies, which puts input 0 at index 1.
    ASSERT_EQ(slot_buttons.size(), 22u);
    slot_buttons[1]->click();
    ASSERT_EQ(vantic::get_scanned_input_index(), 0);
    // Ends the scan that the click started; the button number 3 must come back as input_id 3 in
    // the first slot of A.
    vantic::finish_scanning_input({vantic::kInputTypeControllerButton, 3});

    qrml::Element* fullscreen = radio(doc, "wm_option", "Fullscreen");
    ASSERT_NE(fullscreen, nullptr);
    fullscreen->click();
    doc->update();
    qrml::Element* debug = find_by_attribute(doc, "data-checked", "debug_enabled");
    ASSERT_NE(debug, nullptr);
    debug->click();
    doc->update();
    host.context->process_key_down(qrml::KI_F);
    host.context->process_key_down(qrml::KI_ESCAPE);

    // The folder becomes sys.argv[1]. A missing file, bad JSON or failed assert gives python3 a
    // non-zero exit status, and "is True" also rejects a plain 1.
    std::string check =
        "/usr/bin/python3 -c \"import json,sys; d=sys.argv[1]; "
        "s=json.load(open(d+'/sound.json')); g=json.load(open(d+'/graphics.json')); "
        "n=json.load(open(d+'/general.json')); c=json.load(open(d+'/controls.json')); "

        "assert s['main_volume']==99, s; assert g['wm_option']=='Fullscreen', g; "
        "assert n['debug_mode'] is True, n; "
        "assert c['controller']['A'][0]=={'input_id': 3, 'input_type': 3}, c['controller']['A']\" " +
        folder.string();
    EXPECT_EQ(std::system(check.c_str()), 0);
    set_config_menu_services({});
    menu_models() = MenuModels{};
}

}  // namespace
}  // namespace vanticui
