#pragma once
// How many sub-frames each game frame gets so that the shown rate approaches the target rate, with which blend
// weights, and which of them are dropped because they would come too late or a newer game frame is waiting. The
// clock and every effect are injected, so the schedule runs the same in tests as on the render thread.
#include <cstdint>
#include <functional>

namespace PRISMO {

struct SubFramePlan {
    uint32_t count = 1;
    float deltaTime = 1.0f / 30.0f;
    bool interpolated = false;
};

struct SubFrameWeights {
    float prev = 0.0f;
    float cur = 1.0f;
};

// Counts in frames per second: each interpolated workload adds the target rate T, each sub-frame rendered or
// dropped consumes the game's rate G; the remainder carries over to the next workload.
class SubFrameSchedule {
public:
    // targetRate 0 means no interpolation; gameRate 0 means unknown.
    SubFramePlan plan(uint32_t targetRate, uint32_t gameRate, bool paused, bool interpolationKeyEmpty);
    // Weights of the next interpolated sub-frame, before it consumes its share.
    SubFrameWeights interpolatedWeights() const;
    void consume(uint64_t subFrames) { consumed += subFrames * gameRate; }
    // A wait for the present thread costs one sub-frame of the next interpolated workload.
    void requestCatchUp() { catchUp = true; }

    uint64_t accumulatorValue() const { return accumulator; }
    uint64_t consumedValue() const { return consumed; }

private:
    uint64_t accumulator = 0;
    uint64_t consumed = 0;
    uint32_t lastGameFrameRate = 0;
    uint32_t lastTargetRate = 0;
    uint32_t gameRate = 0;
    uint32_t targetRate = 0;
    bool catchUp = false;
};

struct SubFrame {
    uint32_t index = 0;
    uint32_t count = 0;
    SubFrameWeights weights;
    // Interpolated sub-frames after the main one go into interpolated target `targetIndex`; number 0 means the
    // framebuffers' own targets.
    bool hasTarget = false;
    uint32_t targetIndex = 0;
    uint32_t targetNumber = 0;
};

// What the loop does to the world; every member must be set.
struct SubFrameHooks {
    // Microseconds since the render thread took the workload; the time budget of a game frame counts from there.
    std::function<int64_t()> clockMicros;
    std::function<void(const SubFrame&)> render;
    // Runs after sub-frame 0: releases whoever waits for the workload.
    std::function<void()> mainRendered;
    // Blocks until the present thread no longer shows the previous content of that target; true when it waited.
    std::function<bool(uint32_t targetIndex)> waitForTargetFree;
    std::function<bool()> newerWorkloadPublished;
    // Publishes one more ready interpolated sub-frame; cutShort ends the sequence there.
    std::function<void(bool cutShort)> markReady;
    // No further sub-frame of the sequence will become ready.
    std::function<void()> markCutShort;
    // True once the queue is stopping: the loop then renders nothing more.
    std::function<bool()> stopping;
};

struct SubFrameLoopInput {
    SubFramePlan plan;
    uint32_t gameRate = 0;
    bool singleSampled = true;
    bool paused = false;
    float debuggerWeight = 1.0f;
};

struct SubFrameLoopResult {
    uint32_t rendered = 0;
    uint32_t skippedForTime = 0;
    bool stoppedByNewer = false;
    bool stoppedByShutdown = false;
};

SubFrameLoopResult runSubFrames(SubFrameSchedule& schedule, const SubFrameLoopInput& input, const SubFrameHooks& hooks);

}  // namespace PRISMO
