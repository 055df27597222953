#pragma once
// The present thread's drawing of the game picture into the swap-chain image: post-processing, the border canvas
// beside the picture, and the composed path where post-processing covers picture and borders as one image.
#include "renderer/frame_pipeline/vi_renderer.h"

namespace PRISMO {

class PostProcess;
class WidescreenBorders;

struct PresentDrawing {
    RenderDevice* device = nullptr;
    RenderCommandList* list = nullptr;
    RenderFramebuffer* screen = nullptr;
    // Either may be null.
    PostProcess* postProcess = nullptr;
    WidescreenBorders* borders = nullptr;
    VIRenderer* pictureRenderer = nullptr;
};

// Leaves `drawing.screen` bound, cleared to black and drawn. `params` names the picture (its texture already in
// the shader-read layout) or no texture when the present has no picture.
void drawPictureAndBorders(const PresentDrawing& drawing, VIRenderer::RenderParams params);

}  // namespace PRISMO
