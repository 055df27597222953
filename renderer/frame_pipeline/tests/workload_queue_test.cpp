// Both queues with their threads on lavapipe: hand-built fill workloads drawn by a stand-in recorder and shown by
// the present thread; the sub-frame schedule with an injected clock; pause, cut-short sequences and shut-down in
// every waiting state.
#include <gtest/gtest.h>

#include <thread>

#include "fill_recorder.h"
#include "queue_fixture.h"

namespace prismo_test {
namespace {

constexpr uint32_t FbAddress = 0x100000;
constexpr uint32_t Red = 0xFF0000FF, Green = 0x00FF00FF, Blue = 0x0000FFFF, Yellow = 0xFFFF00FF;

class WorkloadQueueTest : public QueueTest {
protected:
    void start(uint32_t targetRate) {
        FrameConfigInputs inputs;
        if (targetRate != 0) {
            inputs.refreshRate = RefreshMode::Manual;
            inputs.refreshRateTarget = int32_t(targetRate);
            inputs.allowAboveDisplay = true;
        }
        shared->configuration.replace(inputs);
        shared->framebufferManager = &framebuffers;
        framebuffers.get(FbAddress, 2, 320, 240);
        shared->filtering = PictureFiltering::Nearest;
        recorder = std::make_unique<FillRecorder>(workloadWorker.get(), shared.get());
        startQueues(96, 48, recorder.get());
    }
    void TearDown() override {
        stopQueues();
        recorder.reset();
        QueueTest::TearDown();
    }
    void publishWorkload(uint64_t id, uint32_t gameRate, uint32_t rgba) { publishWorkload(id, id - 1, gameRate, rgba); }
    void publishWorkload(uint64_t id, uint64_t presentId, uint32_t gameRate, uint32_t rgba) {
        fillWorkload(workloadQueue->currentWorkload(), id, presentId, gameRate, FbAddress, rgba);
        workloadQueue->advanceWorkload();
    }
    void publishPresent(uint64_t id) {
        PresentRecord& record = presentQueue->currentPresent();
        record = {};
        record.vi = visibleVI(FbAddress);
        record.presentId = id;
        record.workloadId = id;
        ASSERT_TRUE(presentQueue->advanceToNextPresent());
    }
    // One game frame: the workload, then its screen update, each waited for.
    void frame(uint64_t id, uint32_t gameRate, uint32_t rgba) {
        publishWorkload(id, gameRate, rgba);
        workloadQueue->waitForWorkloadId(id);
        workloadQueue->waitForIdle();
        publishPresent(id);
        presentQueue->waitForPresentId(id);
        presentQueue->waitForIdle();
    }
    std::vector<RecordedSubFrame> framesOf(uint64_t id) {
        std::vector<RecordedSubFrame> result;
        for (const RecordedSubFrame& f : recorder->recorded()) {
            if (f.workloadId == id) result.push_back(f);
        }
        return result;
    }
    uint32_t shownColour() { return shown().at(48, 24); }

