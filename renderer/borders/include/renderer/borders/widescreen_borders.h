#pragma once
// The renderer's side of the screen borders: one RGBA8 canvas whose middle `innerWidth` columns stand for the game
// picture, uploaded once per change and placed around the picture at every present, with the three settings
// that decide whether and how it is drawn. Settings and the waiting canvas are written from any thread; the GPU
// objects belong to the present thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/borders/border_plan.h"
#include "renderer/frame_pipeline/vi_renderer.h"
#include "renderer/interface/render_interface.h"

namespace PRISMO {

class WidescreenBorders {
public:
    enum class ShaderScope : uint32_t { Picture = 0, PictureAndBorders = 1 };
    static constexpr uint32_t MaxCanvasSide = 8192;

    WidescreenBorders() = default;
    WidescreenBorders(const WidescreenBorders&) = delete;
    WidescreenBorders& operator=(const WidescreenBorders&) = delete;
    // After the present thread has stopped.
    ~WidescreenBorders();

    void setEnabled(bool enabled);
    bool isEnabled() const;
    void setShaderScope(ShaderScope scope);
    ShaderScope getShaderScope() const;
    void setLinearFiltering(bool linear);

    // Copies the canvas for the next present. No pixels, or a width or height of 0, removes the canvas. Refused
    // (false, nothing changes): an inner width of 0 or above the width, a side above MaxCanvasSide, or fewer than
    // width x height x 4 bytes in the buffer.
    bool setCanvas(const uint8_t* rgba, size_t byteCount, uint32_t width, uint32_t height, uint32_t innerWidth);

    // Present thread. Takes this present's settings and records the upload of a waiting canvas; the staging buffer
    // of an earlier upload goes once a present has nothing to upload.
    void beginFrame(RenderDevice* device, RenderCommandList* commandList);
    // Where the canvas goes around the picture that `renderParams` draw; not visible without a canvas, with
    // borders off, or without a swap chain.
    BorderPlan plan(const VIRenderer::RenderParams& renderParams) const;
    // Records the canvas into the bound framebuffer, sampled like the picture but with the canvas's own filter.
    void drawCanvas(const VIRenderer::RenderParams& renderParams, const RenderViewport& viewport,
                    const RenderRect& scissor);
    // Keeps an offscreen BGRA target of this size for the composed path; false when it cannot be made.
    bool ensureComposeTarget(RenderDevice* device, uint32_t width, uint32_t height);

    RenderTexture* composeTexture() const { return compose.get(); }
    RenderFramebuffer* composeFramebuffer() const { return composeFb.get(); }
    VIRenderer& pictureRenderer() { return *pictureDraw; }
    VIRenderer& outputRenderer() { return *outputDraw; }

    // What the present thread holds, for checks after a present.
    bool hasCanvasTexture() const { return canvasTexture != nullptr; }
    bool hasUploadBuffer() const { return uploadBuffer != nullptr; }
    bool hasWaitingCanvas() const;

private:
    std::unique_ptr<VIRenderer> canvasDraw = std::make_unique<VIRenderer>();
    std::unique_ptr<VIRenderer> pictureDraw = std::make_unique<VIRenderer>();
    std::unique_ptr<VIRenderer> outputDraw = std::make_unique<VIRenderer>();

    mutable std::mutex mutex;
    bool enabled = false;
    ShaderScope shaderScope = ShaderScope::Picture;
    bool linearFiltering = false;
    bool canvasDirty = false;
    std::vector<uint8_t> pendingPixels;
    BorderCanvasSize pending;

    // Present thread only.
    std::unique_ptr<RenderTexture> canvasTexture;
    std::unique_ptr<RenderBuffer> uploadBuffer;
    BorderCanvasSize canvas;
    bool frameEnabled = false;
    bool frameLinearFiltering = false;
    std::unique_ptr<RenderTexture> compose;
    std::unique_ptr<RenderFramebuffer> composeFb;
    uint32_t composeWidth = 0;
    uint32_t composeHeight = 0;
};

}  // namespace PRISMO
