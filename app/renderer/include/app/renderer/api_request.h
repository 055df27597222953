#pragma once
// The graphics API this run asks for and who asked for it, and the plain word when the platform lacks it.
#include <optional>

#include "base/contracts/renderer_seam.h"

namespace qvc::renderer {

struct ApiRequest {
    palimon::renderer::GraphicsApi api = palimon::renderer::GraphicsApi::Auto;
    bool from_command_line = false;
};

// The command line's choice wins over the graphics settings for this run.
ApiRequest requested_api(std::optional<palimon::renderer::GraphicsApi> command_line,
                         palimon::renderer::GraphicsApi settings);
// Prints one "[renderer]" line when the request names a back end this platform lacks (Direct3D 12), which runs
// Vulkan instead; a request that can be met, Auto included, prints nothing. True when the line was printed.
bool report_unavailable_api(const ApiRequest& request);

}  // namespace qvc::renderer
