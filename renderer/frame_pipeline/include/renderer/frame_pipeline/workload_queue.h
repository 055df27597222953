#pragma once
// Finished game frames from the interpreter to the GPU. The interpreter records into the workload at the write
// cursor and publishes it at the full sync; the render thread waits for the screen update queued before it,
// copies the configuration, plans the sub-frames, has each one recorded and releases the present thread waiting
// for the workload. An idle thread keeps the GPU busy between frames when the player asks for it.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "renderer/display_lists/frame_seam.h"
#include "renderer/frame_interp/frame_processors.h"
#include "renderer/frame_interp/game_frame.h"
#include "renderer/frame_pipeline/present_queue.h"
#include "renderer/frame_pipeline/shared_queue_resources.h"
#include "renderer/frame_pipeline/subframe_recorder.h"
#include "renderer/frame_pipeline/subframe_schedule.h"

namespace PRISMO {

class WorkloadQueue : public FrameSeam {
public:
    struct External {
        RenderDevice* device = nullptr;
        RenderWorker* workloadGraphicsWorker = nullptr;
        PresentQueue* presentQueue = nullptr;
        SharedQueueResources* sharedResources = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        SubFrameRecorder* recorder = nullptr;
        // Microseconds of a monotonic clock: the time budget of each game frame counts with it.
        std::function<int64_t()> clockMicros;
        // Where raster-shader keys and draw-data uploads go until their consumers are connected; may be empty.
        std::function<void(const interop::RenderParams&)> shaderKeys;
        std::function<void(const Workload&, const std::vector<UploadRecord>&)> drawDataUploads;
        // Where the per-sub-frame cameras, world transforms and tiles go; may be null (they are still computed).
        ProcessorUploadSink* processorUploads = nullptr;
        // The interpreter's framebuffers and the worker its screen updates upload CPU writes on; without them a
        // screen update carries no framebuffer operations.
        EmulatedFramebufferManager* screenFramebuffers = nullptr;
        RenderWorker* framebufferGraphicsWorker = nullptr;
    };

    WorkloadQueue();
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;
    // Stops every wait of both threads and the idle thread and joins them before any member goes.
    ~WorkloadQueue() override;

    // The present queue is set up first; this starts the render, present and idle threads.
    void setup(const External& external);
    // The interpreter's framebuffers, when they come into being after the queues (set before the first frame).
    void setScreenFramebuffers(EmulatedFramebufferManager* framebuffers) { ext.screenFramebuffers = framebuffers; }

    Workload& currentWorkload() override;
    void advanceWorkload() override;
    uint32_t workloadWriteCursor() const override;
    void submitShaderKey(const interop::RenderParams& key) override;
    void uploadDrawData(const Workload& workload, const std::vector<UploadRecord>& records) override;
    void uploadScreenChanges(Framebuffer& framebuffer, const RdramView& rdram,
                             std::vector<FramebufferOperation>& operations) override;

    // The workload published last; the debugger's pause marks it paused and has it rendered once more.
    Workload& previousWorkload();
    void repeatLastWorkload();
    void waitForWorkloadId(uint64_t id);
    void waitForIdle();
    // Idle dispatches so far (for the developer overlay and tests).
    uint64_t idleDispatchCount() const { return idleDispatches.load(); }

private:
    void renderWorkload(int32_t slot);
    struct MatchResult {
        bool matchUploaded = false;
        bool tilesMatched = false;
    };
    void setGameFrames(int32_t slot, const Workload& workload);
    MatchResult matchGameFrames();
    void processSubFrame(const SubFrameRequest& request, const MatchResult& match);
    void logWeights(const Workload& workload, const SubFrame& frame);
    void rebuildTargets();
    void findEarlyPresent(const Workload& workload, RenderTargetKey& key, int32_t& pairIndex);
    uint32_t openInterpolationRecord(const Workload& workload, const SubFramePlan& plan, bool& switched,
                                     uint32_t& oldIndex);
    void growInterpolatedTargets(uint32_t needed, uint32_t address);
    void idleThreadLoop();
    void setIdleActive(bool active);

    External ext;
    std::array<Workload, 4> workloads;
    WorkloadConfiguration configuration;
    SubFrameSchedule schedule;
    uint64_t lastPresentIdSeen = 0;
    // The game frames alternate: the current one is matched against the previous one, whose maps stay intact
    // while the current frame's sub-frames are drawn.
    std::array<GameFrame, 2> gameFrames;
    uint32_t curFrameIndex = 0;
    uint32_t prevFrameIndex = 1;
    std::set<uint32_t> changedWorkloads;
    ProjectionProcessor projectionProcessor;
    TransformProcessor transformProcessor;
    TileProcessor tileProcessor;
    ProcessedSlots processed;
    // Weight lines still to log (PRISMO_HIFPS_LOG_WEIGHTS); -1 until the variable was read.
    int32_t weightLogs = -1;
    std::mutex workerMutex;

    std::thread idleThread;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    bool idleActive = false;
    bool idleStopping = false;
    std::atomic<uint64_t> idleDispatches{0};
};

}  // namespace PRISMO
