// The render and present threads over both rings: order, skipping of outdated screen updates, and shut-down from
// every blocking state; the configuration hand-over that waits for shown sub-frames without holding the
// configuration lock. Runs in the thread-checked build.
#include "renderer/frame_pipeline/frame_threads.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace PRISMO;

namespace {

// The interpreter's side: fills ring slots and publishes them.
struct Harness {
    FrameQueueThreads threads;
    std::array<WorkloadTicket, 4> workloads{};
    std::array<PresentTicket, 4> presents{};
    std::mutex logMutex;
    std::vector<uint64_t> rendered, shown, released;
    std::atomic<bool> blockPresentInSequence{false};
    uint64_t nextWorkloadId = 1, nextPresentId = 1;

    void start() {
        FrameQueueThreads::RenderWork render;
        render.ticket = [this](int32_t slot) { return workloads[size_t(slot)]; };
        render.render = [this](int32_t, const WorkloadTicket& t) {
            std::lock_guard lock(logMutex);
            rendered.push_back(t.workloadId);
        };
        FrameQueueThreads::PresentWork present;
        present.ticket = [this](int32_t slot) { return presents[size_t(slot)]; };
        present.swapChainEmpty = [] { return false; };
        present.present = [this](int32_t, const PresentTicket& t) {
            {
                std::lock_guard lock(logMutex);
                shown.push_back(t.presentId);
            }
            // A sequence whose next sub-frame never becomes ready.
            if (blockPresentInSequence) threads.interpolation.waitReady(threads.interpolation.currentIndex(), 5);
        };
        present.release = [this](int32_t slot) {
            std::lock_guard lock(logMutex);
            released.push_back(presents[size_t(slot)].presentId);
        };
        threads.start(std::move(render), std::move(present));
    }

