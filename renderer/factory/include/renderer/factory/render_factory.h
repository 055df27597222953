#pragma once
// The one entry that knows which concrete back end stands behind an API.
#include <memory>

#include "renderer/interface/render_interface.h"
#include "renderer/interface/render_interface_options.h"

namespace PRISMO {

// Null when the API cannot be initialised here (the reason is printed on standard error).
std::unique_ptr<RenderInterface> createRenderInterface(RenderApi api, const RenderInterfaceOptions& options = {});

}  // namespace PRISMO
