#include "PRISMO/host/production_services.h"

#include "PRISMO/display_lists/render_hooks.h"
#include "PRISMO/frame_pipeline/frame_targets.h"
#include "PRISMO/frame_pipeline/render_target.h"
#include "PRISMO/raster/raster_shader.h"
#include "PRISMO/raster/raster_shader_cache.h"
#include "PRISMO/render_factory.h"
#include "PRISMO/render_workers/buffer_uploader.h"
#include "PRISMO/render_workers/render_worker.h"
#include "PRISMO/shaders/shader_library.h"
#include "PRISMO/texture_cache/texture_cache.h"
#include "platform/log.h"

namespace PRISMO {
namespace {

RenderMultisampling pattern(const MultisamplingSetup& multisampling) {
    return RasterShader::generateMultisamplingPattern(multisampling.sampleCount, multisampling.sampleLocations);
}

}  // namespace

void FrameQueuesPending::start(const QueueSetup& setup) {
    std::lock_guard lock(mutex);
    shared = setup;
}

void FrameQueuesPending::publishUserConfig(const UserConfiguration& config) {
    std::lock_guard lock(mutex);
    shared.userConfig = config;
}

void FrameQueuesPending::publishEmulatorConfig(const EmulatorConfiguration& config) {
    std::lock_guard lock(mutex);
    shared.emulatorConfig = config;
}

void FrameQueuesPending::publishEnhancementConfig(const EnhancementConfiguration& config) {
    std::lock_guard lock(mutex);
    shared.enhancementConfig = config;
}

uint32_t FrameQueuesPending::swapChainRate() const {
    std::lock_guard lock(mutex);
    return shared.refreshRate;
}

uint32_t FrameQueuesPending::swapChainHeight() const {
    std::lock_guard lock(mutex);
    return shared.swapChainHeight;
}

void FrameQueuesPending::flip(DeveloperShortcut shortcut) {
    std::atomic<bool>& value = shortcut == DeveloperShortcut::WorkloadSwitch ? workloadSwitch : presentSwitch;
    bool expected = value.load();
    while (!value.compare_exchange_weak(expected, !expected)) {
    }
}

ProductionServices::ProductionServices(RenderInterfaceOptions options) : options(std::move(options)) {}

ProductionServices::~ProductionServices() = default;

void ProductionServices::createInterpreter() {}

SDL_Window* ProductionServices::setupWindow(SDL_Window* hostWindow, const char* title) {
    appWindow = std::make_unique<ApplicationWindow>();
    if (hostWindow != nullptr) {
        appWindow->setup(hostWindow, windowListener);
    } else {
        appWindow->setup(title, windowListener);
    }
    return appWindow->sdlWindow;
}

uint32_t ProductionServices::detectRefreshRate() {
    appWindow->detectRefreshRate();
    return appWindow->getRefreshRate();
}

std::unique_ptr<RenderInterface> ProductionServices::createInterface(UserConfiguration::GraphicsAPI api) {
    // Direct3D 12 has no back end on this platform.
    if (api != UserConfiguration::GraphicsAPI::Vulkan) {
        return nullptr;
    }
    std::unique_ptr<RenderInterface> created = createRenderInterface(RenderApi::VULKAN, options);
    renderInterface = created.get();
    return created;
}

void ProductionServices::runInitHook(RenderInterface& renderInterface, RenderDevice& device) {
    if (RenderHookInit hook = GetRenderHookInit()) {
        hook(&renderInterface, &device);
    }
}

RenderCommandQueue* ProductionServices::createWorkers(RenderDevice& device) {
    this->device = &device;
    for (auto& uploader : bufferUploaders) {
        uploader = std::make_unique<BufferUploader>(&device);
    }
    framebufferGraphicsWorker =
        std::make_unique<RenderWorker>(&device, "Framebuffer Graphics", RenderCommandListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(&device, "Texture Direct", RenderCommandListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(&device, "Texture Copy", RenderCommandListType::COPY);
    workloadGraphicsWorker =
        std::make_unique<RenderWorker>(&device, "Workload Graphics", RenderCommandListType::DIRECT);
    presentGraphicsWorker = std::make_unique<RenderWorker>(&device, "Present Graphics", RenderCommandListType::DIRECT);
    return presentGraphicsWorker->commandQueue.get();
}

RenderFormat ProductionServices::colorBufferFormat(bool usesHDR) { return RenderTarget::colorBufferFormat(usesHDR); }

RenderFormat ProductionServices::depthBufferFormat() { return RenderTarget::depthBufferFormat(); }

void ProductionServices::createShaderLibrary(bool usesHDR, bool hardwareResolve,
                                             const MultisamplingSetup& multisampling) {
    multisamplingSetup = multisampling;
    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, hardwareResolve);
    if (!shaderLibrary->setupCommonShaders(renderInterface, device) ||
        !shaderLibrary->setupMultisamplingShaders(renderInterface, device, pattern(multisampling))) {
        platform::log::print(platform::log::Area::Renderer, "the shader library is incomplete on this device");
    }
}

void ProductionServices::createRasterShaderCache(uint32_t compileThreads, uint32_t ubershaderThreads) {
    rasterShaderCache = std::make_unique<RasterShaderCache>(compileThreads, ubershaderThreads);
    rasterShaderCache->setup(device, renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                             pattern(multisamplingSetup));
}

void ProductionServices::createTextureCache(uint32_t threads, uint64_t replacementPoolMaxSize) {
    texture = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(), threads,
                                             shaderLibrary.get());
    texture->setReplacementPoolMaxSize(replacementPoolMaxSize);
}

void ProductionServices::createQueues(const QueueSetup& setup) {
    frameTargets = std::make_unique<FrameTargets>(device, setup.usesHDR, nullptr);
    frameTargets->generatePattern(setup.multisampling.sampleCount, setup.multisampling.sampleLocations);
    frameTargets->setTargetMultisampling();
    pendingQueues.start(setup);
}

// Post-processing is not built yet.
void ProductionServices::createPostProcessing(RenderInterface&, RenderDevice&) {}

void ProductionServices::startPresentQueue(RenderSwapChain&) {}

void ProductionServices::setupStateHub() {}

void ProductionServices::publishUserConfig(const UserConfiguration& config) { pendingQueues.publishUserConfig(config); }

void ProductionServices::publishEmulatorConfig(const EmulatorConfiguration& config) {
    pendingQueues.publishEmulatorConfig(config);
}

void ProductionServices::publishEnhancementConfig(const EnhancementConfiguration& config) {
    pendingQueues.publishEnhancementConfig(config);
}

void ProductionServices::rebuildMultisampling(const MultisamplingSetup& multisampling) {
    multisamplingSetup = multisampling;
    const RenderMultisampling newPattern = pattern(multisampling);
    rasterShaderCache->waitForAll();
    rasterShaderCache->destroyAll();
    shaderLibrary->setupMultisamplingShaders(renderInterface, device, newPattern);
    rasterShaderCache->setup(device, renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(), newPattern);
    frameTargets->destroyAllFramebuffers();
    frameTargets->destroyAllTargets();
    frameTargets->generatePattern(multisampling.sampleCount, multisampling.sampleLocations);
    frameTargets->setTargetMultisampling();
    frameTargets->releaseDummyDepthTarget();
}

// The developer overlay is not built yet.
void ProductionServices::toggleOverlay() {}

void ProductionServices::flipSwitch(DeveloperShortcut shortcut) {
    if (shortcut == DeveloperShortcut::TextureReplacements) {
        if (texture != nullptr) {
            texture->flipReplacementsEnabled();
        }
        return;
    }
    pendingQueues.flip(shortcut);
}

void ProductionServices::release(HostComponent component) {
    switch (component) {
        case HostComponent::DeinitHook:
            if (RenderHookDeinit hook = GetRenderHookDeinit()) {
                hook();
            }
            break;
        case HostComponent::BufferUploaders:
            for (auto& uploader : bufferUploaders) {
                uploader.reset();
            }
            break;
        case HostComponent::SharedQueueResources:
            frameTargets.reset();
            break;
        case HostComponent::RasterShaderCache:
            rasterShaderCache.reset();
            break;
        case HostComponent::TextureCache:
            texture.reset();
            break;
        case HostComponent::TextureWorkers:
            framebufferGraphicsWorker.reset();
            textureDirectWorker.reset();
            textureCopyWorker.reset();
            break;
        case HostComponent::QueueWorkers:
            workloadGraphicsWorker.reset();
            presentGraphicsWorker.reset();
            break;
        case HostComponent::ShaderLibrary:
            shaderLibrary.reset();
            break;
        default:
            break;
    }
}

}  // namespace PRISMO
