// Both queues with their threads on lavapipe: hand-built fill workloads drawn by a stand-in recorder and shown by
// the present thread; the sub-frame schedule with an injected clock; pause, cut-short sequences and shut-down in
// every waiting state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/platform/log.h"
#include "base/platform/testing/text_of.h"
#include "fill_recorder.h"
#include "queue_fixture.h"
#include "renderer/display_lists/row_math.h"
#include "renderer/display_lists/state.h"
#include "renderer/frame_interp/call_matching.h"
#include "renderer/frame_interp/matrix_functions.h"

namespace prismo_test::workload_queue {
namespace {

constexpr uint32_t FbAddress = 0x100000;
constexpr uint32_t Red = 0xFF0000FF, Green = 0x00FF00FF, Blue = 0x0000FFFF, Yellow = 0xFFFF00FF;

class WorkloadQueueTest : public QueueTest {
protected:
    void start(uint32_t targetRate, std::unique_ptr<FillRecorder> stand = nullptr) {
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
        recorder = stand ? std::move(stand) : std::make_unique<FillRecorder>(workloadWorker.get(), shared.get());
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
        if (scene) scene(workloadQueue->currentWorkload(), id);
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
    // Adds to each published workload after its fill.
    std::function<void(Workload&, uint64_t id)> scene;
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

// The game draws into two framebuffers in turn and the VI shows the older one. Frame 3 draws A (blue) while the VI
// still shows B (green): the console order shows B; skipping buffering shows A at once, since the VI showed A
// with the same geometry two updates before.
class BufferFlipTest : public WorkloadQueueTest, public testing::WithParamInterface<PresentationMode> {};

TEST_P(BufferFlipTest, ShownFramebufferFollowsThePresentationMode) {
    constexpr uint32_t OtherAddress = 0x200000;
    start(0);
    framebuffers.get(OtherAddress, 2, 320, 240);
    shared->presentationMode = GetParam();
    const uint32_t drawn[] = {FbAddress, OtherAddress, FbAddress};
    const uint32_t shownAddress[] = {FbAddress, OtherAddress, OtherAddress};
    const uint32_t colours[] = {Red, Green, Blue};
    for (uint64_t id = 1; id <= 3; ++id) {
        fillWorkload(workloadQueue->currentWorkload(), id, id - 1, 30, drawn[id - 1], colours[id - 1]);
        workloadQueue->advanceWorkload();
        workloadQueue->waitForWorkloadId(id);
        workloadQueue->waitForIdle();
        PresentRecord record;
        record.vi = visibleVI(shownAddress[id - 1]);
        record.presentId = id;
        record.workloadId = id;
        showAndWait(record);
    }
    EXPECT_EQ(shownColour(), GetParam() == PresentationMode::SkipBuffering ? Blue : Green);
    EXPECT_TRUE(validationMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, BufferFlipTest,
                         testing::Values(PresentationMode::Console, PresentationMode::SkipBuffering));

// The state hub's screen updates as the program hands them to the present queue: the hub's present becomes the
// queue's record with the VI registers of the shown framebuffer and the hub's framebuffer operations.
class ScreenSeam final : public FrameSeam {
public:
    ScreenSeam(WorkloadQueue& workloads, PresentQueue& presents) : workloads(workloads), presents(presents) {}
    Workload& currentWorkload() override { return workloads.currentWorkload(); }
    void advanceWorkload() override { workloads.advanceWorkload(); }
    void submitShaderKey(const interop::RenderParams& key) override { workloads.submitShaderKey(key); }
    void uploadDrawData(const Workload& workload, const std::vector<UploadRecord>& records) override {
        workloads.uploadDrawData(workload, records);
    }
    void uploadScreenChanges(Framebuffer& framebuffer, const RdramView& rdram,
                             std::vector<FramebufferOperation>& operations) override {
        workloads.uploadScreenChanges(framebuffer, rdram, operations);
    }
    Present* currentPresent() override { return &pending; }
    void advancePresent() override {
        PresentRecord& record = presents.currentPresent();
        record = {};
        record.vi = visibleVI(pending.vi.fbAddress);
        record.presentId = pending.presentId;
        record.workloadId = pending.workloadId;
        record.framebufferOperations = pending.framebufferOperations;
        sent.push_back(record.framebufferOperations);
        ASSERT_TRUE(presents.advanceToNextPresent());
    }

    std::vector<std::vector<FramebufferOperation>> sent;

private:
    WorkloadQueue& workloads;
    PresentQueue& presents;
    Present pending;
};

// The CPU writes blue over the red framebuffer the VI shows: the hub's next screen update uploads the write into
// the present queue's change pool, the present thread draws it over the picture before showing it and releases
// the change afterwards. Unchanged bytes upload nothing and queue no present.
TEST_F(WorkloadQueueTest, ScreenUpdateDrawsWhatTheCPUWroteBeforeShowing) {
    auto screenWorker =
        std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
    framebufferWorker = screenWorker.get();
    screenFramebuffers = &framebuffers;
    start(0);
    frame(1, 30, Red);
    EXPECT_EQ(shownColour(), Red);
    EmulatedFramebuffer* fb = framebuffers.find(FbAddress);
    ASSERT_NE(fb, nullptr);
    fb->record.lastWriteType = Framebuffer::Type::Color;
    fb->record.sizeWritten = 320 * 240 * 2;
    std::vector<uint8_t> ram(FbAddress + fb->record.sizeWritten);
    const RdramView rdram(ram.data(), ram.size());
    fb->record.hash = hashRamBytes(rdram, FbAddress, fb->record.sizeWritten);

    uint32_t interrupts = 0;
    State hub(rdram, &interrupts, [] {});
    ScreenSeam seam(*workloadQueue, *presentQueue);
    hub.setup(&seam);
    hub.framebufferManager = &framebuffers;
    hub.workloadCounter = 1;
    hub.presentCounter = 1;
    const VI vi{FbAddress, 320, 240, 2, true};
    auto update = [&] {
        hub.updateScreen(vi, false);
        presentQueue->waitForPresentId(hub.presentCounter);
        presentQueue->waitForIdle();
    };
    update();
    ASSERT_EQ(seam.sent.size(), 1u) << "the VI changed";
    EXPECT_TRUE(seam.sent[0].empty());
    EXPECT_EQ(shownColour(), Red);

    const std::vector<uint8_t> blue = ramPicture(320, 240, [](uint32_t, uint32_t) { return uint16_t(0x003F); });
    std::copy(blue.begin(), blue.end(), ram.begin() + FbAddress);
    update();
    ASSERT_EQ(seam.sent.size(), 2u);
    ASSERT_EQ(seam.sent[1].size(), 1u);
    EXPECT_EQ(seam.sent[1][0].type, FramebufferOperation::Type::ApplyChange);
    EXPECT_EQ(shownColour(), Blue);
    {
        std::lock_guard lock(presentQueue->changePoolMutex);
        const FramebufferChange* change = presentQueue->operationsChangePool.get(seam.sent[1][0].id);
        EXPECT_TRUE(change == nullptr || !change->used) << "released with the record";
    }
    update();
    EXPECT_EQ(seam.sent.size(), 2u) << "nothing changed since";
    EXPECT_EQ(hub.presentCounter, 3u);
    EXPECT_TRUE(validationMessages().empty());
    // The upload gave the framebuffer GPU images of its own, which must go before the device.
    stopQueues();
    framebuffers.performDiscards({FbAddress});
}

// Presents wait for the swap chain where the device can, except for the one unreliable combination.
TEST(PresentWait, UsableUnlessVulkanOnTheUnreliableVendorWithSeveralMonitors) {
    struct Case {
        bool capable, vulkan;
        uint32_t vendor, monitors;
        bool usable;
    } const cases[] = {
        {true, true, 0x1002, 2, true},  {true, true, 0x10DE, 1, true},   {true, true, 0x10DE, 2, false},
        {true, false, 0x10DE, 2, true}, {false, true, 0x1002, 1, false}, {true, true, 0x10DE, 3, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presentWaitUsable(c.capable, c.vulkan, c.vendor, c.monitors), c.usable)
            << c.capable << c.vulkan << " vendor " << c.vendor << " monitors " << c.monitors;
    }
}

std::mutex loggedMutex;
std::vector<std::string> logged;
void keepLoggedLine(std::string_view line) {
    std::lock_guard lock(loggedMutex);
    logged.emplace_back(line);
}

// "3" logs the weights of the first three sub-frames and nothing after them.
TEST_F(WorkloadQueueTest, WeightLogEndsAfterTheRequestedLines) {
    ::setenv("PRISMO_HIFPS_LOG_WEIGHTS", "3", 1);
    platform::log::Sink previous = platform::log::set_sink(keepLoggedLine);
    start(60);
    frame(1, 20, Red);
    frame(2, 20, Green);
    frame(3, 20, Blue);
    stopQueues();
    platform::log::set_sink(previous);
    ::unsetenv("PRISMO_HIFPS_LOG_WEIGHTS");
    std::vector<std::string> weightLines;
    for (const std::string& line : logged) {
        if (line.find("weights") != std::string::npos) weightLines.push_back(line);
    }
    EXPECT_EQ(weightLines,
              (std::vector<std::string>{
                  "[renderer] [hifps] workload 1 frame 0/1 weights prev=0.000 cur=1.000 target=main\n",
                  "[renderer] [hifps] workload 2 frame 0/3 weights prev=0.000 cur=0.333 target=main\n",
                  "[renderer] [hifps] workload 2 frame 1/3 weights prev=0.333 cur=0.667 target=interpolated\n"}));
    EXPECT_TRUE(validationMessages().empty());
}

// What the frame processors placed for each sub-frame: the uploads seen before the sub-frame was recorded and the
// values the recorder was handed.
struct PlacedSubFrame {
    uint64_t workloadId = 0;
    uint32_t slot = 0;
    float prev = 0.0f, cur = 0.0f;
    bool previousMatched = false;
    std::vector<glm::mat4> uploadedWorld, uploadedPrevWorld, uploadedViewProj, handedWorld;
};

class PlacementRecorder : public FillRecorder, public ProcessorUploadSink {
public:
    using FillRecorder::FillRecorder;
    void submit(const std::vector<ProcessorUpload>& uploads) override {
        std::lock_guard lock(mutex);
        for (const ProcessorUpload& upload : uploads) {
            const glm::mat4* data = static_cast<const glm::mat4*>(upload.data);
            std::vector<glm::mat4> copy(data, data + upload.count);
            EXPECT_EQ(upload.stride, 64u);
            if (upload.target == DrawBufferTarget::WorldTransforms) pending.uploadedWorld = copy;
            if (upload.target == DrawBufferTarget::PrevWorldTransforms) pending.uploadedPrevWorld = copy;
            if (upload.target == DrawBufferTarget::ViewProjTransforms) pending.uploadedViewProj = copy;
        }
    }
    void renderSubFrame(const SubFrameRequest& request) override {
        {
            std::lock_guard lock(mutex);
            pending.workloadId = request.workloads.front()->workloadId;
            pending.slot = request.currentFrame->workloadIndices.front();
            pending.prev = request.prevFrameWeight;
            pending.cur = request.curFrameWeight;
            pending.previousMatched = request.previousMatched;
            pending.handedWorld = (*request.processed)[pending.slot].interpWorldTransforms;
            placed.push_back(pending);
            pending = {};
        }
        FillRecorder::renderSubFrame(request);
    }
    std::vector<PlacedSubFrame> placedOf(uint64_t id) {
        std::lock_guard lock(mutex);
        std::vector<PlacedSubFrame> result;
        for (const PlacedSubFrame& p : placed) {
            if (p.workloadId == id) result.push_back(p);
        }
        return result;
    }

private:
    std::mutex mutex;
    PlacedSubFrame pending;
    std::vector<PlacedSubFrame> placed;
};

constexpr float Turn = 0.5235988f;  // 30 degrees per game frame
constexpr float Stride = 30.0f;     // units along x per game frame

glm::mat4 turned(float angle) { return glm::mat4(matrixRotationY(angle)); }
// A body turned by `angle` and then moved to x.
glm::mat4 body(float angle, float x) { return rowMultiply(turned(angle), matrixTranslation(glm::vec3(x, 0.0f, 0.0f))); }
glm::mat4 lens() {
    glm::mat4 m(0.0f);
    m[0][0] = 1.5f;
    m[1][1] = 2.0f;
    m[2][2] = -1.01f;
    m[2][3] = -1.0f;
    m[3][2] = -0.2f;
    return m;
}

// Game frame n: a camera (id 12) turned n - 1 steps, one body (id 7) turned and moved n - 1 steps drawn in its
// perspective projection, and the fill rectangle moved 3 px right per frame.
void movingScene(Workload& workload, uint64_t id) {
    const float n = float(id - 1);
    DrawData& d = workload.drawData;
    TransformGroup camera, object;
    camera.matrixId = 12;
    object.matrixId = 7;
    object.settings[kSettingOrdering] = 0;
    d.transformGroups = {camera, object};
    d.viewTransforms = {turned(Turn * n)};
    d.projTransforms = {lens()};
    d.viewProjTransforms = {rowMultiply(turned(Turn * n), lens())};
    d.viewProjTransformGroups = {0};
    d.worldTransforms = {body(Turn * n, Stride * n)};
    d.worldTransformGroups = {1};
    d.worldTransformVertexStarts = {0};
    FramebufferPair& pair = workload.currentPair();
    GameCall& fill = pair.projections[0].gameCalls[0];
    fill.callDesc.triangleCount = 2;
    fill.callDesc.interpAddress = 0x2000;
    fill.callDesc.rect = RdpRect::of(40 + 12 * int32_t(n), 8, 104 + 12 * int32_t(n), 72);
    pair.changeProjection(0, Projection::Type::Perspective);
    GameCall call;
    call.callDesc.triangleCount = 2;
    call.callDesc.callIndex = 1;
    pair.addGameCall(call);
    pair.projections[1].callsRect = RdpRect::of(0, 0, 320 * 4, 240 * 4);
    workload.gameCallCount = 2;
}

// The turn between `from` and `to` (about one axis) at weight t, by hand from the blend of rotations: half-angle
// quaternions q = (sin h, cos h) in the plane of the axis, q(t) = qa + w (qb - qa) with w = sin(t θ) / sin θ and
// θ = (to - from) / 2, then the angle of q(t).
float blendedTurn(float from, float to, float t) {
    const float theta = (to - from) / 2.0f;
    const float w = std::sin(t * theta) / std::sin(theta);
    const float y = std::sin(from / 2) + w * (std::sin(to / 2) - std::sin(from / 2));
    const float x = std::cos(from / 2) + w * (std::cos(to / 2) - std::cos(from / 2));
    return 2.0f * std::atan2(y, x);
}

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, const std::string& what) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(actual[r][c], expected[r][c], 1e-5f * std::max(1.0f, std::abs(expected[r][c])))
                << what << " m[" << r << "][" << c << "]";
        }
    }
}

// Game rate 20 shown at 60: the second frame's body jumped from standing still (not blended), the third frame's
// body, camera and rectangle sit between the two frames at weights 1/3, 2/3 and 1, as computed by hand.
TEST_F(WorkloadQueueTest, InBetweenFramesPlaceCameraBodyAndRectangle) {
    auto placement = std::make_unique<PlacementRecorder>(workloadWorker.get(), shared.get());
    PlacementRecorder* placed = placement.get();
    processorUploads = placed;
    scene = movingScene;
    start(60, std::move(placement));
    frame(1, 20, Red);
    frame(2, 20, Red);
    frame(3, 20, Red);

    const std::vector<PlacedSubFrame> first = placed->placedOf(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].previousMatched);
    EXPECT_TRUE(first[0].uploadedWorld.empty());

