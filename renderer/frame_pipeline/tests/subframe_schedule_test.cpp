// The sub-frame schedule with an injected clock: sub-frame counts per game frame, blend weights, interpolated
// targets, drops for time and sequences cut short by a newer workload or a stop.
#include "renderer/frame_pipeline/subframe_schedule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PRISMO;

namespace {

// Drives SubFrameSchedule and runSubFrames with hand-set rates and a fake clock. plan() adds the
// target rate to an accumulator for each interpolated game frame and says how many sub-frames are
// owed; consume() must then be told what was used, or the next plan owes it again. For 20 to 50
// the totals owed are 50 / 20 = 2, 100 / 20 = 5 and 150 / 20 = 7, so the counts run 2, 3, 2. The
// loop tests hand a plan to runSubFrames, whose hooks write into a Recorder, and compare the
// recorded calls with the schedule's state.
TEST(SubFrameSchedule, CountsPerGameFrame) {
    struct Case {
        const char* name;
        uint32_t T, G;
        bool paused, keyEmpty;
        std::vector<uint32_t> counts;
    } cases[] = {
        {"no target", 0, 20, false, false, {1, 1, 1}},
        {"20 to 60", 60, 20, false, false, {3, 3, 3, 3}},
        {"20 to 50", 50, 20, false, false, {2, 3, 2, 3, 2, 3}},
        {"30 to 144", 144, 30, false, false, {4, 5, 5, 5, 5}},
        {"target at the game rate", 20, 20, false, false, {1, 1}},
        {"unknown game rate", 60, 0, false, false, {1, 1}},
        {"paused", 60, 20, true, false, {1, 1}},
        {"nothing to interpolate", 60, 20, false, true, {1, 1}},
    };
    for (const Case& c : cases) {
        SubFrameSchedule schedule;
        for (uint32_t expected : c.counts) {
            const SubFramePlan plan = schedule.plan(c.T, c.G, c.paused, c.keyEmpty);
            EXPECT_EQ(plan.count, expected) << c.name;
            // The flag follows the rates and the two switches, not the count. A frame without it
            // is still planned as one sub-frame but consumes nothing.
            EXPECT_EQ(plan.interpolated, expected > 1 || (c.T > c.G && c.G != 0 && !c.paused && !c.keyEmpty)) << c.name;
            // Each planned sub-frame consumes its share when rendered or dropped.
            schedule.consume(plan.interpolated ? plan.count : 0);
        }
    }
    SubFrameSchedule unknown;
    // With neither rate known the time step falls back to 1 / 30 s. With both known it is the
    // target's period, 1 / 60 s, not the game frame's 1 / 20 s.
    EXPECT_FLOAT_EQ(unknown.plan(0, 0, false, false).deltaTime, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(unknown.plan(60, 20, false, false).deltaTime, 1.0f / 60.0f);
}

TEST(SubFrameSchedule, AccumulatorRestartsWhenInterpolationPausesOrRatesChange) {
    SubFrameSchedule schedule;
    // 50 over 20 owes 2.5 sub-frames and 2 are consumed, so half a sub-frame is left for the pause
    // to clear.
    schedule.consume(schedule.plan(50, 20, false, false).count);
    EXPECT_NE(schedule.accumulatorValue(), 0u);
    schedule.plan(50, 20, true, false);
    EXPECT_EQ(schedule.accumulatorValue(), 0u);
    EXPECT_EQ(schedule.consumedValue(), 0u);
    // A kept half would make this 3 (5 owed less 2 consumed); 2 shows a fresh start.
    EXPECT_EQ(schedule.plan(50, 20, false, false).count, 2u);
    // The plan before was not consumed, so a carried balance of 50 + 60 = 110 would give 5. The
    // rate change clears it and leaves one share of 60.
    EXPECT_EQ(schedule.plan(60, 20, false, false).count, 3u);
    EXPECT_EQ(schedule.accumulatorValue(), 60u);
}

// A catch-up request lowers one plan from 3 to 2 and is then spent. The dropped sub-frame is
// written off as well: if it stayed owed, the last plan would give 4.
TEST(SubFrameSchedule, CatchUpDropsOneSubFrame) {
    SubFrameSchedule schedule;
    schedule.consume(schedule.plan(60, 20, false, false).count);
    schedule.requestCatchUp();
    const SubFramePlan plan = schedule.plan(60, 20, false, false);
    EXPECT_EQ(plan.count, 2u);
    schedule.consume(plan.count);
    EXPECT_EQ(schedule.plan(60, 20, false, false).count, 3u);
}

// Records what the loop does; the clock advances only by what each render takes.
struct Recorder {
    int64_t now = 0;
    int64_t renderCost = 0;
    // Number of ready marks after which a newer workload is reported; 0 reports one from the
    // start, a negative value none.
    int newerAfterReady = -1;
    bool stopAfterFirst = false;
    std::vector<SubFrame> frames;
    // One entry per markReady call, holding its cut flag.
    std::vector<bool> ready;
    std::vector<uint32_t> targetWaits;
    int mainRendered = 0;
    int cutShort = 0;

    // The hooks capture this, so the Recorder has to outlive the loop that calls them.
    SubFrameHooks hooks() {
        SubFrameHooks h;
        h.clockMicros = [this] { return now; };
        h.render = [this](const SubFrame& f) {
            frames.push_back(f);
            now += renderCost;
        };
        h.mainRendered = [this] { ++mainRendered; };
        h.waitForTargetFree = [this](uint32_t target) {
            targetWaits.push_back(target);
            return false;
        };
        h.newerWorkloadPublished = [this] { return newerAfterReady >= 0 && int(ready.size()) >= newerAfterReady; };
        h.markReady = [this](bool cut) { ready.push_back(cut); };
        h.markCutShort = [this] { ++cutShort; };
        // Turns true only once a frame is recorded, so the first sub-frame is still rendered.
        h.stopping = [this] { return stopAfterFirst && !frames.empty(); };
        return h;
    }
};

// Plans and runs one unpaused game frame. runSubFrames does the consuming, so a test must not call
// consume() for the same plan.
SubFrameLoopResult runOne(SubFrameSchedule& schedule, Recorder& rec, uint32_t T, uint32_t G,
                          bool singleSampled = true) {
    SubFrameLoopInput in;
    in.plan = schedule.plan(T, G, false, false);
    in.gameRate = G;
    in.singleSampled = singleSampled;
    return runSubFrames(schedule, in, rec.hooks());
}

TEST(SubFrameLoop, TwentyToSixtyGivesThirdsAndTwoInterpolatedTargets) {
    SubFrameSchedule schedule;
    // 60 / 20 leaves no remainder, so each workload repeats the same thirds on the shared
    // schedule. Sub-frame 0 has no interpolated target, which makes the target index k - 1 for the
    // others.
    for (int workload = 0; workload < 3; ++workload) {
        Recorder rec;
        const SubFrameLoopResult result = runOne(schedule, rec, 60, 20);
        ASSERT_EQ(result.rendered, 3u);
        const float prev[] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f};
        const float cur[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(rec.frames[k].weights.prev, prev[k], 1e-6f) << k;
            EXPECT_NEAR(rec.frames[k].weights.cur, cur[k], 1e-6f) << k;
        }
        EXPECT_FALSE(rec.frames[0].hasTarget);
        EXPECT_EQ(rec.frames[1].targetIndex, 0u);
        EXPECT_EQ(rec.frames[1].targetNumber, 1u);
        EXPECT_EQ(rec.frames[2].targetIndex, 1u);
        EXPECT_EQ(rec.ready, (std::vector<bool>{false, false}));
        EXPECT_EQ(rec.mainRendered, 1);
        EXPECT_EQ(rec.cutShort, 0);
    }
}

TEST(SubFrameLoop, MultisampledTargetsTakeEverySubFrame) {
    SubFrameSchedule schedule;
    Recorder rec;
    // Without single sampling sub-frame 0 takes a target too, so the index is k and there are
    // three waits and three ready marks.
    runOne(schedule, rec, 60, 20, false);
    ASSERT_EQ(rec.frames.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(rec.frames[k].hasTarget);
        EXPECT_EQ(rec.frames[k].targetIndex, k);
    }
    EXPECT_EQ(rec.targetWaits, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(rec.ready.size(), 3u);
}

TEST(SubFrameLoop, NewerWorkloadCutsTheSequenceShortAndConsumesTheRest) {
    SubFrameSchedule schedule;
    Recorder rec;
    rec.newerAfterReady = 0;
    const SubFrameLoopResult result = runOne(schedule, rec, 60, 20);
    // The newer workload is there from the start, yet two sub-frames are rendered: the cut comes
    // with the first interpolated target. Its ready mark carries the cut, so markCutShort is not
    // called as well.
    EXPECT_TRUE(result.stoppedByNewer);
    EXPECT_EQ(result.rendered, 2u);
    EXPECT_EQ(rec.ready, (std::vector<bool>{true}));
    EXPECT_EQ(rec.cutShort, 0);
    // The third sub-frame is consumed though it was not rendered; otherwise the next workload
    // would owe 4.
    EXPECT_EQ(schedule.consumedValue(), schedule.accumulatorValue());
    Recorder next;
    EXPECT_EQ(runOne(schedule, next, 60, 20).rendered, 3u);
    EXPECT_NEAR(next.frames[0].weights.cur, 1.0f / 3.0f, 1e-6f);
}

TEST(SubFrameLoop, LastSubFrameIsNeverCutShort) {
    SubFrameSchedule schedule;
    Recorder rec;
    // The hook reports a newer workload once one target is ready, which is while the last
    // sub-frame is handled. Nothing is left to cut, so its mark stays false.
    rec.newerAfterReady = 1;
    const SubFrameLoopResult result = runOne(schedule, rec, 60, 20);
    EXPECT_FALSE(result.stoppedByNewer);
    EXPECT_EQ(rec.ready, (std::vector<bool>{false, false}));
}

TEST(SubFrameLoop, LateSubFramesAreDroppedAndTheSequenceCutShort) {
    SubFrameSchedule schedule;
    Recorder rec;
    // 50 ms per game frame at 20 fps, 3 slots of 16.7 ms; each render takes 30 ms.
    rec.renderCost = 30000;
    const SubFrameLoopResult result = runOne(schedule, rec, 60, 20);
    // The first render ends at 30 ms. That is before the third slot opens at 33.3 ms, yet the
    // third is dropped too: another 30 ms would end at 60 ms, past the 50 ms game frame.
    EXPECT_EQ(result.rendered, 1u);
    EXPECT_EQ(result.skippedForTime, 2u);
    EXPECT_EQ(rec.cutShort, 1);
    EXPECT_EQ(schedule.consumedValue(), schedule.accumulatorValue());

    // 10 ms renders all fit; 17 ms renders miss the second slot (17 > 16.7 ms) but the third still fits.
    struct Case {
        int64_t cost;
        uint32_t rendered;
    } cases[] = {{10000, 3}, {17000, 2}};
    for (const Case& c : cases) {
        SubFrameSchedule s;
        Recorder r;
        r.renderCost = c.cost;
        EXPECT_EQ(runOne(s, r, 60, 20).rendered, c.rendered) << c.cost;
    }
}

TEST(SubFrameLoop, PausedWorkloadUsesTheDebuggerWeight) {
    SubFrameSchedule schedule;
    Recorder rec;
    SubFrameLoopInput in;
    // A paused plan is one sub-frame without interpolation, so its weights come from the debugger:
    // cur is 0.25 and prev 1 - 0.25.
    in.plan = schedule.plan(60, 20, true, false);
    in.gameRate = 20;
    in.paused = true;
    in.debuggerWeight = 0.25f;
    runSubFrames(schedule, in, rec.hooks());
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_FLOAT_EQ(rec.frames[0].weights.prev, 0.75f);
    EXPECT_FLOAT_EQ(rec.frames[0].weights.cur, 0.25f);
    EXPECT_FALSE(rec.frames[0].hasTarget);
}

TEST(SubFrameLoop, StopEndsTheSequenceForThePresentThread) {
    SubFrameSchedule schedule;
    Recorder rec;
    rec.stopAfterFirst = true;
    const SubFrameLoopResult result = runOne(schedule, rec, 60, 20);
    EXPECT_TRUE(result.stoppedByShutdown);
    EXPECT_EQ(rec.frames.size(), 1u);
    // No ready mark was made that could carry the cut, so markCutShort reports it.
    EXPECT_EQ(rec.cutShort, 1);
}

}  // namespace
