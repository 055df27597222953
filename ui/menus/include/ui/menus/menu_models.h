// Handles of the settings menu's data models; empty until the models are made. Guarded by the UI lock.
#pragma once

#include "ui/engine/data_model.h"

namespace vanticui {

struct MenuModels {
    qrml::DataModelHandle nav_help;
    qrml::DataModelHandle general;
    qrml::DataModelHandle controls;
    qrml::DataModelHandle graphics;
    qrml::DataModelHandle sound;
    qrml::DataModelHandle debug;
};

MenuModels& menu_models();

// The last menu input came from a controller (false: keyboard or mouse).
bool& cont_active();
// Row of the active tab whose description is shown; -1 none. Shared by every settings tab.
int& focused_config_option_index();

// Marks `name` dirty when the model exists.
void mark_dirty(qrml::DataModelHandle& model, const char* name);
void mark_dirty_all(qrml::DataModelHandle& model);

}  // namespace vanticui
