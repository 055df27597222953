/*
 * Records, submits and presents one frame at a time, then waits for the fence so that the single
 * command list can be recorded again. Semaphores order the work on the GPU: the submit waits for
 * the acquire and signals the image's own semaphore, which is handed to the present.
 */
#include "renderer/interface/testing/swap_chain_presenter.h"

namespace prismo_testing {

using namespace PRISMO;

SwapChainPresenter::SwapChainPresenter(RenderDevice& device, RenderCommandQueue& queue, RenderCommandList& list,
                                       RenderCommandFence& fence)
    : device_(device), queue_(queue), list_(list), fence_(fence), acquired_(device.createCommandSemaphore()) {}

SwapChainPresenter::Outcome SwapChainPresenter::presentNext(RenderSwapChain& swapChain, RenderColor color,
                                                            const Draw& draw) {
    uint32_t index = 0;
    // A failed acquire leaves no image to draw to, so nothing is recorded and all three outcome
    // flags stay false.
    if (!swapChain.acquireTexture(acquired_.get(), &index)) return {};
    return present(swapChain, index, color, draw);
}

SwapChainPresenter::Outcome SwapChainPresenter::present(RenderSwapChain& swapChain, uint32_t index, RenderColor color,
                                                        const Draw& draw, RenderCommandSemaphore* acquired) {
    if (acquired == nullptr) acquired = acquired_.get();
    // New slots start null and are filled on first use. Existing ones are kept, which is why
    // forgetFramebuffers must run before the chain's images change.
    framebuffers_.resize(swapChain.getTextureCount());
    while (rendered_.size() < swapChain.getTextureCount()) rendered_.push_back(device_.createCommandSemaphore());
    RenderTexture* texture = swapChain.getTexture(index);
    if (!framebuffers_[index]) {
        const RenderTexture* attachments[] = {texture};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffers_[index] = device_.createFramebuffer(desc);
    }
    list_.begin();
    const RenderTextureBarrier toWrite{texture, RenderTextureLayout::COLOR_WRITE};
    list_.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    list_.setFramebuffer(framebuffers_[index].get());
    list_.clearColor(0, color);
    // Calling an empty std::function throws, and the default draw is empty.
    if (draw) draw(&list_, framebuffers_[index].get());
    // The same barrier as the program's own present.
    const RenderTextureBarrier toPresent{texture, RenderTextureLayout::PRESENT};
    list_.barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list_.end();
    const RenderCommandList* lists[] = {&list_};
    RenderCommandSemaphore* waits[] = {acquired};
    // There is one semaphore per image because the fence covers the submit, not the present that
    // waits on the semaphore.
    RenderCommandSemaphore* signals[] = {rendered_[index].get()};
    queue_.executeCommandLists(lists, 1, waits, 1, signals, 1, &fence_);
    Outcome outcome;
    outcome.acquired = true;
    outcome.presented = swapChain.present(index, signals, 1);
    // The wait runs even when the present failed, since the submitted list is still in flight and
    // must finish before its next begin.
    outcome.finished = queue_.waitForCommandFence(&fence_);
    return outcome;
}

}  // namespace prismo_testing
