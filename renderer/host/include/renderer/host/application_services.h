#pragma once
// The subsystems the application object brings up and takes down, behind one seam: the object itself decides the
// order, the back end, the thread counts, the sizes and the failures; the services build what it asks for.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "renderer/host/configuration.h"
#include "renderer/host/core.h"
#include "renderer/host/live_applications.h"
#include "renderer/interface/render_interface.h"

namespace PRISMO {

// The owned pieces, in the order `Application::end` releases them.
enum class HostComponent : uint32_t {
    StateHub,
    WorkloadQueue,
    PresentQueue,
    WidescreenBorders,
    PostProcess,
    DeinitHook,
    BufferUploaders,
    SharedQueueResources,
    RasterShaderCache,
    TextureCache,
    TextureWorkers,
    SwapChain,
    QueueWorkers,
    ShaderLibrary,
    Device,
    RenderInterface,
    FileDialog,
};

// The developer shortcuts F1 to F4.
enum class DeveloperShortcut : uint32_t { Overlay = 0, WorkloadSwitch = 1, PresentSwitch = 2, TextureReplacements = 3 };

struct MultisamplingSetup {
    uint32_t sampleCount = 1;
    bool sampleLocations = false;
};

// What the render threads need before they start.
struct QueueSetup {
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t refreshRate = 0;
    MultisamplingSetup multisampling;
    bool usesHDR = false;
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
};

class ApplicationServices {
public:
    virtual ~ApplicationServices() = default;
    // The display-list interpreter and its state hub, bound to the console's memory.
    virtual void createInterpreter() = 0;
    // Attaches to the host's window, or opens one titled `title` when there is none; the window drawn into.
    virtual SDL_Window* setupWindow(SDL_Window* hostWindow, const char* title) = 0;
    virtual uint32_t detectRefreshRate() = 0;
    // The back end Automatic stands for on this host.
    virtual UserConfiguration::GraphicsAPI automaticGraphicsAPI() {
        return UserConfiguration::resolveGraphicsAPI(UserConfiguration::GraphicsAPI::Automatic);
    }
    // Null when the back end is not available here.
    virtual std::unique_ptr<RenderInterface> createInterface(UserConfiguration::GraphicsAPI api) = 0;
    virtual void runInitHook(RenderInterface& renderInterface, RenderDevice& device) = 0;
    // The six buffer uploaders and the five render workers; returns the present worker's queue.
    virtual RenderCommandQueue* createWorkers(RenderDevice& device) = 0;
    virtual RenderFormat colorBufferFormat(bool usesHDR) = 0;
    virtual RenderFormat depthBufferFormat() = 0;
    // False when a shader the renderer needs could not be made on this device.
    virtual bool createShaderLibrary(bool usesHDR, bool hardwareResolve, const MultisamplingSetup& multisampling) = 0;
    virtual void createRasterShaderCache(uint32_t compileThreads, uint32_t ubershaderThreads) = 0;
    virtual void createTextureCache(uint32_t threads, uint64_t replacementPoolMaxSize) = 0;
    // The workload queue, the present queue's ring and the shared queue resources; starts the workload threads.
    virtual void createQueues(const QueueSetup& setup) = 0;
    virtual void createPostProcessing(RenderInterface& renderInterface, RenderDevice& device) = 0;
    virtual void startPresentQueue(RenderSwapChain& swapChain) = 0;
    // Post-processing and the border canvas for the flat entry points; null while those do not exist.
    virtual LiveComponents liveComponents() { return {}; }
    virtual void setupStateHub() = 0;
    // Hands a changed record to the render threads; a new user configuration also rebuilds their targets.
    virtual void publishUserConfig(const UserConfiguration& config) = 0;
    virtual void publishEmulatorConfig(const EmulatorConfiguration& config) = 0;
    virtual void publishEnhancementConfig(const EnhancementConfiguration& config) = 0;
    // Returns once the workload and present threads drew and showed everything queued so far and went idle.
    virtual void waitForRenderThreads() = 0;
    // Drops every specialised raster shader once the ones being compiled are done.
    virtual void destroyShaderCache() = 0;
    // Rebuilds the shaders and render targets for a sample count, with the render threads idle and the shader cache
    // empty; returns once the new ubershader has its pipelines.
    virtual void rebuildMultisampling(const MultisamplingSetup& multisampling) = 0;
    // Opens the developer overlay, or closes it when it is open; the overlay keeps its layout in `layoutFile` when
    // that is not empty.
    virtual void toggleOverlay(const std::filesystem::path& layoutFile) = 0;
    // Flips the switch of F2, F3 or F4 atomically: render threads read it while the input thread flips it.
    virtual void flipSwitch(DeveloperShortcut shortcut) = 0;
    // One graphics task: a high-level display list at `start`, or raw display-processor commands in [start, end).
    virtual void processDisplayLists(uint32_t start, uint32_t end, bool highLevel) {}
    // One video interrupt's screen update with the registers read at that moment.
    virtual void updateScreen(const VIRegisters& registers) {}
    // When the state hub has a configuration save queued and the render threads applied the user configuration
    // last published: clears the queued save and returns that configuration. Nothing while either is missing, so
    // that a burst of edits is written once, with its last values.
    virtual std::optional<UserConfiguration> takeQueuedConfigurationSave() { return std::nullopt; }
    // Takes one piece down; the device, the interface and the swap chain are the application's own to release.
    virtual void release(HostComponent component) = 0;
};

}  // namespace PRISMO
