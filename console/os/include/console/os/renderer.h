#pragma once
// The OS layer's side of the renderer seam: the shared graphics configuration.
#include "base/contracts/renderer_seam.h"

namespace palimon::renderer {

// The shared configuration, kept by the OS layer's event threads under their lock. Storing queues a configuration
// update for the gfx thread.
void set_graphics_config(const GraphicsConfig& config);
GraphicsConfig get_graphics_config();

}  // namespace palimon::renderer
