// The settings menu's small models: navigation help, general (input tuning), sound and debug, the description
// row every tab shares, and the hook that marks their variables when a setting changes elsewhere.
#pragma once

#include <string>

namespace qrml {
class Context;
class DataModelConstructor;
class Event;
}  // namespace qrml

namespace vanticui {

void bind_config_list_events(qrml::DataModelConstructor& model);
// The row events' rule: -1 from a "mouseout" that bubbled up from a child of the row is ignored.
bool row_event_counts(int index, const qrml::Event& event);

bool make_nav_help_bindings(qrml::Context& context);
bool make_general_bindings(qrml::Context& context);
bool make_sound_options_bindings(qrml::Context& context);
bool make_debug_bindings(qrml::Context& context);
// Lets the settings' setters mark their variables; installed once the models exist.
void install_settings_dirty_hook();

}  // namespace vanticui

namespace vantic {

// Which device drives the menus; marks the help glyphs only on a change.
void config_menu_set_cont_or_kb(bool cont);

}  // namespace vantic
