// Ring cursors, id gates and interpolation records between threads: full rings block the producer until a slot is
// released, and every wait ends when its owner stops. Runs in the thread-checked build.
#include "renderer/frame_pipeline/frame_rings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace PRISMO;

namespace {

TEST(SlotRing, WorkloadRingKeepsTheLastFinishedSlot) {
    SlotRing ring(3);
    EXPECT_TRUE(ring.advanceToNext());
    EXPECT_TRUE(ring.advanceToNext());
    EXPECT_EQ(ring.currentWriteCursor(), 2);
    EXPECT_EQ(ring.previousWriteCursor(), 1);
    // The next publish would move the write cursor onto the barrier: it waits for the consumer.
    std::atomic<bool> released{false};
    std::atomic<bool> publishedAfterRelease{false};
    std::thread producer([&] { publishedAfterRelease = ring.advanceToNext() && released.load(); });
    bool more = false;
    EXPECT_EQ(ring.takeNext(&more), 0);
    EXPECT_TRUE(more);
    released = true;
    ring.advanceBarrier();
    producer.join();
    EXPECT_TRUE(publishedAfterRelease);
    EXPECT_EQ(ring.takeNext(&more), 1);
    EXPECT_EQ(ring.takeNext(&more), 2);
    EXPECT_FALSE(more);
    EXPECT_FALSE(ring.hasPending());
}

TEST(SlotRing, PresentRingFillsThreeSlotsAhead) {
    SlotRing ring(0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ring.advanceToNext());
    std::thread producer([&] { EXPECT_FALSE(ring.advanceToNext()); });
    ring.stop();
    producer.join();
    EXPECT_EQ(ring.currentWriteCursor(), 3);
}

TEST(SlotRing, RepeatLastTakesThePublishedSlotAgain) {
    SlotRing ring(3);
    ring.advanceToNext();
    EXPECT_EQ(ring.takeNext(), 0);
    ring.repeatLast();
    EXPECT_EQ(ring.takeNext(), 0);
    ring.reset();
    EXPECT_EQ(ring.currentWriteCursor(), 0);
}

TEST(SlotRing, StopReleasesAWaitingConsumer) {
    SlotRing ring(3);
    std::thread consumer([&] { EXPECT_FALSE(ring.takeNext().has_value()); });
    ring.stop();
    consumer.join();
    EXPECT_TRUE(ring.stopped());
    EXPECT_FALSE(ring.advanceToNext());
}

TEST(IdGate, WaitsForTheIdOrTheStop) {
    IdGate gate;
    gate.publish(5);
    EXPECT_TRUE(gate.waitFor(5));
    EXPECT_TRUE(gate.waitFor(0));
    std::thread reached([&] { EXPECT_TRUE(gate.waitFor(7)); });
    gate.publish(7);
    reached.join();
    std::thread stopped([&] { EXPECT_FALSE(gate.waitFor(9)); });
    gate.stop();
    stopped.join();
    EXPECT_EQ(gate.value(), 7u);
}

TEST(InterpolationRecords, ReadyCutShortAndStopped) {
    InterpolationRecords records;
    const uint32_t r = records.switchRecord();
    EXPECT_EQ(r, 1u);
    records.open(r, 3);
    std::thread present([&] {
        EXPECT_EQ(records.waitReady(r, 0), ReadyWait::Ready);
        EXPECT_EQ(records.waitReady(r, 1), ReadyWait::CutShort);
    });
    records.markReady(r, false);
    records.markCutShort(r);
    present.join();
    const InterpolationRecord record = records.get(r);
    EXPECT_EQ(record.readyCount, 1u);
    EXPECT_TRUE(record.cutShort);
    EXPECT_EQ(record.totalCount, 3u);

    records.open(0, 2);
    std::thread stopped([&] { EXPECT_EQ(records.waitReady(0, 0), ReadyWait::Stopped); });
    records.stop();
    stopped.join();
}

// A target the present thread has taken but not yet reported shown is neither rendered into again nor its record
// reopened, though nothing of the sequence counts as presented yet; other targets stay free.
TEST(InterpolationRecords, TargetBeingDrawnHoldsOffItsReuse) {
    InterpolationRecords records;
    for (bool reopen : {false, true}) {
        records.open(0, 2);
        records.markReady(0, false);
        ASSERT_EQ(records.waitReady(0, 0), ReadyWait::Ready);
        bool waited = true;
        EXPECT_TRUE(records.waitTargetUndrawn(1, waited));
        EXPECT_FALSE(waited);
        std::thread present([&] { records.setPresented(0, 1); });
        if (reopen) {
            EXPECT_TRUE(records.waitSequenceFree(0));
        } else {
            EXPECT_TRUE(records.waitTargetUndrawn(0, waited));
        }
        EXPECT_EQ(records.get(0).presentedCount, 1u) << reopen;
        present.join();
    }
}

TEST(InterpolationRecords, RenderSideWaitsFollowThePresentedCount) {
    InterpolationRecords records;
    records.open(0, 3);
    records.markReady(0, false);
    records.markReady(0, false);
    std::thread render([&] {
        bool waited = false;
        EXPECT_TRUE(records.waitTargetShown(0, 0, waited));
        EXPECT_TRUE(records.waitAllShown(0));
        EXPECT_TRUE(records.waitSequenceFree(0));
    });
    records.setPresented(0, 1);
    records.setPresented(0, 2);
    render.join();
    bool waited = true;
    EXPECT_TRUE(records.waitTargetShown(0, 1, waited));
    EXPECT_FALSE(waited);
    records.skip(0);
    EXPECT_EQ(records.get(0).presentedCount, 3u);
    std::thread blocked([&] {
        bool w = false;
        EXPECT_FALSE(records.waitTargetShown(0, 5, w));
    });
    records.stop();
    blocked.join();
}

// Finished records block no wait of either thread, whatever each had got to; a new sequence starts afresh.
TEST(InterpolationRecords, FinishedRecordsWaitForNothing) {
    InterpolationRecords records;
    records.open(0, 4);
    records.markReady(0, false);
    records.open(1, 3);
    records.finishAll();
    for (uint32_t r : {0u, 1u}) {
        const uint32_t total = records.get(r).totalCount;
        bool waited = true;
        EXPECT_TRUE(records.waitTargetShown(r, total - 1, waited)) << r;
        EXPECT_FALSE(waited) << r;
        EXPECT_TRUE(records.waitAllShown(r));
        EXPECT_TRUE(records.waitSequenceFree(r));
        EXPECT_EQ(records.waitReady(r, total - 1), ReadyWait::Ready) << r;
        records.setPresented(r, total);
    }
    records.open(0, 2);
    EXPECT_EQ(records.get(0).readyCount, 0u);
    EXPECT_EQ(records.get(0).presentedCount, 0u);
}

// A second present of the same record draws its targets again though the record counts them shown: the render
// thread, already on the other record, must not render into the target until that present reports it.
TEST(InterpolationRecords, TargetDrawnAgainByALaterPresentIsHeld) {
    InterpolationRecords records;
    records.open(0, 3);
    records.markReady(0, false);
    records.markReady(0, false);
    ASSERT_EQ(records.waitReady(0, 0), ReadyWait::Ready);
    records.setPresented(0, 1);
    ASSERT_EQ(records.waitReady(0, 1), ReadyWait::Ready);
    records.setPresented(0, 2);
    ASSERT_EQ(records.waitReady(0, 0), ReadyWait::Ready);
    std::atomic<bool> reported{false};
    std::thread present([&] {
        reported = true;
        records.setPresented(0, 3);
    });
    bool waited = false;
    EXPECT_TRUE(records.waitTargetShown(0, 0, waited));
    EXPECT_TRUE(records.waitTargetUndrawn(0, waited));
    EXPECT_TRUE(reported);
    present.join();
}

}  // namespace
