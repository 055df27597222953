#pragma once
// The graphics API chosen on the command line, which wins over the graphics settings for this run.
#include <optional>

#include "base/contracts/renderer_seam.h"

namespace qvc::renderer {

void set_api_override(palimon::renderer::GraphicsApi api);
std::optional<palimon::renderer::GraphicsApi> api_override();
// Reads every "--graphics-api VALUE" pair; a later one wins, an unknown value is reported and ignored.
void apply_graphics_api_arguments(int argc, const char* const* argv);

}  // namespace qvc::renderer
