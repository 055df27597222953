// CPU cost of pairing a game frame of 200 world transforms (each drawn by one call of one perspective projection)
// with the previous frame, against the processors' work for one interpolated sub-frame of it. After the
// benchmarks it prints matching as a share of one sub-frame's processing and of a 120 Hz sub-frame's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <set>

#include "bench_support/timing.h"
#include "renderer/display_lists/row_math.h"
#include "renderer/frame_interp/call_matching.h"
#include "renderer/frame_interp/frame_processors.h"
#include "renderer/frame_interp/game_frame.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace {

using namespace PRISMO;

constexpr uint32_t Transforms = 200;

// Drops what the processors hand over, so no GPU work enters the measurement.
class DiscardedUploads : public ProcessorUploadSink {
public:
    void submit(const std::vector<ProcessorUpload>&) override {}
};

// Game frame n in slot n & 3: a camera turning, 200 bodies each turned and moved a step further than in frame n - 1.
void fillFrame(Workload& w, uint32_t n) {
    w.reset();
    w.fbPairs.assign(1, FramebufferPair());
    w.fbPairCount = 1;
    FramebufferPair& pair = w.fbPairs[0];
    pair.colorImage.address = 0x100000;
    pair.colorImage.width = 320;
    DrawData& d = w.drawData;
    TransformGroup camera;
    camera.matrixId = 1;
    d.transformGroups.push_back(camera);
    const glm::mat4 view(matrixRotationY(0.02f * float(n)));
    d.viewTransforms = {view};
    d.projTransforms = {glm::mat4(1.0f)};
    d.viewProjTransforms = {view};
    d.viewProjTransformGroups = {0};
    pair.changeProjection(0, Projection::Type::Perspective);
    for (uint32_t t = 0; t < Transforms; t++) {
        TransformGroup body;
        body.matrixId = 100 + t;
        body.settings[kSettingOrdering] = 0;
        d.transformGroups.push_back(body);
        const glm::mat4 turn(matrixRotationY(0.05f * float(n + t)));
        // With row vectors the left matrix applies first: the body turns about its own origin and
        // is then moved. Swapped, the turn would also swing its position around the world's
        // origin.
        d.worldTransforms.push_back(rowMultiply(turn, matrixTranslation(glm::vec3(float(t), 0.5f * float(n), 0.0f))));
        d.worldTransformGroups.push_back(t + 1);
        d.worldTransformVertexStarts.push_back(0);
        GameCall call;
        // Equal minimum and maximum tie the call to a single world transform.
        call.callDesc.minWorldMatrix = call.callDesc.maxWorldMatrix = uint16_t(t);
        call.callDesc.triangleCount = 12;
        call.callDesc.callIndex = t;
        pair.addGameCall(call);
    }
    // In quarter pixels, so 1280 x 960 covers a 320 x 240 picture.
    pair.projections[0].callsRect = RdpRect::of(0, 0, 1280, 960);
}

// Slot 0 holds the previous frame and slot 1 the current one; they are filled once, and the timed
// methods work on them repeatedly.
struct Scene {
    std::unique_ptr<WorkloadSlots> slots = std::make_unique<WorkloadSlots>();
    GameFrame frames[2];
    std::set<uint32_t> changed;
    ProcessedSlots processed;
    ProjectionProcessor projections;
    TransformProcessor transforms;
    DiscardedUploads sink;

    Scene() {
        fillFrame((*slots)[0], 0);
        fillFrame((*slots)[1], 1);
        frames[0].set(*slots, {0});
        frames[1].set(*slots, {1});
    }
    // Frame 1 is set afresh so that each run starts without the pairs found by the last one. That
    // set-up is therefore part of the matching time.
    void match() {
        bool tilesMatched = false;
        frames[1].set(*slots, {1});
        frames[1].match(*slots, frames[0], changed, tilesMatched);
    }
    // Needs match() to have run, since it works from the pairing. The weights are a quarter apart,
    // as for four sub-frames per game frame: 0.5 is processed as the step from 0.25 to 0.5. Each
    // upload follows its own process(), whose results it sends.
    void processSubFrame(float weight) {
        ProcessParams params;
        params.workloadQueue = slots.get();
        params.processed = &processed;
        params.curFrame = &frames[1];
        params.prevFrame = &frames[0];
        params.curFrameWeight = weight;
        params.prevFrameWeight = weight - 0.25f;
        projections.process(params);
        projections.upload(params, sink);
        transforms.process(params);
        transforms.upload(params, sink);
    }
};

void BM_Match200Transforms(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.match();
}
BENCHMARK(BM_Match200Transforms)->Unit(benchmark::kMicrosecond);

void BM_ProcessOneSubFrame(benchmark::State& state) {
    Scene scene;
    // Pairing is done once, outside the loop, so only the processors are timed.
    scene.match();
    for (auto _ : state) scene.processSubFrame(0.5f);
}
BENCHMARK(BM_ProcessOneSubFrame)->Unit(benchmark::kMicrosecond);

// Uses a scene of its own and times both parts directly, because the benchmark library's results
// are not available here to divide.
void printRatios() {
    Scene scene;
    scene.match();
    const double matching = bench_support::averageSeconds(200, [&](int) { scene.match(); });
    // i % 4 + 1 cycles the weight through 0.25, 0.5, 0.75 and 1.0, so the average covers every
    // sub-frame of a game frame equally.
    const double subFrame =
        bench_support::averageSeconds(200, [&](int i) { scene.processSubFrame(0.25f * (i % 4 + 1)); });
    // A 120 Hz sub-frame lasts 1/120 s, so multiplying seconds by 120 gives the share of it: 83.3
    // us would print as 0.0100.
    printf(
        "matching of %u transforms %.1f us, processors of one sub-frame %.1f us, matching / processing %.2f, "
        "matching / 120 Hz sub-frame %.4f (goal at most 0.10)\n",
        Transforms, matching * 1e6, subFrame * 1e6, matching / subFrame, matching * 120.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes out the flags it knows, so whatever is left is unrecognised and ends the
    // run with status 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
