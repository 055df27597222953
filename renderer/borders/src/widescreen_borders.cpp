/*
 * Hands a border canvas from the threads that set it to the present thread, uploads it and draws
 * it around the picture. The setters and setCanvas only store values under the mutex; beginFrame
 * takes them over once per present, and plan and drawCanvas then work from that snapshot without
 * locking. So beginFrame has to run before plan, and drawCanvas needs the canvas texture that a
 * visible plan implies. The offscreen target of ensureComposeTarget is kept across presents and
 * remade when its size changes.
 */
#include "renderer/borders/widescreen_borders.h"

#include <cstring>

namespace PRISMO {
namespace {

constexpr uint32_t RgbaBytes = 4;
// Rows of a buffer copied into a texture start at multiples of this many bytes.
constexpr uint32_t UploadRowAlignment = 256;

}  // namespace

// The framebuffer goes before the texture attached to it. No lock is taken, so no other thread may
// still be calling in.
WidescreenBorders::~WidescreenBorders() {
    composeFb.reset();
    compose.reset();
    uploadBuffer.reset();
    canvasTexture.reset();
    pendingPixels.clear();
    outputDraw.reset();
    pictureDraw.reset();
    canvasDraw.reset();
}

void WidescreenBorders::setEnabled(bool value) {
    std::lock_guard lock(mutex);
    enabled = value;
}

bool WidescreenBorders::isEnabled() const {
    std::lock_guard lock(mutex);
    return enabled;
}

void WidescreenBorders::setShaderScope(ShaderScope scope) {
    std::lock_guard lock(mutex);
    shaderScope = scope;
}

WidescreenBorders::ShaderScope WidescreenBorders::getShaderScope() const {
    std::lock_guard lock(mutex);
    return shaderScope;
}

void WidescreenBorders::setLinearFiltering(bool linear) {
    std::lock_guard lock(mutex);
    linearFiltering = linear;
}

bool WidescreenBorders::hasWaitingCanvas() const {
    std::lock_guard lock(mutex);
    return canvasDirty;
}

bool WidescreenBorders::setCanvas(const uint8_t* rgba, size_t byteCount, uint32_t width, uint32_t height,
                                  uint32_t innerWidth) {
    // A removal is stored as empty pixels with canvasDirty set, which beginFrame reads as "drop
    // the texture". It is tested before the limits, so the inner width does not matter here.
    if (rgba == nullptr || width == 0 || height == 0) {
        std::lock_guard lock(mutex);
        pendingPixels.clear();
        pending = {};
        canvasDirty = true;
        return true;
    }
    if (innerWidth == 0 || innerWidth > width || width > MaxCanvasSide || height > MaxCanvasSide) return false;
    // Widened before multiplying; with both sides capped at 8192 the product is at most 268435456
    // bytes.
    const size_t bytes = size_t(width) * height * RgbaBytes;
    if (byteCount < bytes) return false;
    // Allocated and filled before locking, so the present thread does not wait for a large copy. A
    // second canvas set before the next present replaces the first.
    std::vector<uint8_t> copy(rgba, rgba + bytes);
    std::lock_guard lock(mutex);
    pendingPixels = std::move(copy);
    pending = {width, height, innerWidth};
    canvasDirty = true;
    return true;
}

void WidescreenBorders::beginFrame(RenderDevice* device, RenderCommandList* commandList) {
    std::vector<uint8_t> pixels;
    BorderCanvasSize size;
    {
        std::lock_guard lock(mutex);
        frameEnabled = enabled;
        frameLinearFiltering = linearFiltering;
        // The texture stays in use. Only the staging buffer goes, which had to outlive the
        // beginFrame that filled it because the copy is merely recorded there.
        if (!canvasDirty) {
            uploadBuffer.reset();
            return;
        }
        // Moving keeps the locked section short. The clear is needed because a moved-from vector
        // has no guaranteed content.
        pixels = std::move(pendingPixels);
        pendingPixels.clear();
        size = pending;
        canvasDirty = false;
    }
    // The old canvas is dropped before anything can fail, so a removal or a failed upload leaves
    // no texture and plan reports nothing visible.
    canvasTexture.reset();
    uploadBuffer.reset();
    canvas = {};
    if (pixels.empty()) return;

    const uint32_t rowBytes = size.width * RgbaBytes;
    // Rounds the row up to the alignment: 480 texels are 1920 bytes and become 2048, passed to the
    // copy below as 512 texels.
    const uint32_t pitch = (rowBytes + UploadRowAlignment - 1) / UploadRowAlignment * UploadRowAlignment;
    canvasTexture =
        device->createTexture(RenderTextureDesc::Texture2D(size.width, size.height, 1, RenderFormat::R8G8B8A8_UNORM));
    RenderBufferDesc desc;
    desc.size = uint64_t(pitch) * size.height;
    desc.heapType = RenderHeapType::UPLOAD;
    uploadBuffer = device->createBuffer(desc);
    auto* mapped = uploadBuffer != nullptr ? static_cast<uint8_t*>(uploadBuffer->map()) : nullptr;
    // The waiting pixels are already taken at this point, so after a failure the borders stay away
    // until setCanvas is called again.
    if (canvasTexture == nullptr || mapped == nullptr) {
        canvasTexture.reset();
        uploadBuffer.reset();
        return;
    }
    // Copied row by row because the source rows are tightly packed while the buffer's rows are
    // padded to the pitch.
    for (uint32_t row = 0; row < size.height; ++row) {
        std::memcpy(mapped + size_t(row) * pitch, pixels.data() + size_t(row) * rowBytes, rowBytes);
    }
    uploadBuffer->unmap();
    const RenderTextureBarrier toCopy{canvasTexture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    commandList->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(canvasTexture.get()),
        RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), RenderFormat::R8G8B8A8_UNORM, size.width,
                                                   size.height, 1, pitch / RgbaBytes));
    // drawCanvas samples the texture, so it has to leave the copy layout before any draw recorded
    // after this.
    const RenderTextureBarrier toRead{canvasTexture.get(), RenderTextureLayout::SHADER_READ};
    commandList->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    canvas = size;
}

