/*
 * Stands in for the host's services so a test can check the start-up, update and shutdown order of
 * an application without a window or a graphics driver. Calls that do work append a short text to
 * the shared events log, while plain queries such as the refresh rate answer without an entry.
 * Arguments worth checking are kept in public fields, and other public fields are set by the test
 * beforehand to steer the answers, for example to make an API unavailable or shader creation fail.
 * The interface it creates is given the same log and the same FakeGpu.
 */
#pragma once
// Services that build nothing and record what the application asked for, in order.
#include <set>

#include "fake_render.h"

namespace host_test {

class RecordingServices : public ApplicationServices {
public:
    // The reference is kept, not a copy, so the FakeGpu must outlive this object.
    explicit RecordingServices(FakeGpu& gpu) : gpu(gpu) {}

    void createInterpreter() override { events.push_back("interpreter"); }
    SDL_Window* setupWindow(SDL_Window* host, const char* title) override {
        // The host pointer is returned unchanged. Without a host window the title is logged, as in
        // "own window Prismo", but the caller still receives null and must cope with that.
        events.push_back(host == nullptr ? std::string("own window ") + title : "host window");
        return host;
    }
    uint32_t detectRefreshRate() override { return 60; }
    UserConfiguration::GraphicsAPI automaticGraphicsAPI() override { return automatic; }
    std::unique_ptr<RenderInterface> createInterface(UserConfiguration::GraphicsAPI api) override {
        // An API listed in missingApis yields null and leaves no entry here, which lets a test
        // drive the path where an interface cannot be made.
        if (missingApis.count(api) != 0) {
            return nullptr;
        }
        // Only D3D12 gets its own label; any other value that reaches this line is labelled
        // "vulkan".
        return std::make_unique<FakeInterface>(events, gpu,
                                               api == UserConfiguration::GraphicsAPI::D3D12 ? "d3d12" : "vulkan");
    }
    void runInitHook(RenderInterface&, RenderDevice&) override { events.push_back("init hook"); }
    RenderCommandQueue* createWorkers(RenderDevice& device) override {
        events.push_back("workers");
        // The entry is logged before the queue is requested, so it stands ahead of anything the
        // device call may log. This object owns the queue and the caller gets a borrowed pointer,
        // valid until QueueWorkers is released or createWorkers runs again.
        presentQueue = device.createCommandQueue(RenderCommandListType::DIRECT);
        return presentQueue.get();
    }
    RenderFormat colorBufferFormat(bool hdr) override {
        return hdr ? RenderFormat::R16G16B16A16_FLOAT : RenderFormat::R8G8B8A8_UNORM;
    }
    RenderFormat depthBufferFormat() override { return RenderFormat::D32_FLOAT; }
    bool createShaderLibrary(bool hdr, bool resolve, const MultisamplingSetup& ms) override {
        usesHDR = hdr;
        hardwareResolve = resolve;
        multisampling = ms;
        events.push_back("shader library");
        // The arguments and the log entry are stored before the result is chosen, so a test with
        // shadersFail set can still inspect what was requested.
        return !shadersFail;
    }
    void createRasterShaderCache(uint32_t compile, uint32_t uber) override {
        compileThreads = compile;
        ubershaderThreads = uber;
        events.push_back("raster shader cache");
    }
    void createTextureCache(uint32_t threads, uint64_t pool) override {
        textureThreads = threads;
        poolSize = pool;
        events.push_back("texture cache");
    }
    void createQueues(const QueueSetup& setup) override {
        queueSetup = setup;
        events.push_back("queues");
    }
    void createPostProcessing(RenderInterface&, RenderDevice&) override { events.push_back("post processing"); }
    void startPresentQueue(RenderSwapChain&) override { events.push_back("present queue"); }
    void setupStateHub() override { events.push_back("state hub"); }
    void publishUserConfig(const UserConfiguration& config) override {
        published = config;
        events.push_back("publish user");
    }
    void publishEmulatorConfig(const EmulatorConfiguration&) override { events.push_back("publish emulator"); }
    void publishEnhancementConfig(const EnhancementConfiguration& config) override {
        // The mode is logged as its number, so a mode with value 2 gives "publish enhancement 2".
        events.push_back("publish enhancement " + std::to_string(int(config.presentation.mode)));
    }
    void waitForRenderThreads() override { events.push_back("wait render threads"); }
    void destroyShaderCache() override { events.push_back("destroy shader cache"); }
    void rebuildMultisampling(const MultisamplingSetup& ms) override {
        events.push_back("rebuild " + std::to_string(ms.sampleCount));
    }
    void toggleOverlay(const std::filesystem::path&) override { events.push_back("overlay"); }
    void flipSwitch(DeveloperShortcut shortcut) override {
        events.push_back("flip " + std::to_string(uint32_t(shortcut)));
    }
    void processDisplayLists(uint32_t start, uint32_t end, bool highLevel) override {
        // A call with start 16, end 32 and highLevel true logs "list 16 32 high"; the numbers are
        // decimal.
        events.push_back("list " + std::to_string(start) + " " + std::to_string(end) + (highLevel ? " high" : " raw"));
    }
    void updateScreen(const VIRegisters& registers) override {
        events.push_back("screen " + std::to_string(registers.origin) + " " + std::to_string(registers.width));
    }
    // As the state hub and the render threads answer: a save queued by the editor, the last publish applied.
    std::optional<UserConfiguration> takeQueuedConfigurationSave() override {
        // Both flags are needed: a save that is queued but not yet applied stays queued for a
        // later call.
        if (!saveQueued || !configurationApplied) {
            return std::nullopt;
        }
        // Clearing the flag hands each queued save out once. configurationApplied stays set, so
        // the next queued save is returned without setting it again.
        saveQueued = false;
        return published;
    }
    void release(HostComponent component) override {
        // The queue is destroyed before the release is logged, and pointers returned by
        // createWorkers dangle from here on. Other components own nothing in this class and are
        // only logged.
        if (component == HostComponent::QueueWorkers) {
            presentQueue.reset();
        }
        events.push_back("release " + std::to_string(uint32_t(component)));
    }

    FakeGpu& gpu;
    // Declared before presentQueue and therefore destroyed after it.
    Events events;
    std::set<UserConfiguration::GraphicsAPI> missingApis;
    UserConfiguration::GraphicsAPI automatic = UserConfiguration::GraphicsAPI::Vulkan;
    std::unique_ptr<RenderCommandQueue> presentQueue;
    bool shadersFail = false;
    bool usesHDR = false;
    bool hardwareResolve = false;
    MultisamplingSetup multisampling;
    uint32_t compileThreads = 0, ubershaderThreads = 0, textureThreads = 0;
    uint64_t poolSize = 0;
    QueueSetup queueSetup;
    UserConfiguration published;
    bool saveQueued = false;
    bool configurationApplied = false;
};

}  // namespace host_test