    const std::vector<PlacedSubFrame> second = placed->placedOf(2);
    ASSERT_EQ(second.size(), 3u);
    for (uint32_t k = 0; k < 3; k++) {
        ASSERT_EQ(second[k].uploadedWorld.size(), 1u) << k;
        EXPECT_EQ(second[k].uploadedWorld[0][3], glm::vec4(Stride, 0.0f, 0.0f, 1.0f)) << k;
    }

    const std::vector<PlacedSubFrame> third = placed->placedOf(3);
    ASSERT_EQ(third.size(), 3u);
    for (uint32_t k = 0; k < 3; k++) {
        const PlacedSubFrame& f = third[k];
        EXPECT_NEAR(f.cur, (k + 1) / 3.0f, 1e-6f);
        EXPECT_NEAR(f.prev, k / 3.0f, 1e-6f);
        ASSERT_EQ(f.uploadedWorld.size(), 1u) << k;
        ASSERT_EQ(f.uploadedPrevWorld.size(), 1u) << k;
        ASSERT_EQ(f.uploadedViewProj.size(), 1u) << k;
        const float turn = blendedTurn(Turn, 2 * Turn, f.cur), prevTurn = blendedTurn(Turn, 2 * Turn, f.prev);
        const float x = Stride * (1.0f + f.cur), prevX = Stride * (1.0f + f.prev);
        const std::string at = "sub-frame " + std::to_string(k);
        expectMatrixNear(f.uploadedWorld[0], body(turn, x), at + " world");
        expectMatrixNear(f.uploadedPrevWorld[0], body(prevTurn, prevX), at + " previous world");
        expectMatrixNear(f.uploadedViewProj[0], rowMultiply(turned(turn), lens()), at + " view-projection");
        ASSERT_EQ(f.handedWorld.size(), 1u);
        expectMatrixNear(f.handedWorld[0], f.uploadedWorld[0], at + " handed to the recorder");
    }
    // The rectangle's step, which the draw lists scale by each sub-frame's weight.
    const Interp2D::CallResult* rectangle = shared->interp2D.result(third[0].slot, 0);
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->delta[0], 3.0f);
    EXPECT_EQ(rectangle->delta[1], 0.0f);
    EXPECT_EQ(rectangle->prevRect, RdpRect::of(52, 8, 116, 72));
    EXPECT_TRUE(validationMessages().empty());
}

