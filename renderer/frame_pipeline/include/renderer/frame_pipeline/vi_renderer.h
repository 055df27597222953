#pragma once
// Draws the picture the video interface shows into the output image: the framebuffer's texture, fitted into the
// fixed 640 x 480 output space that is centred and scaled uniformly into the swap chain's image.
#include <cstdint>
#include <memory>

#include "renderer/frame_pipeline/vi_record.h"
#include "renderer/interface/render_interface.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"

namespace PRISMO {

enum class PictureFiltering : uint32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };

class VIRenderer {
public:
    struct RenderParams {
        RenderDevice* device = nullptr;
        RenderCommandList* commandList = nullptr;
        // Already in the shader-read layout.
        RenderTexture* texture = nullptr;
        const RenderSwapChain* swapChain = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        RenderFormat textureFormat = RenderFormat::UNKNOWN;
        VIPoint resolutionScale{1.0f, 1.0f};
        uint32_t downsamplingScale = 1;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        PictureFiltering filtering = PictureFiltering::Linear;
        VIRecord vi;
        bool videoResolutionFromTexture = false;
        bool viewportOverride = false;
        RenderViewport viewport;
        RenderRect scissor;
        // Not above 0: the record's own gamma.
        float gamma = 0.0f;
    };

    VIRenderer() = default;
    VIRenderer(const VIRenderer&) = delete;
    VIRenderer& operator=(const VIRenderer&) = delete;

    // Records the draw into the list, whose framebuffer is already set. Nothing is recorded without a texture or
    // a pipeline.
    void render(const RenderParams& params);
    static VIPlacement getViewportAndScissor(const RenderSwapChain& swapChain, const VIRecord& vi,
                                             VIPoint resolutionScale, uint32_t downsamplingScale);

private:
    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet;
    const RenderSampler* descriptorSetSampler = nullptr;
};

}  // namespace PRISMO
