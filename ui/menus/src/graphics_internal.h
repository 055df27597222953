// Shared between the graphics tab's files.
#pragma once

#include <string>

#include "ui/engine/data_model.h"
#include "ui/menus/graphics_tab.h"

namespace vanticui {

const GraphicsServices& graphics_services();
void graphics_dirty(const char* name);
// Every edit that may move the detected preset or the values the extra settings force.
void dirty_qvc_graphics();
void dirty_all_graphics();
void dirty_shader_vars();
palimon::renderer::GraphicsConfig live_graphics();
qvc::ExtraGraphicsConfig live_extra();
void store_live_extra(const qvc::ExtraGraphicsConfig& extra);
std::string active_shader();
void load_working_copies();
std::string gfx_help_apply_now();
void bind_game_graphics(qrml::DataModelConstructor& model);

}  // namespace vanticui
