#pragma once
// Screen updates to presented images. The state hub fills the present at the write cursor and publishes it; the
// present thread (run by the shared queue threads) waits for the workload queued before it, picks the picture the
// video interface shows (the framebuffer's render target, or the RDRAM bytes copied into the record), draws it and
// every interpolated sub-frame rendered for it onto swap-chain images through the VI renderer, paces and presents.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/frame_interp/hifps_debug.h"
#include "renderer/frame_pipeline/emulated_framebuffer.h"
#include "renderer/frame_pipeline/present_sequence.h"
#include "renderer/frame_pipeline/shared_queue_resources.h"
#include "renderer/frame_pipeline/vi_renderer.h"
#include "renderer/render_workers/render_worker.h"

namespace PRISMO {

class PostProcess;
class WidescreenBorders;

struct PresentRecord {
    VIRecord vi;
    // RDRAM words in host order from the framebuffer's address rounded down to a word; used when no GPU picture
    // exists.
    std::vector<uint8_t> framebufferBytes;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
    bool paused = false;
    // The debugger shows one framebuffer pair: the framebuffer at this address, when one was drawn there, instead
    // of the one the video interface points at.
    bool debugFramebufferSelected = false;
    uint32_t debugFramebufferAddress = 0;
    // At most one operation applied before the picture is chosen: the CPU's writes into the shown framebuffer as a
    // change whose images live in the queue's `operationsChangePool`. Released once the record is handled (not
    // when paused, since a paused record is shown again).
    std::vector<FramebufferOperation> framebufferOperations;
};

// Whether presents wait for the swap chain: when the device can, except on Vulkan with a device of vendor 0x10DE
// while more than one monitor is attached, where the wait is unreliable.
bool presentWaitUsable(bool capable, bool vulkan, uint32_t vendor, uint32_t monitorCount);

// The window the swap chain shows in: whether it moved to another display and that display's refresh rate.
class PresentWindow {
public:
    virtual ~PresentWindow() = default;
    virtual bool detectWindowMoved() = 0;
    virtual void detectRefreshRate() = 0;
    // Hz; 0 counts as 60.
    virtual uint32_t getRefreshRate() const = 0;
    // Monitors attached to the desktop.
    virtual uint32_t monitorCount() const { return 1; }
};

// Time and sleeping of the pacing, in nanoseconds; the steady clock and a precise sleep by default.
struct PresentClock {
    std::function<uint64_t()> now;
    std::function<void(uint64_t deadline)> sleepUntil;
    static PresentClock steady();
};

// The picture the present thread last put on screen: the record it came from and the framebuffer it shows, which
// with buffering skipped can be a newer one than the video interface names.
struct ShownPicture {
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
    // First byte of the framebuffer shown (of the VI's when its picture came from RDRAM); 0 with nothing visible.
    uint32_t framebufferAddress = 0;
};

class PresentQueue {
public:
    struct External {
        PresentWindow* window = nullptr;
        RenderDevice* device = nullptr;
        RenderSwapChain* swapChain = nullptr;
        RenderWorker* presentGraphicsWorker = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        PresentClock clock = PresentClock::steady();
        // The interpolation log and captures; read from the process when the queue is made.
        HifpsDebug::Environment hifps = HifpsDebug::Environment::fromProcess();
        // Where the GPU pictures of framebuffers are found; null: the shared resources' manager.
        RenderTargetManager* renderTargets = nullptr;
        // Runs the player's post-processing preset over the picture; null: the picture is drawn as it is.
        PostProcess* postProcess = nullptr;
        // Placed around the picture and, when post-processing covers the borders, composed with it first; null:
        // the picture alone.
        WidescreenBorders* borders = nullptr;
        // Drawn over every image after the picture, with the image's framebuffer set; may be empty.
        std::function<void(RenderCommandList*, RenderFramebuffer*)> overlay;
        // Held from the overlay's recording until the list is submitted: whoever closes the overlay takes it, and
        // must not free what the overlay recorded while the list still waits to be submitted. May be null.
        std::recursive_mutex* overlayLock = nullptr;
    };

    PresentQueue() = default;
    PresentQueue(const PresentQueue&) = delete;
    PresentQueue& operator=(const PresentQueue&) = delete;
    // Stops the shared threads first, so the present thread never outlives the members it uses.
    ~PresentQueue();

    // Before the workload queue starts the threads.
    void setup(const External& external);
    FrameQueueThreads::PresentWork work();

    PresentRecord& currentPresent();
    // Publishes the current present; false once stopped.
    bool advanceToNextPresent();
    void waitForPresentId(uint64_t id);
    void waitForIdle();
    // The record published last; the debugger's pause stamps it paused and has it shown once more.
    PresentRecord& previousPresent();
    void repeatLastPresent();
    bool presentWaitEnabled() const { return presentWait; }
    // The developer's switch (F3): while set, no game picture is looked up or composed, only what is drawn over it.
    void flipPresentSwitch();
    ShownPicture lastShown() const;

    // The change images the records' framebuffer operations name; the state hub fills it under the mutex.
    std::mutex changePoolMutex;
    FramebufferChangePool operationsChangePool;

private:
    PresentTicket ticket(int32_t slot) const;
    bool beforeRecord();
    void maintainSwapChain();
    void updateRefreshRate();
    void threadPresent(int32_t slot);
    struct Picture {
        uint32_t count = 1;
        RenderTarget* target = nullptr;
        bool holdsTargetLock = false;
        bool multisampled = false;
        uint32_t framebufferAddress = 0;
    };
    Picture choosePicture(const PresentRecord& record, uint32_t totalCount);
    EmulatedFramebuffer* pickCandidate(const PresentRecord& record, EmulatedFramebuffer* chosen);
    RenderTarget* pictureFromRAM(const PresentRecord& record);
    bool retireLastPresent();
    void drawSubFrame(const PresentRecord& record, RenderTarget* source, uint32_t imageIndex, uint32_t subFrame,
                      uint32_t count);
    void presentImage(uint32_t imageIndex, uint32_t subFrame);
    void performOperations(const PresentRecord& record);
    void releaseOperations(int32_t slot);
    bool detectPresentWait() const;
    void releaseSwapChain();
    RenderTargetManager& pictureTargets() const;

    External ext;
    std::array<PresentRecord, 4> presents;
    std::unique_ptr<VIRenderer> viRenderer;
    std::unique_ptr<HifpsDebug> hifps;
    std::unique_ptr<RenderCommandSemaphore> acquireSemaphore;
    std::unique_ptr<RenderCommandSemaphore> drawSemaphore;
    std::vector<std::unique_ptr<RenderFramebuffer>> swapChainFramebuffers;
    EmulatedFramebuffer ramFramebuffer;
    FramebufferChangePool ramChangePool;
    VIRecordHistory viHistory;
    std::unique_lock<std::mutex> targetLock;
    uint64_t lastPresentTime = 0;
    uint32_t lastSwapChainRate = 0xFFFFFFFFu;
    bool swapChainValid = true;
    bool started = false;
    // The GPU has finished the last submitted present. Recording reuses the present list and rewrites the
    // post-processing chain's descriptor sets and uniform buffers, which are not double-buffered.
    bool lastPresentRetired = true;
    std::atomic<bool> presentWait{false};
    // Flipped by the input thread, read by the present thread.
    std::atomic<bool> hideGamePicture{false};
    mutable std::mutex shownMutex;
    ShownPicture shown;
};

}  // namespace PRISMO
