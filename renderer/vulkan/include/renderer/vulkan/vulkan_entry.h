#pragma once
#include <memory>

#include "renderer/interface/render_interface.h"
#include "renderer/interface/render_interface_options.h"

namespace PRISMO {

// Loads the Vulkan library and creates the instance; null when either fails.
std::unique_ptr<RenderInterface> CreateVulkanInterface(const RenderInterfaceOptions& options = {});

}  // namespace PRISMO
