#pragma once
// What the interpreter side, the render thread and the present thread share: the configuration hand-over, the
// rings with their threads, the render targets and the framebuffers' bookkeeping, and the interpolated targets.
// Owned by the application and destroyed after both queues.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "renderer/frame_interp/interp_2d.h"
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"
#include "renderer/frame_pipeline/frame_choice.h"
#include "renderer/frame_pipeline/frame_threads.h"
#include "renderer/frame_pipeline/render_target_manager.h"
#include "renderer/frame_pipeline/vi_record.h"
#include "renderer/frame_pipeline/vi_renderer.h"
#include "renderer/interface/presentation_mode.h"

namespace PRISMO {

struct SharedQueueResources {
    SharedConfiguration configuration;
    FrameQueueThreads threads;

    // Written by the render thread per workload, read by the present thread.
    std::atomic<uint32_t> gameFrameRate{0};
    std::atomic<uint32_t> targetRate{0};
    std::atomic<float> resolutionScaleX{1.0f};
    std::atomic<float> resolutionScaleY{1.0f};
    std::atomic<PictureFiltering> filtering{PictureFiltering::Linear};
    std::atomic<PresentationMode> presentationMode{PresentationMode::Console};

    // Null until the interpreter's framebuffer manager is bound: every picture then comes from RDRAM.
    EmulatedFramebufferManager* framebufferManager = nullptr;
    RenderTargetManager renderTargetManager;
    // Taken before the tracking lock and the interpolated targets' lock by every thread that holds more than one.
    std::mutex renderTargetMutex;

    std::mutex framebufferTrackingMutex;
    std::vector<uint32_t> earlyPresentCandidates;
    std::set<uint32_t> drawnFramebufferAddresses;

    // Screen-space pairing of the latest two game frames: matched by the render thread, read by the draw lists,
    // configured by the game and asked for dumps by the present thread's capture.
    Interp2D interp2D;

    // Interpolated sub-frames, ordered by the interpolation records' counters.
    std::mutex interpolatedTargetsMutex;
    std::vector<std::unique_ptr<RenderTarget>> interpolatedTargets;
    RenderTarget* interpolatedTarget(uint32_t index) {
        std::lock_guard lock(interpolatedTargetsMutex);
        return index < interpolatedTargets.size() ? interpolatedTargets[index].get() : nullptr;
    }
};

}  // namespace PRISMO
