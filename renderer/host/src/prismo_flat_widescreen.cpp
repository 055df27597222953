/*
 * Gives the host flat C functions for the widescreen borders: each call reaches the live
 * components behind an opaque handle and forwards to the border canvas it finds there. Without a
 * canvas the setters have no effect, and the getters and the canvas upload answer 0, so 0 can mean
 * "off", "refused" or "no canvas".
 */
#include "renderer/host/live_applications.h"
#include "renderer/host/post_effects.h"
#include "renderer/host/prismo_flat.h"

namespace {

// Runs `body` on the handle's border canvas; does nothing without one.
template <typename F>
void withBorders(void* handle, F&& body) {
    PRISMO::LiveApplications::with(handle, [&](const PRISMO::LiveComponents& components) {
        if (components.borders != nullptr) {
            body(*components.borders);
        }
    });
}

}  // namespace

extern "C" {

int prismo_widescreen_supported(void) { return 1; }

void prismo_widescreen_set_enabled(void* handle, int enabled) {
    withBorders(handle, [&](PRISMO::BorderCanvas& borders) { borders.setEnabled(enabled != 0); });
}

int prismo_widescreen_is_enabled(void* handle) {
    int result = 0;
    withBorders(handle, [&](PRISMO::BorderCanvas& borders) { result = borders.isEnabled() ? 1 : 0; });
    return result;
}

int prismo_widescreen_set_canvas(void* handle, const uint8_t* rgba, size_t byteCount, int width, int height,
                                 int innerWidth) {
    // Checked before the casts to uint32_t, because a width of -1 would otherwise reach the canvas
    // as 4294967295.
    if (width < 0 || height < 0 || innerWidth < 0) {
        return 0;
    }
    int result = 0;
    withBorders(handle, [&](PRISMO::BorderCanvas& borders) {
        result = borders.setCanvas(rgba, byteCount, uint32_t(width), uint32_t(height), uint32_t(innerWidth)) ? 1 : 0;
    });
    return result;
}

// Just 1 selects the scope that covers picture and borders; other values, 2 or -1 for example,
// select the picture alone.
void prismo_widescreen_set_shader_scope(void* handle, int scope) {
    withBorders(handle, [&](PRISMO::BorderCanvas& borders) { borders.setShaderScope(scope == 1); });
}

int prismo_widescreen_get_shader_scope(void* handle) {
    int result = 0;
    withBorders(handle, [&](PRISMO::BorderCanvas& borders) { result = borders.getShaderScope() ? 1 : 0; });
    return result;
}

void prismo_widescreen_set_filter(void* handle, int linear) {
    withBorders(handle, [&](PRISMO::BorderCanvas& borders) { borders.setLinearFiltering(linear != 0); });
}

}  // extern "C"
