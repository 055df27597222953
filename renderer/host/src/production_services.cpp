/*
 * Builds, connects and tears down the parts of the renderer behind a host application. Display
 * lists run through the interpreter into the state hub, which records workloads into the queue; a
 * screen update ends as a present record with video registers and framebuffer bytes. The creation
 * steps pass plain pointers to one another, so order matters: console and interpreter, device and
 * workers, shaders and textures, queues, the present thread, then the hub's setup. Settings live
 * in one stored queue setup that the publish methods update and spread. Teardown goes one
 * component at a time, in the caller's order.
 */
#include "renderer/host/production_services.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "base/platform/log.h"
#include "base/platform/timer.h"
#include "renderer/borders/widescreen_borders.h"
#include "renderer/display_lists/interpreter.h"
#include "renderer/display_lists/render_hooks.h"
#include "renderer/display_lists/state.h"
#include "renderer/factory/render_factory.h"
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"
#include "renderer/frame_pipeline/frame_recorder.h"
#include "renderer/frame_pipeline/frame_targets.h"
#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/framebuffer_renderer.h"
#include "renderer/frame_pipeline/present_queue.h"
#include "renderer/frame_pipeline/render_target.h"
#include "renderer/frame_pipeline/rsp_processor.h"
#include "renderer/frame_pipeline/shared_queue_resources.h"
#include "renderer/frame_pipeline/vertex_processor.h"
#include "renderer/frame_pipeline/workload_queue.h"
#include "renderer/host/file_dialog.h"
#include "renderer/host/hub_rendering.h"
#include "renderer/host/post_effects.h"
#include "renderer/overlay/developer_tools.h"
#include "renderer/postprocess/post_process.h"
#include "renderer/raster/raster_shader.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/raster_shader_uber.h"
#include "renderer/render_workers/buffer_uploader.h"
#include "renderer/render_workers/render_worker.h"
#include "renderer/shaders/shader_library.h"
#include "renderer/texture_cache/texture_cache.h"

