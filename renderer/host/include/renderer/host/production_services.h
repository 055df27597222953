#pragma once
// The renderer pieces the application object brings up in a running program: the back end from the factory, the
// window glue, the render workers and buffer uploaders, the shader library, the raster shader cache, the texture
// cache, the shared render targets, the display-list interpreter with its state hub, and the workload and present
// queues with their threads, which draw the game's frames and present them with the UI drawn over each image.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/host/application_services.h"
#include "renderer/host/application_window.h"
#include "renderer/interface/render_interface_options.h"

namespace PRISMO {

class BufferUploader;
class DeveloperTools;
class EmulatedFramebufferManager;
class FrameRecorder;
class FramebufferChangePool;
class FramebufferRenderer;
class FrameTargets;
class HostFrameSeam;
class HostPresentWindow;
class HubRendering;
class Interpreter;
class PostProcess;
class PostProcessing;
class WidescreenBorders;
class BorderCanvas;
class PresentQueue;
struct SharedQueueResources;
struct State;
class RasterShaderCache;
class RSPProcessor;
class ShaderLibrary;
class TextureCache;
class VertexProcessor;
struct RenderWorker;

class ProductionServices final : public ApplicationServices {
public:
    explicit ProductionServices(RenderInterfaceOptions options = {});
    ~ProductionServices() override;

    // Receives the window's input once the listener wants it; set before setup.
    void setWindowListener(ApplicationWindow::Listener* listener) { windowListener = listener; }
    ApplicationWindow* window() const { return appWindow.get(); }
    TextureCache* textureCache() const { return texture.get(); }
    // Returns once the raster shader cache's ubershader has its pipelines: until then draws without a specialised
    // pipeline are skipped. For tests that take pictures of the first frames.
    void waitForUbershader() const;
    // What the present thread last put on screen: the ids of its screen update and of the last workload queued
    // before it, and the first byte of the framebuffer shown (with buffering skipped, possibly a newer one than the
    // video interface names). For tests that must know which picture a screen shows.
    struct Shown {
        uint64_t presentId = 0;
        uint64_t workloadId = 0;
        uint32_t framebufferAddress = 0;
    };
    Shown lastShown() const;
    // The ids of the last workload and screen update the state hub queued; read on the thread that sends lists.
    uint64_t lastQueuedWorkload() const;
    uint64_t lastQueuedPresent() const;
    // The console's memory the interpreter reads (`rdramSize` bytes from `core.rdram`) and its interrupt register;
    // set before setup.
    void bindConsole(const Core& core, uint64_t rdramSize);
    // Before a high-level task: the signal-processor state starts over and the task's microcode picks the table.
    void loadTask(uint32_t microcodeAddress, uint32_t microcodeDataAddress);
    // What the present thread last published: the display's rate (0 before the queues run) and the swap chain's
    // height.
    uint32_t swapChainRate() const;
    uint32_t swapChainHeight() const;
    // The multisampling last asked for, and the sample count the render targets are made with now.
    const MultisamplingSetup& multisampling() const { return multisamplingSetup; }
    uint32_t sampleCount() const;
    // A window event, offered to the developer overlay before the game; true when the overlay keeps it.
    bool overlayEvent(SDL_Event* event);

    void createInterpreter() override;
    SDL_Window* setupWindow(SDL_Window* hostWindow, const char* title) override;
    uint32_t detectRefreshRate() override;
    std::unique_ptr<RenderInterface> createInterface(UserConfiguration::GraphicsAPI api) override;
    void runInitHook(RenderInterface& renderInterface, RenderDevice& device) override;
    RenderCommandQueue* createWorkers(RenderDevice& device) override;
    RenderFormat colorBufferFormat(bool usesHDR) override;
    RenderFormat depthBufferFormat() override;
    bool createShaderLibrary(bool usesHDR, bool hardwareResolve, const MultisamplingSetup& multisampling) override;
    void createRasterShaderCache(uint32_t compileThreads, uint32_t ubershaderThreads) override;
    void createTextureCache(uint32_t threads, uint64_t replacementPoolMaxSize) override;
    void createQueues(const QueueSetup& setup) override;
    void createPostProcessing(RenderInterface& renderInterface, RenderDevice& device) override;
    void startPresentQueue(RenderSwapChain& swapChain) override;
    void setupStateHub() override;
    void publishUserConfig(const UserConfiguration& config) override;
    void publishEmulatorConfig(const EmulatorConfiguration& config) override;
    void publishEnhancementConfig(const EnhancementConfiguration& config) override;
    void waitForRenderThreads() override;
    void destroyShaderCache() override;
    void rebuildMultisampling(const MultisamplingSetup& multisampling) override;
    void toggleOverlay(const std::filesystem::path& layoutFile) override;
    void flipSwitch(DeveloperShortcut shortcut) override;
    void processDisplayLists(uint32_t start, uint32_t end, bool highLevel) override;
    void updateScreen(const VIRegisters& registers) override;
    std::optional<UserConfiguration> takeQueuedConfigurationSave() override;
    void release(HostComponent component) override;
    LiveComponents liveComponents() override;

private:
    void createDeveloperTools();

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
    MultisamplingSetup multisamplingSetup;
    QueueSetup queueSetup;
    Core console;
    uint64_t consoleRdramSize = 0;
    std::unique_ptr<State> state;
    std::unique_ptr<Interpreter> interpreter;
    // The hub's own framebuffers, targets and renderer, with which a full sync renders to RAM.
    std::unique_ptr<HubRendering> hubRendering;
    std::unique_ptr<SharedQueueResources> shared;
    std::unique_ptr<EmulatedFramebufferManager> framebuffers;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    // The changes the pairs' framebuffer operations draw; with it the operations (tile copies among them) run.
    std::unique_ptr<FramebufferChangePool> operationsPool;
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<VertexProcessor> vertexProcessor;
    std::unique_ptr<FrameRecorder> recorder;
    std::unique_ptr<HostPresentWindow> presentWindow;
    // The post-processing host, which the present thread runs, and the flat entry points' view of it.
    std::unique_ptr<PostProcess> postProcess;
    std::unique_ptr<PostProcessing> postProcessing;
    // The border canvas the present thread places around the picture, and the flat entry points' view of it.
    std::unique_ptr<WidescreenBorders> widescreenBorders;
    std::unique_ptr<BorderCanvas> borderCanvas;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<HostFrameSeam> workloadQueue;
    RenderSwapChain* swapChain = nullptr;
    // The overlay F1 opens, its debugger and the game editor; made before the present thread starts and released
    // after it has stopped.
    std::unique_ptr<DeveloperTools> developerTools;
    // F2 (read by nothing yet) and F3 (present from RAM: the state hub stops early presents while it is on; the
    // present queue keeps its own copy, flipped with it), flipped atomically since other threads read them.
    std::atomic<bool> workloadSwitch{false};
    std::atomic<bool> presentSwitch{false};
};

}  // namespace PRISMO
