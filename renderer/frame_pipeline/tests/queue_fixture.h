#pragma once
// Both queues on lavapipe: an offscreen swap chain, the shared resources, the present worker and the workload
// worker, with a hand-driven clock. The threads start with startQueues and stop, in the application's order, in
// stopQueues (or TearDown).
#include <atomic>
#include <functional>
#include <memory>

#include "library_fixture.h"
#include "offscreen_swap_chain.h"
#include "renderer/frame_pipeline/framebuffer_ram.h"
#include "renderer/frame_pipeline/present_queue.h"
#include "renderer/frame_pipeline/workload_queue.h"
#include "renderer/interface/testing/golden_image.h"

namespace prismo_test {

// The visible picture of the test harness: 16-bit pixels, 320 wide, 240 lines, nothing interlaced.
inline VIRecord visibleVI(uint32_t fbAddress) {
    VIRecord vi;
    vi.status = 2;
    vi.width = 320;
    vi.origin = fbAddress + 320 * 2;
    vi.hRegion = 108u << 16 | 748u;
    vi.vRegion = 37u << 16 | 511u;
    vi.xTransform = 0x200;
    vi.yTransform = 0x400;
    return vi;
}

// 16-bit console pixels (RGBA 5-5-5-1) as the RDRAM words hold them, in host order.
inline std::vector<uint8_t> ramPicture(uint32_t width, uint32_t height,
                                       const std::function<uint16_t(uint32_t, uint32_t)>& pixel) {
    std::vector<uint8_t> console(size_t(width) * height * 2);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t value = pixel(x, y);
            console[(size_t(y) * width + x) * 2] = uint8_t(value >> 8);
            console[(size_t(y) * width + x) * 2 + 1] = uint8_t(value);
        }
    }
    std::vector<uint8_t> host(console.size());
    writeConsoleBytes(RdramView(host.data(), host.size()), 0, console.data(), console.size());
    return host;
}

class QueueTest : public ShaderLibraryTest {
protected:
    void SetUp() override {
        ShaderLibraryTest::SetUp();
        library = makeLibrary();
        presentWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::DIRECT);
        workloadWorker =
            std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
        shared = std::make_unique<SharedQueueResources>();
    }
    void TearDown() override {
        stopQueues();
        shared.reset();
        swapChain.reset();
        workloadWorker.reset();
        presentWorker.reset();
        library.reset();
        ShaderLibraryTest::TearDown();
    }
    void startQueues(uint32_t width, uint32_t height, SubFrameRecorder* recorder = nullptr) {
        swapChain = std::make_unique<OffscreenSwapChain>(device.get(), width, height, 2);
        startQueuesOn(swapChain.get(), recorder);
    }
    // `beforeThreads` runs once both queues are set up and before their threads start.
    void startQueuesOn(RenderSwapChain* target, SubFrameRecorder* recorder,
                       const std::function<void()>& beforeThreads = {}) {
        presentQueue = std::make_unique<PresentQueue>();
        PresentQueue::External present;
        present.window = window;
        present.device = device.get();
        present.swapChain = target;
        present.presentGraphicsWorker = presentWorker.get();
        present.sharedResources = shared.get();
        present.shaderLibrary = library.get();
        present.hifps = hifpsEnvironment;
        present.renderTargets = presentTargets;
        present.postProcess = postProcess;
        present.borders = borders;
        present.overlay = overlay;
        present.overlayLock = overlayLock;
        present.clock.now = [this] { return presentClock.load(); };
        present.clock.sleepUntil = [this](uint64_t deadline) {
            sleptUntil.push_back(deadline);
            presentClock = deadline;
        };
        presentQueue->setup(present);
        workloadQueue = std::make_unique<WorkloadQueue>();
        WorkloadQueue::External workload;
        workload.device = device.get();
        workload.workloadGraphicsWorker = workloadWorker.get();
        workload.presentQueue = presentQueue.get();
        workload.sharedResources = shared.get();
        workload.shaderLibrary = library.get();
        workload.recorder = recorder;
        workload.processorUploads = processorUploads;
        workload.screenFramebuffers = screenFramebuffers;
        workload.framebufferGraphicsWorker = framebufferWorker;
        workload.clockMicros = [this] { return workloadClock.load(); };
        if (beforeThreads) beforeThreads();
        workloadQueue->setup(workload);
    }
    // The application's order: the workload queue (which stops and joins every thread), then the present queue.
    void stopQueues() {
        workloadQueue.reset();
        presentQueue.reset();
    }
    // Queues a screen update and waits until the present thread finished it.
    void showAndWait(const PresentRecord& record) {
        PresentRecord& slot = presentQueue->currentPresent();
        slot = record;
        ASSERT_TRUE(presentQueue->advanceToNextPresent());
        presentQueue->waitForPresentId(record.presentId);
        presentQueue->waitForIdle();
    }
    // Fills the write slot and publishes it without waiting.
    void queuePresent(const PresentRecord& record) {
        presentQueue->currentPresent() = record;
        ASSERT_TRUE(presentQueue->advanceToNextPresent());
    }
    RGBAImage shown() const {
        return RGBAImage::fromBGRA(swapChain->lastPicture(), swapChain->getWidth(), swapChain->getHeight());
    }

    std::unique_ptr<ShaderLibrary> library;
    PresentWindow* window = nullptr;
    std::unique_ptr<RenderWorker> presentWorker;
    std::unique_ptr<RenderWorker> workloadWorker;
    std::unique_ptr<SharedQueueResources> shared;
    std::unique_ptr<OffscreenSwapChain> swapChain;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    // The present thread's interpolation log and captures: off unless a test sets them.
    HifpsDebug::Environment hifpsEnvironment;
    // Where the present thread finds the pictures of framebuffers when set before the queues start (the frame
    // recorder's targets); the shared resources' manager otherwise.
    RenderTargetManager* presentTargets = nullptr;
    // Post-processing and the border canvas of the present thread when set before the queues start.
    PostProcess* postProcess = nullptr;
    WidescreenBorders* borders = nullptr;
    // The overlay drawn over each image and the lock its closing takes, when set before the queues start.
    std::function<void(RenderCommandList*, RenderFramebuffer*)> overlay;
    std::recursive_mutex* overlayLock = nullptr;
    // Takes the frame processors' uploads when set before the queues start.
    ProcessorUploadSink* processorUploads = nullptr;
    // The interpreter's framebuffers and their worker, for screen updates that upload CPU writes (when set).
    EmulatedFramebufferManager* screenFramebuffers = nullptr;
    RenderWorker* framebufferWorker = nullptr;
    std::atomic<uint64_t> presentClock{1};
    std::atomic<int64_t> workloadClock{0};
    std::vector<uint64_t> sleptUntil;
};

}  // namespace prismo_test