// A trigger asking for four pictures: the first screen update's one picture and the second's three sub-frames are
// saved, each named in "frames.txt"; the third screen update is not captured.
TEST_F(WorkloadQueueTest, TriggerFileCapturesEachPresentedSubFrame) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("prismo_capture_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "trigger") << "4";
    hifpsEnvironment.captureDirectory = dir.string();
    start(60);
    frame(1, 20, Red);
    frame(2, 20, Green);
    frame(3, 20, Blue);
    stopQueues();
    EXPECT_FALSE(std::filesystem::exists(dir / "trigger"));
    EXPECT_EQ(platform::testing::fileText(dir / "frames.txt"),
              "cap_0000.ppm present=1 sub=0/1\ncap_0001.ppm present=2 sub=0/3\ncap_0002.ppm present=2 sub=1/3\n"
              "cap_0003.ppm present=2 sub=2/3\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "cap_0004.ppm"));
    // Each picture is the game's 320 x 240 framebuffer in the colour its workload filled it with.
    std::string script =
        "from PIL import Image\nfor n in range(4):\n    a = Image.open('" + dir.string() +
        "/cap_%04d.ppm' % n)\n    print(a.format, a.size, a.getpixel((0, 0)), a.getpixel((319, 239)))\n";
    std::ofstream(dir / "check.py") << script;
    EXPECT_EQ(platform::testing::commandOutput("/usr/bin/python3 " + (dir / "check.py").string()),
              "PPM (320, 240) (255, 0, 0) (255, 0, 0)\n"
              "PPM (320, 240) (0, 255, 0) (0, 255, 0)\n"
              "PPM (320, 240) (0, 255, 0) (0, 255, 0)\n"
              "PPM (320, 240) (0, 255, 0) (0, 255, 0)\n");
    EXPECT_TRUE(validationMessages().empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace prismo_test::workload_queue
