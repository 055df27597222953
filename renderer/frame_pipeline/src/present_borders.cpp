/*
 * Puts the picture on the screen, with an optional border canvas around it and optional
 * post-processing. drawPictureAndBorders picks one of two routes. The composed route draws canvas
 * and picture into an offscreen target, so that post-processing covers both, and then draws the
 * result to the screen. The direct route processes the picture alone and draws canvas and picture
 * straight to the screen; it also takes over when the compose target cannot be made.
 */
#include "present_borders.h"

#include <algorithm>

#include "renderer/borders/widescreen_borders.h"
#include "renderer/postprocess/post_process.h"

namespace PRISMO {
namespace {

constexpr RenderColor OpaqueBlack{0.0f, 0.0f, 0.0f, 1.0f};

void toLayout(RenderCommandList* list, RenderTexture* texture, RenderTextureLayout layout) {
    const RenderTextureBarrier barrier{texture, layout};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
}

// The chain renders into its own targets before the swap-chain image is bound; its result then takes the
// picture's place on screen, unfiltered when it already has the on-screen size.
void postProcessPicture(const PresentDrawing& drawing, VIRenderer::RenderParams& params) {
    if (drawing.postProcess == nullptr) return;
    // Worked out from the unprocessed picture, before the texture and its size are replaced below.
    const VIPlacement placement = VIRenderer::getViewportAndScissor(*params.swapChain, params.vi,
                                                                    params.resolutionScale, params.downsamplingScale);
    PostProcessOutput output;
    // When the chain declines, params stay as they were and the original picture is drawn.
    if (!drawing.postProcess->process(drawing.list, params.texture, params.textureFormat, params.textureWidth,
                                      params.textureHeight, placement.videoResolution.x, placement.videoResolution.y,
                                      placement.viewport.width, placement.viewport.height, output)) {
        return;
    }
    params.texture = output.texture;
    params.textureWidth = output.width;
    params.textureHeight = output.height;
    // The new texture's size no longer follows from the video settings and the resolution scale,
    // so the renderer has to take the resolution from the texture itself.
    params.videoResolutionFromTexture = true;
    if (output.exactSize) params.filtering = PictureFiltering::Nearest;
}

// Canvas and picture into the compose target at the picture's texel density, post-processing over both, the
// result onto the screen over the canvas's scissor. False, with nothing recorded, when the target cannot be made.
bool drawComposed(const PresentDrawing& drawing, const VIRenderer::RenderParams& params, const BorderPlan& plan) {
    WidescreenBorders& borders = *drawing.borders;
    RenderCommandList* list = drawing.list;
    const VIPlacement placement = VIRenderer::getViewportAndScissor(*params.swapChain, params.vi,
                                                                    params.resolutionScale, params.downsamplingScale);
    // A picture 480 texels high shown 960 pixels high gives 0.5, so the target needs about half
    // the canvas's on-screen size. The lower bound of 1 avoids a division by zero and a density of
    // zero.
    const float texelsPerPixel =
        std::max(placement.videoResolution.y, 1.0f) / std::max(placement.viewport.height, 1.0f);
    const RenderRect& area = plan.canvasScissor;
    const ComposeSize size = composeSizeFor(area, texelsPerPixel);
    if (!borders.ensureComposeTarget(drawing.device, size.width, size.height)) return false;

    RenderTexture* target = borders.composeTexture();
    // The target must be writable before it is bound, and it goes back to a readable layout once
    // canvas and picture are drawn, because the following passes sample it.
    toLayout(list, target, RenderTextureLayout::COLOR_WRITE);
    list->setFramebuffer(borders.composeFramebuffer());
    list->clearColor(0, OpaqueBlack);
    const RenderRect whole{0, 0, int32_t(size.width), int32_t(size.height)};
    // The canvas goes first so that the picture lands on top. The area's left and top are passed
    // along because the target covers just the canvas scissor, not the whole screen.
    borders.drawCanvas(params, scaleViewport(plan.canvasViewport, area.left, area.top, texelsPerPixel), whole);
    VIRenderer::RenderParams picture = params;
    picture.viewportOverride = true;
    picture.viewport = scaleViewport(plan.pictureViewport, area.left, area.top, texelsPerPixel);
    picture.scissor = scaleRectInto(plan.pictureScissor, area.left, area.top, texelsPerPixel, size);
    borders.pictureRenderer().render(picture);
    toLayout(list, target, RenderTextureLayout::SHADER_READ);

    // Starts again from params rather than from the picture copy, whose viewport and scissor are
    // in compose target coordinates.
    VIRenderer::RenderParams output = params;
    output.texture = target;
    output.textureFormat = RenderFormat::B8G8R8A8_UNORM;
    output.textureWidth = size.width;
    output.textureHeight = size.height;
    const uint32_t outWidth = uint32_t(area.right - area.left);
    const uint32_t outHeight = uint32_t(area.bottom - area.top);
    PostProcessOutput processed;
    // If there is no chain, or it declines, output keeps pointing at the compose target and the
    // unprocessed composition is shown.
    if (drawing.postProcess != nullptr &&
        drawing.postProcess->process(list, target, RenderFormat::B8G8R8A8_UNORM, size.width, size.height,
                                     float(size.width), float(size.height), float(outWidth), float(outHeight),
                                     processed)) {
        output.texture = processed.texture;
        output.textureWidth = processed.width;
        output.textureHeight = processed.height;
        if (processed.exactSize) output.filtering = PictureFiltering::Nearest;
    }
    list->setFramebuffer(drawing.screen);
    // The canvas scissor may be smaller than the screen, so whatever lies outside it has to be
    // cleared to black.
    list->clearColor(0, OpaqueBlack);
    toLayout(list, output.texture, RenderTextureLayout::SHADER_READ);
    output.videoResolutionFromTexture = true;
    // The picture was already drawn into the compose target with the gamma in params; 1 here keeps
    // it from being applied a second time.
    output.gamma = 1.0f;
    output.viewportOverride = true;
    output.viewport = RenderViewport{float(area.left), float(area.top), float(outWidth), float(outHeight), 0.0f, 1.0f};
    output.scissor = area;
    borders.outputRenderer().render(output);
    return true;
}

}  // namespace

// params is taken by value because postProcessPicture swaps in another texture and size, which
// must not reach the caller.
void drawPictureAndBorders(const PresentDrawing& drawing, VIRenderer::RenderParams params) {
    RenderCommandList* list = drawing.list;
    // Without a picture the screen is still cleared, and neither borders nor post-processing run.
    if (params.texture == nullptr) {
        list->setFramebuffer(drawing.screen);
        list->clearColor(0, OpaqueBlack);
        return;
    }
    // Stays at its defaults when there are no borders. A default plan must not be visible, since
    // the drawing step below uses the borders pointer on the strength of plan.visible alone.
    BorderPlan plan;
    if (drawing.borders != nullptr) {
        drawing.borders->beginFrame(drawing.device, list);
        plan = drawing.borders->plan(params);
        const bool composed = composeBordersWithPicture(
            plan.visible, drawing.postProcess != nullptr && drawing.postProcess->isEnabled(),
            drawing.borders->getShaderScope() == WidescreenBorders::ShaderScope::PictureAndBorders);
        if (composed && drawComposed(drawing, params, plan)) return;
    }
    // Must come before the screen is bound, as the chain binds targets of its own.
    postProcessPicture(drawing, params);
    list->setFramebuffer(drawing.screen);
    list->clearColor(0, OpaqueBlack);
    // Drawn before the picture, so the picture covers the canvas where the two overlap.
    if (plan.visible) drawing.borders->drawCanvas(params, plan.canvasViewport, plan.canvasScissor);
    drawing.pictureRenderer->render(params);
}

}  // namespace PRISMO
