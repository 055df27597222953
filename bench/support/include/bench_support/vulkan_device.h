#pragma once
// One Vulkan device per benchmark program; null when no driver answers, and each benchmark then skips.
#include <memory>

#include "renderer/factory/render_factory.h"

namespace bench_support {

struct VulkanDevice {
    std::unique_ptr<PRISMO::RenderInterface> renderInterface = PRISMO::createRenderInterface(PRISMO::RenderApi::VULKAN);
    std::unique_ptr<PRISMO::RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
};

}  // namespace bench_support