namespace PRISMO {

// The window glue as the present thread sees it.
class HostPresentWindow final : public PresentWindow {
public:
    explicit HostPresentWindow(ApplicationWindow* window) : window(window) {}
    bool detectWindowMoved() override { return window->detectWindowMoved(); }
    void detectRefreshRate() override { window->detectRefreshRate(); }
    uint32_t getRefreshRate() const override { return window->getRefreshRate(); }

private:
    // Borrowed, not owned: the window has to stay alive until the present queue using this adapter
    // is gone.
    ApplicationWindow* window;
};

// The post-processing host as the flat entry points see it.
class HostPostProcessing final : public PostProcessing {
public:
    explicit HostPostProcessing(PostProcess& host) : host(host) {}
    void setSearchDirectory(const std::string& folder) override { host.setSearchDirectory(folder); }
    std::string getSearchDirectory() override { return host.getSearchDirectory(); }
    std::vector<PostProcessPresetEntry> listPresets() override { return host.listPresets(); }
    bool setPreset(const std::string& name, std::string& error) override { return host.setPreset(name, error); }
    std::string getActivePreset() override { return host.getActivePreset(); }
    std::vector<PostProcessParameterInfo> getParameters() override { return host.getParameters(); }
    bool setParameter(const std::string& name, float value) override { return host.setParameter(name, value); }
    void resetParameters() override { host.resetParameters(); }

private:
    PostProcess& host;
};

// The border canvas as the flat entry points see it.
class HostBorderCanvas final : public BorderCanvas {
public:
    explicit HostBorderCanvas(WidescreenBorders& borders) : borders(borders) {}
    void setEnabled(bool enabled) override { borders.setEnabled(enabled); }
    bool isEnabled() override { return borders.isEnabled(); }
    bool setCanvas(const uint8_t* rgba, size_t byteCount, uint32_t width, uint32_t height,
                   uint32_t innerWidth) override {
        return borders.setCanvas(rgba, byteCount, width, height, innerWidth);
    }
    void setShaderScope(bool pictureAndBorders) override {
        // The flat interface carries the scope as a bool: true maps to PictureAndBorders and false
        // to Picture. The getter applies the reverse mapping, so both must change together if a
        // scope is added.
        borders.setShaderScope(pictureAndBorders ? WidescreenBorders::ShaderScope::PictureAndBorders
                                                 : WidescreenBorders::ShaderScope::Picture);
    }
    bool getShaderScope() override {
        return borders.getShaderScope() == WidescreenBorders::ShaderScope::PictureAndBorders;
    }
    void setLinearFiltering(bool linear) override { borders.setLinearFiltering(linear); }

private:
    WidescreenBorders& borders;
};

// The workload queue, also taking the state hub's screen updates: each becomes a present record with the full
// video registers of the update, the shown framebuffer's bytes copied from RDRAM and the operation drawing what
// the CPU wrote into it.
class HostFrameSeam final : public WorkloadQueue {
public:
    HostFrameSeam(PresentQueue* presents, RdramView rdram) : presents(presents), rdram(rdram) {}
    void setRegisters(const VIRecord& record) { registers = record; }
    const VIRecord& lastRegisters() const { return registers; }
    // The hub fills this scratch record, not a slot of the present queue. advancePresent() later
    // copies its fields into the queue's own record.
    Present* currentPresent() override { return &pending; }
    // The presents that follow show what the debugger of this workload chose to view.
    void advanceWorkload() override {
        // The view choice is read before the base call, because currentWorkload() may be a
        // different workload after it.
        const Workload& workload = currentWorkload();
        // A negative index means that no framebuffer was chosen for viewing.
        viewedSelected = workload.viewFramebufferIndex >= 0;
        viewedAddress = workload.viewFramebufferAddress;
        WorkloadQueue::advanceWorkload();
    }
    // Joins three sources in the queue's current record: the stored video registers, the view
    // choice saved by advanceWorkload() and the hub's pending present. The queue moves on last,
    // because the record must be complete before the present thread takes it.
    void advancePresent() override {
        PresentRecord& record = presents->currentPresent();
        record.vi = registers;
        record.debugFramebufferSelected = viewedSelected;
        record.debugFramebufferAddress = viewedAddress;
        // An early present shows a framebuffer the VI showed lately, not necessarily the one it shows now.
        const uint32_t shown = registers.fbAddress();
        // Adding the difference, instead of overwriting the origin, keeps any offset between the
        // origin and the framebuffer address. Unsigned wraparound makes downward moves work: with
        // 0x300000 shown and 0x200000 pending, the difference is 0xFFF00000, and adding it lowers
        // the origin by 0x100000.
        if (pending.vi.visible && pending.vi.fbAddress != shown) record.vi.origin += pending.vi.fbAddress - shown;
        record.presentId = pending.presentId;
        record.workloadId = pending.workloadId;
        record.paused = pending.paused;
        record.framebufferOperations = pending.framebufferOperations;
        copyShownBytes(record);
        presents->advanceToNextPresent();
    }
    // Waits in two rounds: first until both queues have reached the given ids, then until neither
    // is busy. The workload queue goes first in both rounds because it is set up with a pointer to
    // the present queue and can still feed it.
    void waitForPipelineIdle(uint64_t workloadId, uint64_t presentId) override {
        waitForWorkloadId(workloadId);
        presents->waitForPresentId(presentId);
        waitForIdle();
        presents->waitForIdle();
    }
    Workload* lastWorkload() override { return &previousWorkload(); }
    // Its operations were released when it was first shown; its picture and bytes stay.
    void repeatLast(uint64_t presentId, uint64_t workloadId) override {
        // The previous record is edited in place. Registers and RDRAM are not read again; the ids
        // and the paused flag change, and then both queues repeat their last entry.
        PresentRecord& record = presents->previousPresent();
        record.presentId = presentId;
        record.workloadId = workloadId;
        record.paused = true;
        repeatLastWorkload();
        presents->repeatLastPresent();
    }

private:
    // The bytes start at the word holding the framebuffer's first pixel; the rows the registers ask for are
    // copied as far as the memory window reaches.
    void copyShownBytes(PresentRecord& record) const {
        // Clearing first means a reused record cannot keep the bytes of an older picture. Each
        // path that copies nothing leaves the vector empty.
        record.framebufferBytes.clear();
        // Nothing is copied for a blank screen or for a size code below 2. The codes that pass are
        // those with at least two bytes per pixel in the formula below.
        if (!registers.visible() || registers.fbSiz() < 2) {
            return;
        }
        const uint32_t address = registers.fbAddress();
        const uint32_t start = address & ~3u;
        const VISize size = registers.fbSize();
        // Pixels shifted left by the size code and halved give the byte count: 320 by 240 is 76800
        // pixels, so code 2 gives 153600 bytes and code 3 gives 307200. The cast to 64 bits comes
        // before the multiplication, so that large register values cannot overflow it.
        const uint64_t wanted = (address - start) + ((uint64_t(size.width) * size.height) << registers.fbSiz()) / 2;
        // A start at or past the end of the memory window yields 0 here; a bare subtraction would
        // wrap to a huge count. This also covers the zero-sized window that bindConsole() sets
        // when there is no RDRAM.
        const uint64_t available = start < rdram.size() ? rdram.size() - start : 0;
        // Rounds down to whole 32-bit words, in step with the aligned start: if 10 bytes are
        // available, 8 are copied.
        const uint64_t count = std::min(wanted, available) & ~uint64_t(3);
        if (count > 0) {
            record.framebufferBytes.resize(count);
            rdram.copySharedBytes(start, count, record.framebufferBytes.data());
        }
    }