BorderPlan WidescreenBorders::plan(const VIRenderer::RenderParams& renderParams) const {
    if (!frameEnabled || canvasTexture == nullptr || renderParams.swapChain == nullptr) return {};
    const RenderSwapChain& swapChain = *renderParams.swapChain;
    const VIPlacement placement = VIRenderer::getViewportAndScissor(
        swapChain, renderParams.vi, renderParams.resolutionScale, renderParams.downsamplingScale);
    return planBorderCanvas(canvas, placement.viewport, placement.scissor, swapChain.getWidth(), swapChain.getHeight());
}

void WidescreenBorders::drawCanvas(const VIRenderer::RenderParams& renderParams, const RenderViewport& viewport,
                                   const RenderRect& scissor) {
    // A copy, so the caller's parameters still describe the picture; whatever is not replaced
    // below is shared with it.
    VIRenderer::RenderParams params = renderParams;
    params.texture = canvasTexture.get();
    params.textureFormat = RenderFormat::R8G8B8A8_UNORM;
    params.textureWidth = canvas.width;
    params.textureHeight = canvas.height;
    params.videoResolutionFromTexture = true;
    // Uses the value taken in beginFrame, so a change made during a present shows from the next
    // one.
    params.filtering = frameLinearFiltering ? PictureFiltering::Linear : PictureFiltering::Nearest;
    params.viewportOverride = true;
    params.viewport = viewport;
    params.scissor = scissor;
    canvasDraw->render(params);
}

bool WidescreenBorders::ensureComposeTarget(RenderDevice* device, uint32_t width, uint32_t height) {
    if (compose != nullptr && composeWidth == width && composeHeight == height) return true;
    // Released first because it refers to the texture that is replaced next.
    composeFb.reset();
    compose = device->createTexture(
        RenderTextureDesc::Texture2D(width, height, 1, RenderFormat::B8G8R8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
    if (compose == nullptr) {
        composeWidth = composeHeight = 0;
        return false;
    }
    // The description holds the address of this local pointer, so it must stay in scope until
    // createFramebuffer has returned.
    const RenderTexture* attachment = compose.get();
    RenderFramebufferDesc desc;
    desc.colorAttachments = &attachment;
    desc.colorAttachmentsCount = 1;
    composeFb = device->createFramebuffer(desc);
    composeWidth = width;
    composeHeight = height;
    return composeFb != nullptr;
}

}  // namespace PRISMO
