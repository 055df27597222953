#pragma once
// The render and present threads' skeleton: how each takes its ring's slots, waits for the other side's ids,
// hands the slot to its work and releases it; the configuration hand-over between the application and the render
// thread; and the shut-down that stops every wait before joining the threads.
#include <functional>
#include <mutex>
#include <thread>

#include "renderer/frame_pipeline/frame_config.h"
#include "renderer/frame_pipeline/frame_rings.h"

namespace PRISMO {

struct WorkloadTicket {
    uint64_t workloadId = 0;
    // The screen update queued before the workload: it must be shown before the workload renders.
    uint64_t presentId = 0;
    bool paused = false;
};

struct PresentTicket {
    uint64_t presentId = 0;
    // The last workload queued before the screen update.
    uint64_t workloadId = 0;
    bool paused = false;
};

// The configuration the application replaces and the render thread copies per workload.
class SharedConfiguration {
public:
    // Application: stores new inputs and asks for the render targets to be rebuilt.
    void replace(const FrameConfigInputs& inputs);
    // Present thread: a new swap-chain size.
    void setSwapChainSize(uint32_t width, uint32_t height);
    void setDisplayRate(uint32_t rate);
    // The game's switch: interpolated output may run above the display's rate. Read at the next workload; the
    // player's settings stay as they are and no target is rebuilt.
    void setAllowAboveDisplay(bool allow);
    FrameConfigInputs inputs() const;
    bool applied() const;

    // Render thread: computes the workload's configuration. When targets must be rebuilt it first waits, without
    // holding the configuration lock, until every rendered interpolated sub-frame was shown, then runs `rebuild`
    // once. False when the wait ended because the records stopped.
    bool update(WorkloadConfiguration& out, InterpolationRecords& records, const std::function<void()>& rebuild);
    // Render thread, after the workload: the change counts as applied.
    void validate();

private:
    mutable std::mutex mutex;
    FrameConfigInputs current;
    bool swapChainSizeChanged = false;
    bool userConfigChanged = false;
    bool rebuildRenderTargets = false;
    bool userConfigApplied = true;
};

class FrameQueueThreads {
public:
    struct RenderWork {
        std::function<WorkloadTicket(int32_t slot)> ticket;
        // Renders the slot; publishes the workload id through renderedWorkloadId after the main sub-frame (it is
        // published afterwards anyway when it did not).
        std::function<void(int32_t slot, const WorkloadTicket&)> render;
    };
    struct PresentWork {
        std::function<PresentTicket(int32_t slot)> ticket;
        // Whether nothing can be drawn now (a zero-sized window): the record is skipped like an outdated one.
        std::function<bool()> swapChainEmpty;
        // Shows the record; publishes presentedId after the main picture (afterwards anyway when it did not).
        std::function<void(int32_t slot, const PresentTicket&)> present;
        // The record's slot is released: its operations may go.
        std::function<void(int32_t slot)> release;
    };

    FrameQueueThreads() = default;
    FrameQueueThreads(const FrameQueueThreads&) = delete;
    FrameQueueThreads& operator=(const FrameQueueThreads&) = delete;
    ~FrameQueueThreads() { stop(); }

    void start(RenderWork render, PresentWork present);
    // Stops every ring, gate and record wait first, then joins the render thread and the present thread.
    void stop();
    void waitForRenderIdle() { std::lock_guard lock(renderMutex); }
    void waitForPresentIdle() { std::lock_guard lock(presentMutex); }

    SlotRing workloadRing{3};
    SlotRing presentRing{0};
    IdGate renderedWorkloadId;
    IdGate presentedId;
    InterpolationRecords interpolation;

private:
    void renderLoop();
    void presentLoop();

    RenderWork renderWork;
    PresentWork presentWork;
    std::mutex renderMutex;
    std::mutex presentMutex;
    std::thread renderThread;
    std::thread presentThread;
};

}  // namespace PRISMO