    PresentQueue* presents;
    RdramView rdram;
    Present pending;
    VIRecord registers;
    // Written when a workload is advanced and read when a present is, so one choice holds for the
    // presents in between.
    bool viewedSelected = false;
    uint32_t viewedAddress = 0;
};

namespace {

// The shader library and the raster shader cache both get their pattern from here, so the same
// setup gives both the same sample positions.
RenderMultisampling pattern(const MultisamplingSetup& multisampling) {
    return RasterShader::generateMultisamplingPattern(multisampling.sampleCount, multisampling.sampleLocations);
}

// Builds the complete set of frame inputs from the stored setup. The result replaces the shared
// inputs as a whole, so a setting left out here would fall back to its default whenever any
// configuration is published.
FrameConfigInputs frameInputs(const QueueSetup& setup) {
    const UserConfiguration& user = setup.userConfig;
    FrameConfigInputs inputs;
    // The modes are converted by numeric value, without a table. The user configuration's
    // enumerators and the mode enumerators therefore have to keep matching values.
    inputs.aspectRatio = AspectMode(user.aspectRatio);
    inputs.aspectTarget = user.aspectTarget;
    inputs.extAspectRatio = AspectMode(user.extAspectRatio);
    inputs.extAspectTarget = user.extAspectTarget;
    inputs.resolution = ResolutionMode(user.resolution);
    inputs.resolutionMultiplier = user.resolutionMultiplier;
    inputs.downsampleMultiplier = user.downsampleMultiplier;
    inputs.refreshRate = RefreshMode(user.refreshRate);
    inputs.refreshRateTarget = user.refreshRateTarget;
    inputs.swapChainWidth = setup.swapChainWidth;
    inputs.swapChainHeight = setup.swapChainHeight;
    inputs.displayRate = setup.refreshRate;
    inputs.fixRectLR = setup.enhancementConfig.rect.fixRectLR;
    inputs.postBlendNoise = setup.emulatorConfig.dither.postBlendNoise;
    inputs.postBlendNoiseNegative = setup.emulatorConfig.dither.postBlendNoiseNegative;
    inputs.idleWorkActive = user.idleWorkActive;
    return inputs;
}

PictureFiltering pictureFiltering(UserConfiguration::Filtering filtering) {
    switch (filtering) {
        case UserConfiguration::Filtering::Nearest:
            return PictureFiltering::Nearest;
        case UserConfiguration::Filtering::Linear:
            return PictureFiltering::Linear;
        // Values other than Nearest and Linear end up here, including numbers that match no
        // enumerator.
        default:
            return PictureFiltering::AntiAliasedPixelScaling;
    }
}

}  // namespace

ProductionServices::ProductionServices(RenderInterfaceOptions options) : options(std::move(options)) {}

ProductionServices::~ProductionServices() = default;

// Has to run before createInterpreter() and createQueues(), which build their RDRAM views from
// these two members. A null RDRAM pointer forces the size to 0, so that those views cover no bytes
// whatever size the caller passed.
void ProductionServices::bindConsole(const Core& core, uint64_t rdramSize) {
    console = core;
    consoleRdramSize = core.rdram != nullptr ? rdramSize : 0;
}

void ProductionServices::createInterpreter() {
    // The function pointer is copied into the lambda, so binding another console later does not
    // change the callback of an existing hub. A host may leave it null, in which case the hub's
    // calls do nothing.
    void (*check)() = console.checkInterrupts;
    state = std::make_unique<State>(RdramView(console.rdram, consoleRdramSize), console.miInterruptReg, [check] {
        if (check != nullptr) {
            check();
        }
    });
    interpreter = std::make_unique<Interpreter>();
    interpreter->setup(state.get());
}

void ProductionServices::loadTask(uint32_t microcodeAddress, uint32_t microcodeDataAddress) {
    // Tasks are dropped until both the hub and the workload queue exist, and again once either is
    // released. The interpreter needs no check of its own, because it is created and released
    // together with the hub.
    if (state == nullptr || workloadQueue == nullptr) {
        return;
    }
    // The RSP state is cleared before the microcode is loaded, so that the new task does not start
    // with leftovers of the previous one.
    state->rsp->reset();
    interpreter->loadUCodeGBI(microcodeAddress, microcodeDataAddress, true);
}

void ProductionServices::processDisplayLists(uint32_t start, uint32_t end, bool highLevel) {
    if (state == nullptr || workloadQueue == nullptr) {
        return;
    }
    // When the hub skips the list, this method neither interprets it nor raises the SP interrupt
    // further down.
    if (state->skipWhilePaused(highLevel)) return;
    // A high-level display list carries its own end command, so `end` is used just for raw RDP
    // lists. The SP interrupt follows the interpretation because it tells the console's CPU that
    // the task is finished.
    if (highLevel) {
        interpreter->processDisplayLists(start);
        state->spInterrupt();
    } else {
        interpreter->processRDPLists(start, end);
    }
}

void ProductionServices::updateScreen(const VIRegisters& registers) {
    if (state == nullptr || workloadQueue == nullptr) {
        return;
    }
    VIRecord record;
    record.status = registers.status;
    record.origin = registers.origin;
    record.width = registers.width;
    record.intr = registers.intr;
    record.vCurrentLine = registers.vCurrentLine;
    record.burst = registers.burst;
    record.vSync = registers.vSync;
    record.hSync = registers.hSync;
    record.leap = registers.leap;
    record.hRegion = registers.hStart;
    record.vRegion = registers.vStart;
    record.vBurst = registers.vBurst;
    record.xTransform = registers.xScale;
    record.yTransform = registers.yScale;
    // The hub's short form is derived through the record's own accessors, so both describe the
    // same framebuffer. advancePresent() relies on that when it compares the two addresses.
    VI vi;
    vi.fbAddress = record.fbAddress();
    vi.width = record.fbSize().width;
    vi.height = record.fbSize().height;
    vi.fbSiz = record.fbSiz();
    vi.visible = record.visible();
    // The registers are stored before the hub runs, because a present advanced inside
    // updateScreen() reads them. In the other order that present would carry the registers of the
    // update before.
    workloadQueue->setRegisters(record);
    state->updateScreen(vi, false);
}

// Meant to be polled: a pending save request stays pending until the shared configuration reports
// itself applied. It is then handed out once, with the user settings stored at that moment, and
// the flag is cleared.
std::optional<UserConfiguration> ProductionServices::takeQueuedConfigurationSave() {
    if (state == nullptr || shared == nullptr || !state->saveConfigurationPending || !shared->configuration.applied()) {
        return std::nullopt;
    }
    state->saveConfigurationPending = false;
    return queueSetup.userConfig;
}

// A result of 0 means that the queues have not been created yet or are already released.
uint32_t ProductionServices::swapChainRate() const {
    return shared != nullptr ? shared->configuration.inputs().displayRate : 0;
}

uint32_t ProductionServices::swapChainHeight() const {
    return shared != nullptr ? shared->configuration.inputs().swapChainHeight : 0;
}

// Adopts the host's window if one is given, and otherwise sets up from the title. Call it before
// detectRefreshRate(), which uses the window unchecked, and before startPresentQueue(), which
// passes its pointer to the present side.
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
    // Just a borrowed pointer stays here. The caller owns the interface and has to keep it alive
    // as long as shader setup can run, which includes a later rebuildMultisampling(). If creation
    // fails, both the member and the result are null.
    renderInterface = created.get();
    return created;
}

