/*
 * Spreads a higher output rate over a lower game rate by rendering several interpolated frames per
 * game frame. plan adds the target rate to accumulator once per game frame, and each frame owed is
 * worth one game rate, tracked in consumed. runSubFrames then renders or skips the planned frames,
 * consuming them as it goes, and interpolatedWeights turns the two totals into blend weights.
 */
#include "renderer/frame_pipeline/subframe_schedule.h"

#include <algorithm>

namespace PRISMO {

namespace {

float frameTime(uint32_t rate) { return rate != 0 ? 1.0f / float(rate) : 1.0f / 30.0f; }

}  // namespace

// With T 60 and G 24, the first call gives 60 / 24 = 2 frames. Once 48 is consumed, the second
// gives (120 - 48) / 24 = 3.
SubFramePlan SubFrameSchedule::plan(uint32_t T, uint32_t G, bool paused, bool interpolationKeyEmpty) {
    gameRate = G;
    targetRate = T;
    if (T == 0) return {1, frameTime(G), false};
    // Nothing to interpolate, so one frame is shown and the totals restart from zero.
    if (G == 0 || paused || T <= G || interpolationKeyEmpty) {
        accumulator = 0;
        consumed = 0;
        lastGameFrameRate = G;
        lastTargetRate = T;
        return {1, frameTime(G), false};
    }
    // The totals are measured in the old rates and mean nothing under new ones.
    if (G != lastGameFrameRate || T != lastTargetRate) {
        accumulator = 0;
        consumed = 0;
        lastGameFrameRate = G;
        lastTargetRate = T;
    }
    accumulator += T;
    uint32_t n = uint32_t((accumulator - std::min(consumed, accumulator)) / G);
    // Catching up drops one frame, but never the last one; with fewer than two the request stays
    // pending.
    if (n >= 2 && catchUp) {
        consumed += G;
        n -= 1;
        catchUp = false;
    }
    return {n, 1.0f / float(T), true};
}

// Only meaningful for an interpolated plan, where targetRate is not zero. With T 60, G 24,
// accumulator 60 and consumed 0, the weights are 0 and 0.4; with consumed 24 they are 0.4 and 0.8.
SubFrameWeights SubFrameSchedule::interpolatedWeights() const {
    const double T = double(targetRate);
    const double base = T + double(consumed) - double(accumulator);
    const double prev = std::clamp(base / T, 0.0, 1.0);
    const double cur = std::clamp((base + double(gameRate)) / T, 0.0, 1.0);
    return {float(prev), float(cur)};
}

namespace {

bool tooLate(uint32_t k, int64_t elapsed, int64_t remaining, int64_t slot, int64_t renderTimeSum,
             uint32_t renderedCount) {
    // Late means that the frame's slot has begun already, or that an average render would overrun
    // the time left.
    if (elapsed > int64_t(k) * slot) return true;
    return renderedCount != 0 && elapsed + renderTimeSum / int64_t(renderedCount) > remaining;
}

}  // namespace

SubFrameLoopResult runSubFrames(SubFrameSchedule& schedule, const SubFrameLoopInput& in, const SubFrameHooks& hooks) {
    SubFrameLoopResult result;
    const uint32_t n = in.plan.count;
    const int64_t budget = in.gameRate != 0 ? 1000000 / int64_t(in.gameRate) : 0;
    const int64_t loopStart = hooks.clockMicros();
    // The clock reading is taken as time already used from the budget. At game rate 20 the budget
    // is 50000; starting at 5000 with three frames leaves 45000, or 15000 per slot.
    const int64_t remaining = budget - loopStart;
    const int64_t slot = n != 0 ? remaining / int64_t(n) : 0;
    int64_t renderTimeSum = 0;
    uint32_t targetIndex = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (hooks.stopping()) {
            result.stoppedByShutdown = true;
            break;
        }
        // The first frame is never skipped. Skipped frames are still consumed, so the weights of
        // later ones stay right.
        if (k > 0 && budget != 0 &&
            tooLate(k, hooks.clockMicros() - loopStart, remaining, slot, renderTimeSum, result.rendered)) {
            schedule.consume(1);
            ++result.skippedForTime;
            continue;
        }
        SubFrame frame;
        frame.index = k;
        frame.count = n;
        if (in.plan.interpolated) {
            frame.weights = schedule.interpolatedWeights();
        } else if (in.paused) {
            frame.weights = {1.0f - in.debuggerWeight, in.debuggerWeight};
        }
        // Targets are numbered apart from k, because a single-sampled first frame uses none.
        frame.hasTarget = in.plan.interpolated && !(k == 0 && in.singleSampled);
        if (frame.hasTarget) {
            frame.targetIndex = targetIndex;
            frame.targetNumber = targetIndex + 1;
            if (hooks.waitForTargetFree(targetIndex)) schedule.requestCatchUp();
            // Shutdown may have begun during the wait.
            if (hooks.stopping()) {
                result.stoppedByShutdown = true;
                break;
            }
        }
        const int64_t before = hooks.clockMicros();
        hooks.render(frame);
        renderTimeSum += hooks.clockMicros() - before;
        if (in.plan.interpolated) schedule.consume(1);
        if (k == 0) hooks.mainRendered();
        ++result.rendered;
        if (frame.hasTarget) {
            ++targetIndex;
            const bool stop = k + 1 < n && hooks.newerWorkloadPublished();
            // Gives up the frames not rendered: with n 4 and k 1 that is 2.
            if (stop) schedule.consume(n - k - 1);
            hooks.markReady(stop);
            if (stop) {
                result.stoppedByNewer = true;
                break;
            }
        }
    }
    // A stop also ends the sequence, so a present thread counting on it never waits for frames that won't come.
    if ((result.skippedForTime != 0 && !result.stoppedByNewer) || result.stoppedByShutdown) hooks.markCutShort();
    return result;
}

}  // namespace PRISMO
