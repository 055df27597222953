// The present thread's sub-frames of one screen update against a render thread finishing interpolated targets:
// which picture each shows, how the record is consumed, cut-short and stopped sequences, and the pacing deadline.
// Runs in the thread-checked build.
#include "renderer/frame_pipeline/present_sequence.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace PRISMO;

namespace {

// What the hooks saw during one sequence. The hooks write into it by reference, and each test
// reads it after the sequence has returned.
struct Shown {
    std::vector<PresentSource> presented;
    std::vector<uint32_t> presentedCounts;
    int released = 0, announced = 0;
};

// The returned hooks keep references to `shown` and `records`, so both must outlive the sequence;
// only the record index is copied.
PresentSequenceHooks hooks(Shown& shown, InterpolationRecords& records, uint32_t record) {
    PresentSequenceHooks h;
    h.draw = [](const PresentSource&) { return true; };
    h.releaseTarget = [&shown] { ++shown.released; };
    h.mainShown = [&shown] { ++shown.announced; };
    h.present = [&shown, &records, record](const PresentSource& s) {
        shown.presented.push_back(s);
        // Sampled inside the present call, so it shows whether a sub-frame is counted before or
        // after it is presented. Three sub-frames give 0, 1, 2: each is counted afterwards.
        shown.presentedCounts.push_back(records.get(record).presentedCount);
    };
    return h;
}

TEST(PresentSequence, SingleSampledShowsTheOwnTargetThenInterpolatedOnes) {
    InterpolationRecords records;
    records.open(0, 3);
    Shown shown;
    std::thread render([&] {
        // Two marks are enough for three sub-frames, because the first shows the own target.
        // Sub-frame k then shows interpolated target k - 1.
        records.markReady(0, false);
        records.markReady(0, false);
    });
    const PresentSequenceResult result = runPresentSequence(records, 0, 3, false, hooks(shown, records, 0));
    // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
    // that is still joinable would terminate the program.
    render.join();
    ASSERT_EQ(result.shown, 3u);
    EXPECT_FALSE(shown.presented[0].interpolated);
    EXPECT_TRUE(shown.presented[1].interpolated);
    EXPECT_EQ(shown.presented[1].targetIndex, 0u);
    EXPECT_EQ(shown.presented[2].targetIndex, 1u);
    EXPECT_EQ(shown.presentedCounts, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(shown.released, 1);
    EXPECT_EQ(shown.announced, 1);
}

TEST(PresentSequence, MultisampledShowsInterpolatedTargetsOnly) {
    InterpolationRecords records;
    records.open(1, 3);
    Shown shown;
    std::thread render([&] {
        // With multisampling the first sub-frame is interpolated too, so three sub-frames need
        // three marks and sub-frame k shows target k.
        for (int i = 0; i < 3; ++i) records.markReady(1, false);
    });
    runPresentSequence(records, 1, 3, true, hooks(shown, records, 1));
    render.join();
    ASSERT_EQ(shown.presented.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(shown.presented[k].interpolated);
        EXPECT_EQ(shown.presented[k].targetIndex, k);
    }
    EXPECT_EQ(records.get(1).presentedCount, 3u);
}

TEST(PresentSequence, CutShortAfterTwoReadyFramesCountsAsFullyShown) {
    InterpolationRecords records;
    records.open(0, 4);
    Shown shown;
    std::thread render([&] {
        records.markReady(0, false);
        // The true flag ends the sequence after this frame: two of four sub-frames are shown, yet
        // the record's count must still reach the four it was opened with.
        records.markReady(0, true);
    });
    const PresentSequenceResult result = runPresentSequence(records, 0, 4, true, hooks(shown, records, 0));
    render.join();
    EXPECT_TRUE(result.cutShort);
    EXPECT_EQ(result.shown, 2u);
    EXPECT_EQ(records.get(0).presentedCount, 4u);
}

TEST(PresentSequence, StopEndsAWaitingSequence) {
    InterpolationRecords records;
    records.open(0, 3);
    Shown shown;
    // Nothing is ever marked ready, so the second sub-frame can only end through the stop. The
    // first needs no mark, which makes the expected count 1 whether the stop lands before or
    // during the sequence.
    std::thread stopper([&] { records.stop(); });
    const PresentSequenceResult result = runPresentSequence(records, 0, 3, false, hooks(shown, records, 0));
    stopper.join();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.shown, 1u);
    EXPECT_EQ(shown.announced, 1);
}

TEST(PresentSequence, UndrawnSubFramesStillCount) {
    InterpolationRecords records;
    records.open(0, 1);
    Shown shown;
    PresentSequenceHooks h = hooks(shown, records, 0);
    // A failed draw leaves nothing shown, but the record is still consumed and the main picture
    // still announced once.
    h.draw = [](const PresentSource&) { return false; };
    EXPECT_EQ(runPresentSequence(records, 0, 1, false, h).shown, 0u);
    EXPECT_EQ(records.get(0).presentedCount, 1u);
    EXPECT_EQ(shown.announced, 1);
}

TEST(PresentPacing, DeadlineOnlyWhileInterpolating) {
    // 1,000,000,000 / 60 is truncated to 16,666,666 and added to the start of 1000. A zero rate,
    // equal rates or a zero start give no deadline.
    EXPECT_EQ(pacingDeadline(1000, 60, 20), 1000 + 16666666ull);
    EXPECT_EQ(pacingDeadline(1000, 0, 20), std::nullopt);
    EXPECT_EQ(pacingDeadline(1000, 60, 60), std::nullopt);
    EXPECT_EQ(pacingDeadline(0, 60, 20), std::nullopt);
}

}  // namespace