void ProductionServices::runInitHook(RenderInterface& renderInterface, RenderDevice& device) {
    if (RenderHookInit hook = GetRenderHookInit()) {
        hook(&renderInterface, &device);
    }
}

// Keeps the device as a borrowed pointer for the later creation steps. The returned command queue
// belongs to the present worker, so it is gone once the QueueWorkers component is released.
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

bool ProductionServices::createShaderLibrary(bool usesHDR, bool hardwareResolve,
                                             const MultisamplingSetup& multisampling) {
    // Remembered so that createRasterShaderCache() builds the same pattern, and so that
    // sampleCount() has an answer before the frame targets exist.
    multisamplingSetup = multisampling;
    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, hardwareResolve);
    // The multisampling shaders are tried only if the common ones succeeded. On failure the partly
    // set up library stays in place until it is released or replaced.
    return shaderLibrary->setupCommonShaders(renderInterface, device) &&
           shaderLibrary->setupMultisamplingShaders(renderInterface, device, pattern(multisampling));
}

// Needs the interface, the device and the shader library from the earlier steps; the cache
// receives the library as a plain pointer.
void ProductionServices::createRasterShaderCache(uint32_t compileThreads, uint32_t ubershaderThreads) {
    rasterShaderCache = std::make_unique<RasterShaderCache>(compileThreads, ubershaderThreads);
    rasterShaderCache->setup(device, renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                             pattern(multisamplingSetup));
}

// Blocks until the ubershader's pipelines are created, and returns at once if there is no cache or
// no ubershader.
void ProductionServices::waitForUbershader() const {
    if (rasterShaderCache != nullptr && rasterShaderCache->getGPUShaderUber() != nullptr) {
        rasterShaderCache->getGPUShaderUber()->waitForPipelineCreation();
    }
}

ProductionServices::Shown ProductionServices::lastShown() const {
    if (presentQueue == nullptr) return {};
    const ShownPicture shown = presentQueue->lastShown();
    return {shown.presentId, shown.workloadId, shown.framebufferAddress};
}

// Reads the hub's own counter, the same number waitForRenderThreads() waits for. Without a hub
// nothing has been queued, and the answer is 0.
uint64_t ProductionServices::lastQueuedWorkload() const { return state != nullptr ? state->workloadCounter : 0; }

uint64_t ProductionServices::lastQueuedPresent() const { return state != nullptr ? state->presentCounter : 0; }

// The cache is given plain pointers to the two texture workers and the shader library, so it has
// to be released before them.
void ProductionServices::createTextureCache(uint32_t threads, uint64_t replacementPoolMaxSize) {
    texture = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(), threads,
                                             shaderLibrary.get());
    texture->setReplacementPoolMaxSize(replacementPoolMaxSize);
}

