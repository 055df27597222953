/*
 * Runs rendering and presenting on two threads and shares the user's configuration with them. Each
 * loop takes a slot from its ring, waits on the other loop's IdGate for the id its ticket names,
 * does the work and publishes its own id. Tickets must not wait for each other in a circle, or
 * both threads block until stop. SharedConfiguration collects changes under its mutex, and update
 * turns them into a workload configuration and rebuilds the targets when needed.
 */
#include "renderer/frame_pipeline/frame_threads.h"

#include "renderer/interface/prismo_values.h"

namespace PRISMO {

void SharedConfiguration::replace(const FrameConfigInputs& inputs) {
    std::lock_guard lock(mutex);
    // Copied before the overwrite, because the incoming inputs would otherwise replace the size
    // and rate already set.
    const FrameConfigInputs keep = current;
    current = inputs;
    // Sizes and rates belong to the present thread.
    current.swapChainWidth = keep.swapChainWidth;
    current.swapChainHeight = keep.swapChainHeight;
    current.displayRate = keep.displayRate;
    userConfigChanged = true;
    rebuildRenderTargets = true;
    userConfigApplied = false;
}

void SharedConfiguration::setSwapChainSize(uint32_t width, uint32_t height) {
    std::lock_guard lock(mutex);
    if (current.swapChainWidth == width && current.swapChainHeight == height) return;
    current.swapChainWidth = width;
    current.swapChainHeight = height;
    swapChainSizeChanged = true;
}

void SharedConfiguration::setDisplayRate(uint32_t rate) {
    std::lock_guard lock(mutex);
    current.displayRate = rate;
}

void SharedConfiguration::setAllowAboveDisplay(bool allow) {
    std::lock_guard lock(mutex);
    current.allowAboveDisplay = allow;
}

FrameConfigInputs SharedConfiguration::inputs() const {
    std::lock_guard lock(mutex);
    return current;
}

bool SharedConfiguration::applied() const {
    std::lock_guard lock(mutex);
    return userConfigApplied;
}

bool SharedConfiguration::update(WorkloadConfiguration& out, InterpolationRecords& records,
                                 const std::function<void()>& rebuild) {
    bool rebuildNow = false;
    {
        std::lock_guard lock(mutex);
        const bool sizeChanged = swapChainSizeChanged;
        swapChainSizeChanged = false;
        out = computeWorkloadConfiguration(current);
        // Both rebuild requests are taken and cleared under one lock, so a change that arrives
        // during the rebuild is kept for the next update.
        rebuildNow = rebuildRenderTargets || sizeChanged;
        rebuildRenderTargets = false;
    }
    if (!rebuildNow) return true;
    // The present thread takes the configuration lock while it shows sub-frames, so this wait runs without it.
    if (!records.waitAllShown(records.currentIndex())) return false;
    // Reached only when the sub-frames ready so far have been shown; if the records were stopped
    // instead, out is filled but no rebuild takes place.
    rebuild();
    return true;
}

void SharedConfiguration::validate() {
    std::lock_guard lock(mutex);
    if (!userConfigChanged) return;
    userConfigApplied = true;
    userConfigChanged = false;
}

void FrameQueueThreads::start(RenderWork render, PresentWork present) {
    renderWork = std::move(render);
    presentWork = std::move(present);
    renderThread = std::thread([this] { renderLoop(); });
    presentThread = std::thread([this] { presentLoop(); });
}

void FrameQueueThreads::stop() {
    // Everything a loop can block on here is stopped before the joins; a join placed earlier could
    // wait for a thread that nobody wakes.
    workloadRing.stop();
    renderedWorkloadId.stop();
    presentRing.stop();
    presentedId.stop();
    interpolation.stop();
    if (renderThread.joinable()) renderThread.join();
    if (presentThread.joinable()) presentThread.join();
}

void FrameQueueThreads::renderLoop() {
    Thread::setCurrentThreadName("PRISMO Workload");
    while (std::optional<int32_t> slot = workloadRing.takeNext()) {
        std::lock_guard lock(renderMutex);
        const WorkloadTicket ticket = renderWork.ticket(*slot);
        if (!presentedId.waitFor(ticket.presentId)) break;
        renderWork.render(*slot, ticket);
        // IdGate::publish takes any value, so this check keeps a repeated older slot from moving
        // the id backwards.
        if (renderedWorkloadId.value() < ticket.workloadId) renderedWorkloadId.publish(ticket.workloadId);
        // A paused ticket leaves the barrier where it is, so finishing it frees no slot for the
        // writer.
        if (!ticket.paused) workloadRing.advanceBarrier();
    }
}

void FrameQueueThreads::presentLoop() {
    Thread::setCurrentThreadName("PRISMO Present");
    bool morePending = false;
    while (std::optional<int32_t> slot = presentRing.takeNext(&morePending)) {
        std::lock_guard lock(presentMutex);
        const PresentTicket ticket = presentWork.ticket(*slot);
        // With a newer slot waiting or an empty swap chain, the record is only marked as shown,
        // which still releases threads waiting on it.
        const bool skip = morePending || presentWork.swapChainEmpty();
        // Once the render thread has stopped, records are handled without waiting for workloads.
        if (!renderedWorkloadId.waitFor(ticket.workloadId) && presentRing.stopped()) break;
        if (skip) {
            interpolation.skip(interpolation.currentIndex());
        } else {
            presentWork.present(*slot, ticket);
        }
        if (presentedId.value() < ticket.presentId) presentedId.publish(ticket.presentId);
        if (!ticket.paused) {
            presentWork.release(*slot);
            presentRing.advanceBarrier();
        }
    }
}

}  // namespace PRISMO
