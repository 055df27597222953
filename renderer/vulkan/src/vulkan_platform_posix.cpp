#include "vulkan_backend.h"

namespace PRISMO {

const std::vector<const char*>& platformSurfaceExtensions() {
    // The window systems an SDL window may live on here; whichever the loader offers is enabled.
    static const std::vector<const char*> extensions = {"VK_KHR_xlib_surface", "VK_KHR_xcb_surface",
                                                        "VK_KHR_wayland_surface"};
    return extensions;
}

}  // namespace PRISMO