// Copies plain pointers out of the members as they are now, so the raster shader cache and the
// texture cache have to be created earlier. Without a texture cache the recorder gets no texture
// map and no hold and release callbacks.
void ProductionServices::createQueues(const QueueSetup& setup) {
    frameTargets = std::make_unique<FrameTargets>(device, setup.usesHDR, nullptr);
    frameTargets->generatePattern(setup.multisampling.sampleCount, setup.multisampling.sampleLocations);
    frameTargets->setTargetMultisampling();
    queueSetup = setup;
    shared = std::make_unique<SharedQueueResources>();
    shared->configuration.setSwapChainSize(setup.swapChainWidth, setup.swapChainHeight);
    shared->configuration.setDisplayRate(setup.refreshRate);
    shared->configuration.replace(frameInputs(setup));
    shared->filtering = pictureFiltering(setup.userConfig.filtering);
    shared->presentationMode = setup.enhancementConfig.presentation.mode;
    shared->renderTargetManager.setUsesHDR(setup.usesHDR);
    framebuffers = std::make_unique<EmulatedFramebufferManager>();
    shared->framebufferManager = framebuffers.get();
    framebufferRenderer = std::make_unique<FramebufferRenderer>(workloadGraphicsWorker.get(), shaderLibrary.get());
    FrameRecorder::Services recording;
    recording.worker = workloadGraphicsWorker.get();
    recording.shaderLibrary = shaderLibrary.get();
    recording.targets = frameTargets.get();
    recording.framebufferManager = framebuffers.get();
    recording.renderer = framebufferRenderer.get();
    recording.rasterShaderCache = rasterShaderCache.get();
    operationsPool = std::make_unique<FramebufferChangePool>();
    recording.operationsPool = operationsPool.get();
    if (TextureCache* cache = texture.get()) {
        recording.textureMap = &cache->drawingMap();
        recording.textureMapMutex = &cache->drawingMapMutex();
        // Holding and releasing change a lock on the cache and have to stay paired. Both lambdas
        // capture the cache's address, so the recorder must not run them after the TextureCache
        // component is released.
        recording.holdTextures = [cache] { cache->incrementLock(); };
        recording.releaseTextures = [cache] { cache->decrementLock(); };
    }
    // With the processors given and no buffers of its own, the recorder copies each workload's vertex arrays to the
    // GPU as the workload is drawn.
    rspProcessor = std::make_unique<RSPProcessor>(device);
    vertexProcessor = std::make_unique<VertexProcessor>(device);
    recording.rspProcessor = rspProcessor.get();
    recording.vertexProcessor = vertexProcessor.get();
    // The render loop holds the shared target lock around each sub-frame already.
    recorder = std::make_unique<FrameRecorder>(recording);
    // Created before the workload queue, which keeps its raw pointer. For the same reason the
    // workload queue has to be released first.
    presentQueue = std::make_unique<PresentQueue>();
    workloadQueue = std::make_unique<HostFrameSeam>(presentQueue.get(), RdramView(console.rdram, consoleRdramSize));
}

// The post-processing host and the border canvas the present thread runs, and the flat entry points' view of them.
void ProductionServices::createPostProcessing(RenderInterface& renderInterface, RenderDevice& device) {
    postProcess = std::make_unique<PostProcess>(&renderInterface, &device);
    // Each adapter holds a reference to the object created just before it, so release() drops the
    // adapter first and the object after it.
    postProcessing = std::make_unique<HostPostProcessing>(*postProcess);
    widescreenBorders = std::make_unique<WidescreenBorders>();
    borderCanvas = std::make_unique<HostBorderCanvas>(*widescreenBorders);
}

void ProductionServices::startPresentQueue(RenderSwapChain& swapChain) {
    this->swapChain = &swapChain;
    // Comes before the queue's setup, because the overlay callback and the overlay lock below are
    // taken from the tools. They stay null if the hub, the texture cache or the workload queue is
    // missing.
    createDeveloperTools();
    presentWindow = std::make_unique<HostPresentWindow>(appWindow.get());
    PresentQueue::External present;
    present.window = presentWindow.get();
    present.device = device;
    present.swapChain = &swapChain;
    present.presentGraphicsWorker = presentGraphicsWorker.get();
    present.sharedResources = shared.get();
    present.shaderLibrary = shaderLibrary.get();
    present.renderTargets = &frameTargets->targetManager;
    present.postProcess = postProcess.get();
    present.borders = widescreenBorders.get();
    // The developer overlay goes last, over the UI.
    present.overlay = [tools = developerTools.get()](RenderCommandList* list, RenderFramebuffer* framebuffer) {
        // The hook is looked up at every draw, so a change of hook takes effect on the next frame.
        // The tools pointer, by contrast, is fixed when the callback is made.
        if (RenderHookDraw draw = GetRenderHookDraw()) {
            draw(list, framebuffer);
        }
        if (tools != nullptr) tools->drawOverlay(list);
    };
    // F1 closes the overlay on the window's thread; it waits until the overlay's draws are submitted.
    if (developerTools != nullptr) present.overlayLock = &developerTools->presentLock();
    // The present queue is set up before the workload queue, which receives a pointer to it and
    // may use it as soon as it runs.
    presentQueue->setup(present);
    WorkloadQueue::External workload;
    workload.device = device;
    workload.workloadGraphicsWorker = workloadGraphicsWorker.get();
    workload.presentQueue = presentQueue.get();
    workload.sharedResources = shared.get();
    workload.shaderLibrary = shaderLibrary.get();
    workload.recorder = recorder.get();
    workload.clockMicros = platform::Timer::currentMicroseconds;
    workload.framebufferGraphicsWorker = framebufferGraphicsWorker.get();
    RasterShaderCache* cache = rasterShaderCache.get();
    // The cache pointer is captured as it stands and used unchecked. createRasterShaderCache()
    // must have run before this, and the cache has to outlive the workload queue's use of the
    // callback.
    workload.shaderKeys = [cache](const interop::RenderParams& key) {
        cache->submit(ShaderDescription{key.ccL, key.ccH, key.omL, key.omH, key.flags});
    };
    workloadQueue->setup(workload);
}

