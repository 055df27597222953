#pragma once
// The interpreter's full sync drawing a frame straight into RDRAM: the same pair set-up, synchronisation and
// drawing as the frame recorder, driven step by step by the interpreter, then the targets encoded into the
// console's pixel format and written back into RDRAM.
#include <functional>
#include <vector>

#include "renderer/display_lists/rdram.h"
#include "renderer/display_lists/render_to_ram_seam.h"
#include "renderer/frame_pipeline/frame_recorder.h"

namespace PRISMO {

class RAMFrameRecorder : public FrameRecorder, public RenderToRAMSeam {
public:
    // `configuration` and the RDRAM window must outlive the recorder.
    RAMFrameRecorder(const Services& services, const WorkloadConfiguration* configuration, const RdramView& rdram);

    void processVertices(Workload& workload) override;
    void prepareTargets(Workload& workload, uint32_t pairIndex) override;
    void dropResizedFramebuffers() override { finishSizing(); }
    void beginCommands() override;
    void setupPairs(Workload& workload, uint32_t first, uint32_t end) override;
    void recordPair(Workload& workload, uint32_t pairIndex) override;
    void copyTargetToNative(Workload& workload, uint32_t pairIndex, bool depth, uint64_t copyNumber) override;
    void executeAndWait() override;
    void copyNativeToRAM(Workload& workload, uint32_t pairIndex, bool depth) override;
    void endFrame() override;
    // Called before each batch of pairs is set up: what the batch needs ready (the textures its calls queued, the
    // pipelines it draws with) is waited for there.
    void setBatchWait(std::function<void()> wait) { batchWait = std::move(wait); }

private:
    static constexpr uint32_t NotRecorded = UINT32_MAX;
    bool pairReady(const Workload& workload, uint32_t pairIndex, PairSetup& setup);
    // Executes and waits for what the command list holds and begins it again, when it holds a batch of pairs.
    void submitEarlierBatch();

    SubFrameRequest request;
    RdramView rdram;
    bool recording = false;
    // Processed by processVertices and recorded with the first pairs set up; every batch's draws read their outputs.
    WorkloadGPUBuffers* frameVertices = nullptr;
    bool verticesRecorded = false;
    // Pairs set up since the command list began.
    bool batchRecorded = false;
    // The renderer's framebuffer index of each pair set up since beginCommands.
    std::vector<uint32_t> pairFramebuffers;
    std::function<void()> batchWait;
};

}  // namespace PRISMO
