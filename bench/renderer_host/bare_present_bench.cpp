// Clears and presents swap-chain images on an SDL window of the given size as fast as the chain allows, and prints
// the mean frame time in milliseconds over the frames after a warm-up.
// Usage: bare_present_bench WIDTH HEIGHT FRAMES
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "renderer/factory/render_factory.h"
#include "renderer/interface/testing/swap_chain_presenter.h"

using namespace PRISMO;

namespace {

// Times a loop that only clears and presents, so the printed mean is the cost of the presentation
// path. The device comes first, then the queue, list and fence made from it, then a presenter that
// works with all four and a swap chain on the window. Each pass goes through Loop::frame, and a
// frame that fails ends the run with exit code 1 and no figure.
constexpr int kWarmUp = 30;

// Members are destroyed in reverse order of declaration, so the swap chain and presenter go before
// the fence, list, queue and device they were built from. Keep the device first.
struct Loop {
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<prismo_testing::SwapChainPresenter> presenter;
    std::unique_ptr<RenderSwapChain> swapChain;

    bool frame(float shade) {
        const auto outcome = presenter->presentNext(*swapChain, RenderColor{shade, 0.0f, 0.5f, 1.0f});
        return outcome.presented && outcome.finished;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT FRAMES\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), frames = std::atoi(argv[3]);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bare present", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
    std::unique_ptr<RenderInterface> renderInterface = createRenderInterface(RenderApi::VULKAN);
    if (window == nullptr || renderInterface == nullptr) {
        std::fprintf(stderr, "no window or no Vulkan\n");
        return 1;
    }
    Loop loop;
    loop.device = renderInterface->createDevice();
    if (loop.device == nullptr) return 1;
    loop.queue = loop.device->createCommandQueue(RenderCommandListType::DIRECT);
    loop.list = loop.queue->createCommandList(RenderCommandListType::DIRECT);
    loop.fence = loop.device->createCommandFence();
    loop.presenter =
        std::make_unique<prismo_testing::SwapChainPresenter>(*loop.device, *loop.queue, *loop.list, *loop.fence);
    loop.swapChain = loop.queue->createSwapChain(window, 2, RenderFormat::B8G8R8A8_UNORM);
    if (loop.swapChain == nullptr || !loop.swapChain->resize()) {
        std::fprintf(stderr, "no swap chain\n");
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kWarmUp + frames; i++) {
        // With FRAMES at 300 the loop runs 330 times and the clock restarts just before frame 30,
        // so the 300 divided by below covers exactly the timed frames.
        if (i == kWarmUp) start = std::chrono::steady_clock::now();
        SDL_PumpEvents();
        // The shade climbs from 0 at i = 0 to 1 at i = 63, then starts again at 0 for i = 64.
        if (!loop.frame(float(i % 64) / 63.0f)) {
            std::fprintf(stderr, "frame %d not presented\n", i);
            return 1;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%u %u %.4f\n", loop.swapChain->getWidth(), loop.swapChain->getHeight(), ms / frames);
    loop.presenter->forgetFramebuffers();
    // The chain was created on this window, so it is released before the window is destroyed.
    loop.swapChain.reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