// Belongs after createQueues(), which supplies the queue and the stored setup, and after
// startPresentQueue(), which creates the developer tools. Tools made later would not be attached
// to the hub by this step.
void ProductionServices::setupStateHub() {
    if (state == nullptr) {
        return;
    }
    state->setup(workloadQueue.get());
    HubRendering::Setup hub;
    hub.device = device;
    hub.worker = framebufferGraphicsWorker.get();
    hub.shaderLibrary = shaderLibrary.get();
    hub.rasterShaderCache = rasterShaderCache.get();
    hub.textureCache = texture.get();
    hub.usesHDR = queueSetup.usesHDR;
    hub.sampleCount = queueSetup.multisampling.sampleCount;
    hub.sampleLocations = queueSetup.multisampling.sampleLocations;
    hub.postBlendNoise = queueSetup.emulatorConfig.dither.postBlendNoise;
    hub.postBlendNoiseNegative = queueSetup.emulatorConfig.dither.postBlendNoiseNegative;
    hub.rdram = RdramView(console.rdram, consoleRdramSize);
    hubRendering = std::make_unique<HubRendering>(hub);
    hubRendering->attach(*state, queueSetup.emulatorConfig);
    // The hub's screen updates compare RDRAM with its own framebuffer records, on its own thread; the render and
    // present threads keep theirs.
    workloadQueue->setScreenFramebuffers(&hubRendering->framebuffers());
    // The hub keeps its own copies of these settings. The publish methods refresh upscale2DMode,
    // reinterpretationFixULS, scaleLOD and presentEarly, so a change to how one of those is
    // derived has to be made in both places.
    state->reinterpretationFixULS = queueSetup.enhancementConfig.framebuffer.reinterpretationFixULS;
    state->usesHDR = queueSetup.usesHDR;
    state->developerMode = queueSetup.userConfig.developerMode;
    if (developerTools != nullptr) developerTools->attach(*state);
    state->threePointFiltering = queueSetup.userConfig.threePointFiltering;
    state->upscale2DMode = uint32_t(queueSetup.userConfig.upscale2D);
    state->scaleLOD = queueSetup.enhancementConfig.textures.scaleLOD;
    state->presentEarly = queueSetup.enhancementConfig.presentation.mode == PresentationMode::PresentEarly;
    // The hub gets the address of the switch, not its value, so a later flipSwitch() reaches it
    // without another call.
    state->presentFromRAM = &presentSwitch;
    state->updateRenderFlagSampleCount(queueSetup.multisampling.sampleCount);
    // Opens the first workload before any display list arrives. The postfix increment uses the
    // current id and stores the following one: if the counter stands at 1, this workload gets 1
    // and 2 is kept.
    state->workload().begin(state->nextWorkloadId++);
}

void ProductionServices::publishUserConfig(const UserConfiguration& config) {
    // Stored first, because frameInputs() reads queueSetup and not `config`. Before the queues
    // exist this is just a note of the settings, and createQueues() replaces it with the setup it
    // is given.
    queueSetup.userConfig = config;
    if (state != nullptr) state->upscale2DMode = uint32_t(config.upscale2D);
    if (shared != nullptr) {
        shared->configuration.replace(frameInputs(queueSetup));
        shared->filtering = pictureFiltering(config.filtering);
    }
}

void ProductionServices::publishEmulatorConfig(const EmulatorConfiguration& config) {
    queueSetup.emulatorConfig = config;
    if (state != nullptr) HubRendering::configure(*state, config);
    if (shared != nullptr) {
        // Rebuilt because two of the emulator's dither settings are part of the frame inputs.
        shared->configuration.replace(frameInputs(queueSetup));
    }
}

void ProductionServices::publishEnhancementConfig(const EnhancementConfiguration& config) {
    queueSetup.enhancementConfig = config;
    if (state != nullptr) {
        state->reinterpretationFixULS = config.framebuffer.reinterpretationFixULS;
        state->scaleLOD = config.textures.scaleLOD;
        state->presentEarly = config.presentation.mode == PresentationMode::PresentEarly;
    }
    if (shared != nullptr) {
        // Rebuilt because the rectangle fix is part of the frame inputs. The presentation mode
        // goes out twice, as the hub's presentEarly flag and as the shared mode, and the two have
        // to change together.
        shared->configuration.replace(frameInputs(queueSetup));
        shared->presentationMode = config.presentation.mode;
    }
}

