/*
 * Chooses the back end for an API: Vulkan receives the options, and any value the switch misses
 * gives null.
 */
#include "renderer/factory/render_factory.h"

#include "renderer/vulkan/vulkan_entry.h"

namespace PRISMO {

std::unique_ptr<RenderInterface> createRenderInterface(RenderApi api, const RenderInterfaceOptions& options) {
    switch (api) {
        case RenderApi::VULKAN:
            return CreateVulkanInterface(options);
    }
    return nullptr;
}

}  // namespace PRISMO
