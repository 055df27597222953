// Frames for tests and benchmarks that draw straight to a swap chain: each clears an image to one colour, lets the
// caller draw over it, and presents it, on a command list, queue and fence the caller owns.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "renderer/interface/render_interface.h"

namespace prismo_testing {

class SwapChainPresenter {
public:
    using Draw = std::function<void(PRISMO::RenderCommandList* list, PRISMO::RenderFramebuffer* framebuffer)>;
    struct Outcome {
        bool acquired = false;
        bool presented = false;
        // The fence wait after the submit came back.
        bool finished = false;
    };

    SwapChainPresenter(PRISMO::RenderDevice& device, PRISMO::RenderCommandQueue& queue, PRISMO::RenderCommandList& list,
                       PRISMO::RenderCommandFence& fence);

    // Acquires the next image with acquiredSemaphore(), then clears, draws and presents it as present() does.
    Outcome presentNext(PRISMO::RenderSwapChain& swapChain, PRISMO::RenderColor color, const Draw& draw = {});
    // Clears an acquired image, runs `draw` over it and presents it once `acquired` (by default
    // acquiredSemaphore()) is signalled; then waits for the fence.
    Outcome present(PRISMO::RenderSwapChain& swapChain, uint32_t index, PRISMO::RenderColor color,
                    const Draw& draw = {}, PRISMO::RenderCommandSemaphore* acquired = nullptr);
    PRISMO::RenderCommandSemaphore* acquiredSemaphore() { return acquired_.get(); }
    // The framebuffers over the chain's images must go before the chain is resized or destroyed.
    void forgetFramebuffers() { framebuffers_.clear(); }

private:
    PRISMO::RenderDevice& device_;
    PRISMO::RenderCommandQueue& queue_;
    PRISMO::RenderCommandList& list_;
    PRISMO::RenderCommandFence& fence_;
    std::unique_ptr<PRISMO::RenderCommandSemaphore> acquired_;
    std::vector<std::unique_ptr<PRISMO::RenderCommandSemaphore>> rendered_;
    std::vector<std::unique_ptr<PRISMO::RenderFramebuffer>> framebuffers_;
};

}  // namespace prismo_testing
