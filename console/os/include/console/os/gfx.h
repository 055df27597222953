#pragma once
// The application's window callbacks, driven by the runtime's main loop.
#include "base/contracts/renderer_seam.h"

namespace palimon {

struct gfx_callbacks_t {
    using gfx_data_t = void*;
    // Each may be left empty.
    gfx_data_t (*create_gfx)() = nullptr;
    renderer::WindowHandle (*create_window)(gfx_data_t data) = nullptr;
    // Pumps the window's events; called about every millisecond by the main loop.
    void (*update_gfx)(gfx_data_t data) = nullptr;
};

}  // namespace palimon
