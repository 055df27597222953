#pragma once
// The renderer's top object: brings every renderer subsystem up in a fixed order and takes it down again.
#include <cstdint>
#include <memory>

#include "renderer/host/application_services.h"
#include "renderer/host/configuration.h"
#include "renderer/host/core.h"
#include "renderer/host/profiling_timer.h"
#include "renderer/host/user_paths.h"

namespace PRISMO {

class Application {
public:
    enum class SetupResult : uint32_t {
        Success = 0,
        LibrariesMissing = 1,
        UnsupportedGraphicsAPI = 2,
        GraphicsInterfaceFailed = 3,
        NoCompatibleDevice = 4,
    };

    // `hardwareThreads` of 0 counts as 1.
    Application(const Core& core, const ApplicationConfiguration& appConfig, ApplicationServices& services,
                uint32_t hardwareThreads);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Ends a renderer that was set up and not ended, so that no render thread outlives its objects.
    ~Application();

    // Called once, on the thread that later drives the frames.
    SetupResult setup();
    void end();

    // What the flat entry points take; null unless set up and not ended.
    void* handle() const { return liveHandle; }

    // One graphics task and one screen update, on the thread that set the renderer up; valid between a successful
    // setup and end. An end offset of 0 for raw lists is an empty range.
    void processDisplayLists(uint32_t start, uint32_t end, bool highLevel);
    void updateScreen();

    // Configuration updates for the render threads; valid between a successful setup and end. The flag of
    // updateUserConfig changes nothing: every new user configuration rebuilds the render targets.
    void updateUserConfig(bool discardFramebuffers);
    void updateEmulatorConfig();
    void updateEnhancementConfig();
    // Rebuilds what depends on the configured antialiasing, on every device: a sample count that changed without
    // programmable sample locations still changes the targets and pipelines.
    void updateMultisampling();
    void processDeveloperShortcut(DeveloperShortcut shortcut);
    // F1 to F4 pressed in the window, as an index from 0; true when consumed.
    bool functionKeyPressed(uint32_t index);

    // The renderer's own configuration file; both do nothing (false) unless it is in use and the paths exist.
    bool loadConfiguration();
    bool saveConfiguration();
    static bool checkDirectoryCreated(const std::filesystem::path& path);

    Core core;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    ApplicationConfiguration appConfig;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    UserPaths userPaths;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderSwapChain> swapChain;
    SDL_Window* window = nullptr;
    uint32_t refreshRate = 0;
    uint32_t threadCount = 1;
    bool usesHDR = false;
    bool hardwareResolve = true;
    MultisamplingSetup multisampling;
    ProfilingTimer displayListProfiler{120};
    ProfilingTimer screenUpdateProfiler{120};

    // Worker thread counts for a host with `threads` hardware threads.
    static uint32_t rasterCompileThreads(uint32_t threads) { return threads >= 3 ? threads / 2 : 1; }
    static uint32_t ubershaderThreads(uint32_t threads) { return threads >= 4 ? threads - 2 : 1; }
    static uint32_t textureCacheThreads(uint32_t threads) { return threads >= 5 ? threads / 4 : 1; }
    // Two thirds of the dedicated video memory, never below 512 MiB.
    static uint64_t replacementPoolSize(uint64_t dedicatedVideoMemory);

private:
    SetupResult createInterfaceAndDevice();
    SetupResult switchToVulkan();
    SetupResult applyVendorRules();
    void chooseHDR();
    void chooseMultisampling();
    bool createSwapChain(RenderCommandQueue& presentQueue);
    QueueSetup queueSetup() const;

    ApplicationServices& services;
    bool running = false;
    void* liveHandle = nullptr;
};

}  // namespace PRISMO
