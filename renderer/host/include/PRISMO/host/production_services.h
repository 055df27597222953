#pragma once
// The renderer pieces the application object brings up in a running program: the back end from the factory, the
// window glue, the render workers and buffer uploaders, the shader library, the raster shader cache, the texture
// cache and the shared render targets. The workload and present queues and the state hub that feeds them are not
// built yet: `FrameQueuesPending` stands in for them and draws and presents nothing.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "PRISMO/host/application_services.h"
#include "PRISMO/host/application_window.h"
#include "PRISMO/render_interface_options.h"

namespace PRISMO {

class BufferUploader;
class FrameTargets;
class RasterShaderCache;
class ShaderLibrary;
class TextureCache;
struct RenderWorker;

// Stand-in for the workload and present queues with their threads and the state hub: it keeps what the queues
// would share (the configurations, the swap-chain size and the display rate) and the F2/F3 switches, and
// renders nothing, so the window shows no picture until the queues exist.
class FrameQueuesPending {
public:
    void start(const QueueSetup& setup);
    void publishUserConfig(const UserConfiguration& config);
    void publishEmulatorConfig(const EmulatorConfiguration& config);
    void publishEnhancementConfig(const EnhancementConfiguration& config);
    uint32_t swapChainRate() const;
    uint32_t swapChainHeight() const;
    void flip(DeveloperShortcut shortcut);

private:
    mutable std::mutex mutex;
    QueueSetup shared;
    std::atomic<bool> workloadSwitch{false};
    std::atomic<bool> presentSwitch{false};
};

class ProductionServices final : public ApplicationServices {
public:
    explicit ProductionServices(RenderInterfaceOptions options = {});
    ~ProductionServices() override;

    // Receives the window's input once the listener wants it; set before setup.
    void setWindowListener(ApplicationWindow::Listener* listener) { windowListener = listener; }
    ApplicationWindow* window() const { return appWindow.get(); }
    TextureCache* textureCache() const { return texture.get(); }
    const FrameQueuesPending& queues() const { return pendingQueues; }

    void createInterpreter() override;
    SDL_Window* setupWindow(SDL_Window* hostWindow, const char* title) override;
    uint32_t detectRefreshRate() override;
    std::unique_ptr<RenderInterface> createInterface(UserConfiguration::GraphicsAPI api) override;
    void runInitHook(RenderInterface& renderInterface, RenderDevice& device) override;
    RenderCommandQueue* createWorkers(RenderDevice& device) override;
    RenderFormat colorBufferFormat(bool usesHDR) override;
    RenderFormat depthBufferFormat() override;
    void createShaderLibrary(bool usesHDR, bool hardwareResolve, const MultisamplingSetup& multisampling) override;
    void createRasterShaderCache(uint32_t compileThreads, uint32_t ubershaderThreads) override;
    void createTextureCache(uint32_t threads, uint64_t replacementPoolMaxSize) override;
    void createQueues(const QueueSetup& setup) override;
    void createPostProcessing(RenderInterface& renderInterface, RenderDevice& device) override;
    void startPresentQueue(RenderSwapChain& swapChain) override;
    void setupStateHub() override;
    void publishUserConfig(const UserConfiguration& config) override;
    void publishEmulatorConfig(const EmulatorConfiguration& config) override;
    void publishEnhancementConfig(const EnhancementConfiguration& config) override;
    void rebuildMultisampling(const MultisamplingSetup& multisampling) override;
    void toggleOverlay() override;
    void flipSwitch(DeveloperShortcut shortcut) override;
    void release(HostComponent component) override;

private:
    RenderInterfaceOptions options;
    ApplicationWindow::Listener* windowListener = nullptr;
    std::unique_ptr<ApplicationWindow> appWindow;
    RenderInterface* renderInterface = nullptr;
    RenderDevice* device = nullptr;
    std::array<std::unique_ptr<BufferUploader>, 6> bufferUploaders;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<RasterShaderCache> rasterShaderCache;
    std::unique_ptr<TextureCache> texture;
    std::unique_ptr<FrameTargets> frameTargets;
    FrameQueuesPending pendingQueues;
    MultisamplingSetup multisamplingSetup;
};

}  // namespace PRISMO
