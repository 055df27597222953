/*
 * Decides whether the command line or the settings name the graphics API, and remembers which one
 * did so that the log line for an unavailable Direct3D 12 request can say where it came from.
 */
#include "app/renderer/api_request.h"

#include "base/platform/log.h"

namespace qvc::renderer {

using palimon::renderer::GraphicsApi;

ApiRequest requested_api(std::optional<GraphicsApi> command_line, GraphicsApi settings) {
    if (command_line.has_value()) {
        return {*command_line, true};
    }
    return {settings, false};
}

bool report_unavailable_api(const ApiRequest& request) {
    // Only reports: the request stays as it is, and apis_available_here makes the actual switch to
    // Vulkan.
    if (request.api != GraphicsApi::D3D12) {
        return false;
    }
    platform::log::print(platform::log::Area::Renderer,
                         "Direct3D 12 is not available on this platform; using Vulkan instead (requested by %s)",
                         request.from_command_line ? "the command line" : "the graphics settings");
    return true;
}

}  // namespace qvc::renderer