    EmulatedFramebufferManager framebuffers;
    std::unique_ptr<FillRecorder> recorder;
};

TEST_F(WorkloadQueueTest, FillWorkloadsAreShownInTurn) {
    start(0);
    const uint32_t colours[] = {Red, Green, Blue, Yellow};
    for (uint32_t i = 0; i < 4; ++i) {
        frame(i + 1, 30, colours[i]);
        EXPECT_EQ(shownColour(), colours[i]) << i;
        EXPECT_EQ(framesOf(i + 1).size(), 1u);
    }
    EXPECT_EQ(swapChain->presentCount(), 4u);
    // The 96 x 48 window shows the 4:3 picture 64 wide between bars of 16.
    EXPECT_EQ(compareGolden(shown(), "fill_yellow_96x48", 0, 0), "");
    EXPECT_EQ(shown().at(15, 24), 0x000000FFu);
    EXPECT_EQ(shown().at(16, 24), Yellow);
    EXPECT_EQ(shown().at(79, 47), Yellow);
    EXPECT_EQ(shown().at(80, 0), 0x000000FFu);
    EXPECT_TRUE(sleptUntil.empty());
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(WorkloadQueueTest, TwentyFramesAtSixtyGetThreeSubFramesWithRisingWeights) {
    start(60);
    frame(1, 20, Red);
    frame(2, 20, Green);
    frame(3, 20, Blue);
    // The first workload has no framebuffer the present thread showed yet, so it is not interpolated.
    ASSERT_EQ(framesOf(1).size(), 1u);
    EXPECT_TRUE(framesOf(1)[0].interpolationKeyEmpty);
    for (uint64_t id : {2u, 3u}) {
        const std::vector<RecordedSubFrame> frames = framesOf(id);
        ASSERT_EQ(frames.size(), 3u) << id;
        const float expected[3][2] = {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}};
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(frames[k].targetNumber, k) << id << " " << k;
            EXPECT_NEAR(frames[k].prev, expected[k][0], 1e-6f);
            EXPECT_NEAR(frames[k].cur, expected[k][1], 1e-6f);
        }
    }
    // One present for the first screen update, three for each interpolated one, paced 1/60 s apart.
    EXPECT_EQ(swapChain->presentCount(), 7u);
    EXPECT_EQ(shownColour(), Blue);
    ASSERT_GE(sleptUntil.size(), 2u);
    EXPECT_EQ(sleptUntil[1] - sleptUntil[0], 1000000000u / 60);
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(WorkloadQueueTest, TwentyFramesAtFiftyAlternateTwoAndThreeSubFrames) {
    start(50);
    for (uint64_t id = 1; id <= 5; ++id) frame(id, 20, id % 2 ? Red : Blue);
    std::vector<size_t> counts;
    for (uint64_t id = 2; id <= 5; ++id) counts.push_back(framesOf(id).size());
    EXPECT_EQ(counts, (std::vector<size_t>{2, 3, 2, 3}));
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(WorkloadQueueTest, NewerWorkloadCutsTheSequenceShort) {
    start(60);
    frame(1, 20, Red);
    frame(2, 20, Green);
    // Workload 3's main sub-frame waits until workload 4 is published: its sequence then ends after sub-frame 1.
    std::mutex mutex;
    std::condition_variable condition;
    bool fourPublished = false;
    recorder->gate = [&](uint64_t id, uint32_t targetNumber) {
        if (id != 3 || targetNumber != 0) return;
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return fourPublished; });
    };
    publishWorkload(3, 20, Blue);
    publishWorkload(4, 20, Yellow);
    {
        std::lock_guard lock(mutex);
        fourPublished = true;
    }
    condition.notify_all();
    workloadQueue->waitForWorkloadId(3);
    publishPresent(3);
    presentQueue->waitForPresentId(3);
    workloadQueue->waitForWorkloadId(4);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    const std::vector<RecordedSubFrame> three = framesOf(3);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[1].targetNumber, 1u);
    // Records alternate per screen update: workloads 1, 2 and 3 used records 0, 1 and 0.
    const InterpolationRecord record = shared->threads.interpolation.get(0);
    EXPECT_EQ(record.totalCount, 3u);
    EXPECT_EQ(record.readyCount, 1u);
    EXPECT_TRUE(record.cutShort);
    EXPECT_EQ(record.presentedCount, record.totalCount);
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(WorkloadQueueTest, PausedWorkloadRendersOnceMoreWithoutReleasingItsSlot) {
    start(60);
    frame(1, 20, Red);
    frame(2, 20, Green);
    workloadQueue->previousWorkload().paused = true;
    workloadQueue->repeatLastWorkload();
    // The paused pass is one sub-frame at full weight.
    for (int i = 0; i < 1000 && framesOf(2).size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workloadQueue->waitForIdle();
    const std::vector<RecordedSubFrame> two = framesOf(2);
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[3].targetNumber, 0u);
    EXPECT_EQ(two[3].cur, 1.0f);
    frame(3, 20, Blue);
    EXPECT_EQ(shownColour(), Blue);
    EXPECT_TRUE(validationMessages().empty());
}

// Each state ends promptly when the queues go: the interpreter blocked on a full ring, the render thread held
// inside an interpolated sub-frame and the present thread behind it.
TEST_F(WorkloadQueueTest, ShutDownEndsEveryWait) {
    start(60);
    frame(1, 20, Red);
    frame(2, 20, Green);
    std::mutex mutex;
    std::condition_variable condition;
    bool release = false;
    recorder->gate = [&](uint64_t id, uint32_t targetNumber) {
        if (id != 3 || targetNumber != 1) return;
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return release; });
    };
    publishWorkload(3, 20, Blue);
    workloadQueue->waitForWorkloadId(3);
    // Screen update 3 shows the sequence the render thread is in the middle of: the present thread waits for the
    // target lock the held sub-frame keeps, then for sub-frames that will never come.
    publishPresent(3);
    publishWorkload(4, 20, Yellow);
    // Slots 0 and 1 are finished, 2 is in progress and 3 waits: the fifth workload finds the ring full.
    fillWorkload(workloadQueue->currentWorkload(), 5, 4, 20, FbAddress, Red);
    std::thread producer([&] { EXPECT_FALSE(shared->threads.workloadRing.advanceToNext()); });
    std::thread stopper([&] { stopQueues(); });
    // The sub-frame is let go only once the rings stopped, so the full ring cannot drain first.
    while (!shared->threads.workloadRing.stopped()) std::this_thread::yield();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    condition.notify_all();
    stopper.join();
    producer.join();
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(WorkloadQueueTest, ShutDownWhileWaitingForAScreenUpdate) {
    start(0);
    publishWorkload(1, 7, 30, Red);
    PresentRecord& record = presentQueue->currentPresent();
    record.vi = visibleVI(FbAddress);
    record.presentId = 1;
    record.workloadId = 1;
    // The present thread waits for workload 1, which waits for screen update 7.
    ASSERT_TRUE(presentQueue->advanceToNextPresent());
    stopQueues();
    EXPECT_TRUE(recorder->recorded().empty());
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(WorkloadQueueTest, IdleThreadDispatchesWhileAskedTo) {
    FrameConfigInputs inputs;
    inputs.idleWorkActive = true;
    start(0);
    shared->configuration.replace(inputs);
    frame(1, 30, Red);
    for (int i = 0; i < 5000 && workloadQueue->idleDispatchCount() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(workloadQueue->idleDispatchCount(), 3u);
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
