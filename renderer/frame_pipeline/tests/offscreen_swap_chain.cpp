/*
 * Hands out textures in turn and, at each present, copies the presented one back into CPU memory.
 * Acquiring and presenting record into the same command list and signal the same fence, and each
 * waits on that fence before it returns, so the list is free to begin again at the next call. The
 * mutex covers just the kept picture and its count, which other threads may read; acquiring and
 * presenting must not overlap each other.
 */
#include "offscreen_swap_chain.h"

#include <cstring>

namespace prismo_test {

using namespace PRISMO;

OffscreenSwapChain::OffscreenSwapChain(RenderDevice* device, uint32_t width, uint32_t height, uint32_t imageCount)
    : device(device), width(width), height(height) {
    for (uint32_t i = 0; i < imageCount; ++i) {
        textures.push_back(device->createTexture(RenderTextureDesc::Texture2D(
            width, height, 1, RenderFormat::B8G8R8A8_UNORM, RenderTextureFlag::RENDER_TARGET)));
    }
    queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    list = queue->createCommandList(RenderCommandListType::DIRECT);
    fence = device->createCommandFence();
    RenderBufferDesc desc;
    // Four bytes a pixel without row padding: 64 x 48 needs 12288 bytes, the same size present()
    // reads back.
    desc.size = uint64_t(width) * height * 4;
    desc.heapType = RenderHeapType::READBACK;
    readback = device->createBuffer(desc);
}

OffscreenSwapChain::~OffscreenSwapChain() = default;

bool OffscreenSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    // On this path neither the index nor the semaphore is touched, so the caller has nothing to
    // wait on after false.
    if (empty) return false;
    *textureIndex = nextImage;
    nextImage = (nextImage + 1) % uint32_t(textures.size());
    // An empty submission stands for the display handing the image back.
    list->begin();
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    queue->executeCommandLists(lists, 1, nullptr, 0, &signalSemaphore, 1, fence.get());
    queue->waitForCommandFence(fence.get());
    return true;
}

bool OffscreenSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                                 uint32_t waitSemaphoreCount) {
    RenderTexture* texture = textures[textureIndex].get();
    list->begin();
    const RenderTextureBarrier toCopy{texture, RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    list->copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::B8G8R8A8_UNORM,
                                                                       width, height, 1, width),
                            RenderTextureCopyLocation::Subresource(texture, 0));
    const RenderBufferBarrier readable{readback.get(), RenderBufferAccess::READ};
    list->barriers(RenderBarrierStage::COPY, &readable, 1, nullptr, 0);
    const RenderTextureBarrier back{texture, RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStage::NONE, nullptr, 0, &back, 1);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    // Waiting on the caller's semaphores keeps the copy behind the drawing they stand for.
    queue->executeCommandLists(lists, 1, waitSemaphores, waitSemaphoreCount, nullptr, 0, fence.get());
    if (!queue->waitForCommandFence(fence.get())) return false;

    const uint64_t size = uint64_t(width) * height * 4;
    const RenderRange range{0, size};
    const void* mapped = readback->map(0, &range);
    // Taken after the fence wait, so a reader of the last picture is not held up by the GPU.
    std::lock_guard lock(mutex);
    picture.assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + size);
    // An empty range says the CPU wrote nothing to the mapped bytes.
    const RenderRange nothing{0, 0};
    readback->unmap(0, &nothing);
    ++presents;
    return true;
}

std::vector<uint8_t> OffscreenSwapChain::lastPicture() const {
    std::lock_guard lock(mutex);
    return picture;
}

uint32_t OffscreenSwapChain::presentCount() const {
    std::lock_guard lock(mutex);
    return presents;
}

}  // namespace prismo_test