void ProductionServices::waitForRenderThreads() {
    // The queues must exist. The check disappears when NDEBUG is defined, so callers cannot rely
    // on it.
    assert(workloadQueue != nullptr && presentQueue != nullptr);
    // Without the state hub nothing was queued; the threads may still be busy with nothing to wait for by id.
    if (state != nullptr) {
        // As in waitForPipelineIdle(), the ids come first, so that the latest queued entries are
        // reached before the queues are asked to be idle.
        workloadQueue->waitForWorkloadId(state->workloadCounter);
        presentQueue->waitForPresentId(state->presentCounter);
    }
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
}

void ProductionServices::destroyShaderCache() {
    // Compile threads may still be producing shaders, so they have to finish before the shaders
    // are destroyed. The cache object itself stays until its component is released.
    rasterShaderCache->waitForAll();
    rasterShaderCache->destroyAll();
}

uint32_t ProductionServices::sampleCount() const {
    // Once the frame targets exist, their actual sample count is the answer; before that it is the
    // count last asked for.
    return frameTargets != nullptr ? frameTargets->multisampling().sampleCount : multisamplingSetup.sampleCount;
}

// Replaces everything that depends on the sample count: shaders, raster pipelines, frame targets
// and the hub's targets. Both queues have to be idle on entry, for instance after
// waitForRenderThreads(), because targets they draw to are destroyed here.
void ProductionServices::rebuildMultisampling(const MultisamplingSetup& multisampling) {
    multisamplingSetup = multisampling;
    const RenderMultisampling newPattern = pattern(multisampling);
    // A failure is logged and the rebuild goes on, so that the remaining parts still agree on the
    // new sample count.
    if (!shaderLibrary->setupMultisamplingShaders(renderInterface, device, newPattern)) {
        platform::log::print(platform::log::Area::Renderer, "the multisampling shaders are incomplete on this device");
    }
    rasterShaderCache->setup(device, renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(), newPattern);
    // Sub-frames interpolated between targets of the old sample count are never shown or waited for.
    shared->threads.interpolation.finishAll();
    // Framebuffers refer to the targets as attachments, so they are destroyed before them.
    frameTargets->destroyAllFramebuffers();
    frameTargets->destroyAllTargets();
    frameTargets->generatePattern(multisampling.sampleCount, multisampling.sampleLocations);
    frameTargets->setTargetMultisampling();
    // The dummy depth target is released as well, since one made for the old sample count would
    // not match the new targets.
    frameTargets->releaseDummyDepthTarget();
    // The hub's targets follow the same pattern; both queues and the hub are idle here.
    framebufferRenderer->updateMultisampling();
    if (state != nullptr) {
        state->updateMultisampling(multisampling.sampleCount, multisampling.sampleLocations);
    }
    // Returns only when the ubershader set up again above has its pipelines, so drawing does not
    // resume without them.
    waitForUbershader();
}

void ProductionServices::createDeveloperTools() {
    if (state == nullptr || texture == nullptr || workloadQueue == nullptr) return;
    DeveloperTools::Pieces pieces;
    pieces.device = device;
    pieces.swapChain = swapChain;
    pieces.graphicsAPI = queueSetup.graphicsAPI;
    pieces.window = appWindow != nullptr ? appWindow->sdlWindow : nullptr;
    pieces.state = state.get();
    pieces.textureCache = texture.get();
    pieces.rasterShaders = rasterShaderCache.get();
    pieces.user = queueSetup.userConfig;
    pieces.emulator = queueSetup.emulatorConfig;
    pieces.enhancement = queueSetup.enhancementConfig;
    const RenderDeviceCapabilities& capabilities = device->getCapabilities();
    const RenderDeviceDescription& description = device->getDescription();
    DeviceFacts& facts = pieces.facts;
    facts.graphicsAPI = queueSetup.graphicsAPI;
    facts.vendorId = description.vendor;
    facts.driverVersion = description.driverVersion;
    facts.raytracing = capabilities.raytracing;
    facts.raytracingStateUpdate = capabilities.raytracingStateUpdate;
    facts.sampleLocations = capabilities.sampleLocations;
    facts.descriptorIndexing = capabilities.descriptorIndexing;
    facts.scalarBlockLayout = capabilities.scalarBlockLayout;
    facts.presentWait = capabilities.presentWait;
    facts.displayTiming = capabilities.displayTiming;
    facts.preferHDR = capabilities.preferHDR;
    HostFrameSeam* seam = workloadQueue.get();
    // The lambda's deduced return type drops the reference, so the tools receive a copy of the
    // registers and not a view into the queue.
    pieces.videoRegisters = [seam] { return seam->lastRegisters(); };
    // Edits made in the tools take the same publish methods as any others, which keeps the stored
    // setup, the hub and the shared configuration in step.
    pieces.publishUser = [this](const UserConfiguration& config) { publishUserConfig(config); };
    pieces.publishEmulator = [this](const EmulatorConfiguration& config) { publishEmulatorConfig(config); };
    pieces.publishEnhancement = [this](const EnhancementConfiguration& config) { publishEnhancementConfig(config); };
    // The tools choose just the sample count. Whether sample locations are used is read from the
    // setup in force at the time of the call.
    pieces.rebuildMultisampling = [this](uint32_t sampleCount) {
        rebuildMultisampling({sampleCount, multisamplingSetup.sampleLocations});
    };
    pieces.openDialog = FileDialog::getOpenFilename;
    pieces.saveDialog = FileDialog::getSaveFilename;
    developerTools = std::make_unique<DeveloperTools>(std::move(pieces));
}