    // Workloads wait for the present queued before them; 0 when none was.
    bool publishWorkload() {
        workloads[size_t(threads.workloadRing.currentWriteCursor())] = {nextWorkloadId++, nextPresentId - 1, false};
        return threads.workloadRing.advanceToNext();
    }
    bool publishPresent() {
        presents[size_t(threads.presentRing.currentWriteCursor())] = {nextPresentId++, nextWorkloadId - 1, false};
        return threads.presentRing.advanceToNext();
    }
};

TEST(FrameQueueThreads, WorkloadsAndPresentsAlternate) {
    Harness h;
    h.start();
    for (int frame = 0; frame < 50; ++frame) {
        ASSERT_TRUE(h.publishWorkload());
        ASSERT_TRUE(h.threads.renderedWorkloadId.waitFor(h.nextWorkloadId - 1));
        ASSERT_TRUE(h.publishPresent());
        ASSERT_TRUE(h.threads.presentedId.waitFor(h.nextPresentId - 1));
    }
    h.threads.stop();
    EXPECT_EQ(h.rendered.size(), 50u);
    for (size_t i = 0; i < h.rendered.size(); ++i) EXPECT_EQ(h.rendered[i], i + 1);
    EXPECT_EQ(h.shown.size(), 50u);
    EXPECT_EQ(h.released.size(), 50u);
}

TEST(FrameQueueThreads, OutdatedScreenUpdatesAreSkippedButCounted) {
    Harness h;
    h.start();
    // Hold the present thread on workload 1 so that three screen updates queue up behind it.
    h.presents[0] = {1, 1, false};
    h.presents[1] = {2, 1, false};
    h.presents[2] = {3, 1, false};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.threads.presentRing.advanceToNext());
    h.workloads[0] = {1, 0, false};
    ASSERT_TRUE(h.threads.workloadRing.advanceToNext());
    ASSERT_TRUE(h.threads.presentedId.waitFor(3));
    h.threads.stop();
    // The thread may have taken the first before the others were queued; the last is always shown.
    ASSERT_FALSE(h.shown.empty());
    EXPECT_EQ(h.shown.back(), 3u);
    EXPECT_LE(h.shown.size(), 2u);
    EXPECT_EQ(h.released, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(h.threads.interpolation.get(h.threads.interpolation.currentIndex()).presentedCount, 0u);
}

TEST(FrameQueueThreads, StopsWithAFullWorkloadRing) {
    Harness h;
    h.start();
    // Every workload waits for present 1, which is never queued: the ring fills and the producer blocks.
    h.nextPresentId = 2;
    std::thread interpreter([&] {
        while (h.publishWorkload()) {
        }
    });
    h.threads.stop();
    interpreter.join();
    EXPECT_TRUE(h.rendered.empty());
}

TEST(FrameQueueThreads, StopsWhileThePresentThreadWaitsForAWorkload) {
    Harness h;
    h.start();
    h.nextWorkloadId = 2;
    ASSERT_TRUE(h.publishPresent());
    h.threads.stop();
    // Once the render side has stopped, the record may still be handled without its workload, at most once.
    EXPECT_LE(h.shown.size(), 1u);
}

TEST(FrameQueueThreads, StopsMidSequence) {
    Harness h;
    h.blockPresentInSequence = true;
    h.start();
    h.threads.interpolation.open(h.threads.interpolation.currentIndex(), 6);
    ASSERT_TRUE(h.publishWorkload());
    ASSERT_TRUE(h.publishPresent());
    while (true) {
        std::lock_guard lock(h.logMutex);
        if (!h.shown.empty()) break;
    }
    h.threads.stop();
    EXPECT_EQ(h.shown.size(), 1u);
}

TEST(FrameQueueThreads, PausedRecordsDoNotReleaseTheirSlots) {
    Harness h;
    h.start();
    ASSERT_TRUE(h.publishWorkload());
    ASSERT_TRUE(h.publishPresent());
    ASSERT_TRUE(h.threads.presentedId.waitFor(1));
    h.threads.waitForPresentIdle();
    const int32_t last = h.threads.presentRing.previousWriteCursor();
    h.presents[size_t(last)] = {2, 1, true};
    h.threads.presentRing.repeatLast();
    ASSERT_TRUE(h.threads.presentedId.waitFor(2));
    h.threads.stop();
    EXPECT_EQ(h.shown, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(h.released, (std::vector<uint64_t>{1}));
}

TEST(SharedConfiguration, RebuildWaitsForShownSubFramesWithoutHoldingTheLock) {
    SharedConfiguration config;
    InterpolationRecords records;
    records.open(0, 3);
    records.markReady(0, false);
    FrameConfigInputs inputs;
    inputs.resolution = ResolutionMode::Manual;
    inputs.resolutionMultiplier = 2.0;
    config.replace(inputs);
    EXPECT_FALSE(config.applied());
    std::atomic<int> rebuilds{0};
    WorkloadConfiguration out;
    std::thread render([&] { EXPECT_TRUE(config.update(out, records, [&] { ++rebuilds; })); });
    // The present thread needs the configuration lock before it can show the ready sub-frame. The pause only gives
    // the render thread time to reach its wait, where holding the lock would deadlock; passing never depends on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    config.setDisplayRate(60);
    config.setSwapChainSize(640, 480);
    records.setPresented(0, 1);
    render.join();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FLOAT_EQ(out.resolutionScale.y, 2.0f);
    config.validate();
    EXPECT_TRUE(config.applied());
    // The size change arrived after the update took the flags: the next update rebuilds once more.
    WorkloadConfiguration again;
    EXPECT_TRUE(config.update(again, records, [&] { ++rebuilds; }));
    EXPECT_TRUE(config.update(again, records, [&] { ++rebuilds; }));
    EXPECT_LE(rebuilds, 2);
    EXPECT_GE(rebuilds, 1);
}

// A target of 120 on a 60 Hz display is held to 60 until the game allows more; the switch applies at the next
// update without asking for a rebuild.
TEST(SharedConfiguration, AboveDisplaySwitchLiftsTheTargetRate) {
    SharedConfiguration config;
    InterpolationRecords records;
    FrameConfigInputs inputs;
    inputs.refreshRate = RefreshMode::Manual;
    inputs.refreshRateTarget = 120;
    config.replace(inputs);
    config.setDisplayRate(60);
    WorkloadConfiguration out;
    int rebuilds = 0;
    ASSERT_TRUE(config.update(out, records, [&] { ++rebuilds; }));
    EXPECT_EQ(out.targetRate, 60u);
    config.validate();
    config.setAllowAboveDisplay(true);
    EXPECT_TRUE(config.applied());
    ASSERT_TRUE(config.update(out, records, [&] { ++rebuilds; }));
    EXPECT_EQ(out.targetRate, 120u);
    config.setAllowAboveDisplay(false);
    ASSERT_TRUE(config.update(out, records, [&] { ++rebuilds; }));
    EXPECT_EQ(out.targetRate, 60u);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(config.inputs().refreshRateTarget, 120);
}

TEST(SharedConfiguration, RebuildWaitEndsOnStop) {
    SharedConfiguration config;
    InterpolationRecords records;
    records.open(0, 3);
    records.markReady(0, false);
    config.replace({});
    bool rebuilt = false;
    std::thread render([&] {
        WorkloadConfiguration out;
        EXPECT_FALSE(config.update(out, records, [&] { rebuilt = true; }));
    });
    records.stop();
    render.join();
    EXPECT_FALSE(rebuilt);
}

}  // namespace