void ProductionServices::toggleOverlay(const std::filesystem::path& layoutFile) {
    if (developerTools != nullptr) developerTools->toggleOverlay(layoutFile);
}

// False without developer tools, so the host can go on handling the event itself.
bool ProductionServices::overlayEvent(SDL_Event* event) {
    return developerTools != nullptr && developerTools->forwardEvent(event);
}

void ProductionServices::flipSwitch(DeveloperShortcut shortcut) {
    if (shortcut == DeveloperShortcut::TextureReplacements) {
        if (texture != nullptr) {
            texture->flipReplacementsEnabled();
        }
        return;
    }
    // Texture replacements were dealt with above. Of the rest, PresentSwitch selects its own flag
    // and any other shortcut selects the workload flag.
    std::atomic<bool>& value = shortcut == DeveloperShortcut::PresentSwitch ? presentSwitch : workloadSwitch;
    bool expected = value.load();
    // A failed exchange reloads `expected`, so the flip is always based on the current value. If
    // it was read as false and another thread sets true meanwhile, the first try fails, `expected`
    // becomes true and the next try stores false. Neither flip is lost.
    while (!value.compare_exchange_weak(expected, !expected)) {
    }
    if (shortcut == DeveloperShortcut::PresentSwitch && presentQueue != nullptr) {
        presentQueue->flipPresentSwitch();
    }
}

// Frees one component per call and leaves the order to the caller, who has to release users before
// the parts they point to. Repeating a call is harmless for owned objects, because resetting an
// empty unique_ptr does nothing, but the deinit hook runs each time it is asked for.
void ProductionServices::release(HostComponent component) {
    switch (component) {
        case HostComponent::StateHub:
            // The tools hold the hub's pointer and outlive it, so they are detached before it
            // goes. They are freed with the present queue, whose overlay callback still refers to
            // them.
            if (developerTools != nullptr) developerTools->detach();
            state.reset();
            interpreter.reset();
            hubRendering.reset();
            break;
        case HostComponent::WorkloadQueue:
            workloadQueue.reset();
            break;
        case HostComponent::PresentQueue:
            // The queue goes first because it uses both the window adapter and the tools.
            presentQueue.reset();
            presentWindow.reset();
            developerTools.reset();
            break;
        case HostComponent::WidescreenBorders:
            borderCanvas.reset();
            widescreenBorders.reset();
            break;
        case HostComponent::PostProcess:
            postProcessing.reset();
            postProcess.reset();
            break;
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
            // Users go before what they use: the recorder points to the processors, the renderer,
            // the pool and the targets, and the shared resources point to the framebuffer manager.
            recorder.reset();
            vertexProcessor.reset();
            rspProcessor.reset();
            framebufferRenderer.reset();
            operationsPool.reset();
            shared.reset();
            framebuffers.reset();
            frameTargets.reset();
            break;
        case HostComponent::RasterShaderCache:
            rasterShaderCache.reset();
            break;
        case HostComponent::TextureCache:
            texture.reset();
            break;
        case HostComponent::TextureWorkers:
            // This worker also serves the hub's rendering and the workload queue, so both have to
            // be released before this component.
            framebufferGraphicsWorker.reset();
            textureDirectWorker.reset();
            textureCopyWorker.reset();
            break;
        case HostComponent::QueueWorkers:
            // The recorder and the framebuffer renderer point to the workload worker, and the
            // present queue to the other one, so their components have to go earlier.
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

// Post-processing, the border canvas and the queues' interpolation state, once they are made.
LiveComponents ProductionServices::liveComponents() {
    // An empty result has a null canvas, which turns the flat widescreen calls into no-ops. Even
    // with shared resources present, the first two pointers are null until createPostProcessing()
    // has run.
    if (shared == nullptr) return {};
    SharedQueueResources* resources = shared.get();
    // All of these are borrowed, and the callback captures the shared resources by address. The
    // result must not be used after the components behind it are released.
    return {postProcessing.get(), borderCanvas.get(), &resources->interp2D,
            [resources](bool allow) { resources->configuration.setAllowAboveDisplay(allow); }};
}

}  // namespace PRISMO
