// Screen updates: presents only on visible change, the VI history behind the frame rate, and a snapshot that stays
// inside the window whatever size the VI registers claim.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <vector>

#include "fake_framebuffers.h"
#include "test_support.h"

namespace PRISMO::test {
namespace {

constexpr uint32_t kFramebuffer = 0x100000;

VI shown(uint32_t address = kFramebuffer, uint32_t width = 320, uint32_t height = 240) {
    return VI{address, width, height, 2, true};
}

TEST(ScreenUpdate, RepeatsQueueNothingAndCountTheRepeat) {
    Harness h;
    h.state.updateScreen(shown(), false);
    ASSERT_EQ(h.seam.presents.size(), 1u);
    EXPECT_EQ(h.seam.presents[0].snapshot.size(), 320u * 240u * 2u);
    h.state.updateScreen(shown(), false);
    EXPECT_EQ(h.seam.presents.size(), 1u);
    EXPECT_EQ(h.state.viRepeatCount, 1);
    // A CPU write into the shown image changes its hash: a present.
    h.rdram.word(kFramebuffer + 64, 0x12345678);
    h.state.updateScreen(shown(), false);
    EXPECT_EQ(h.seam.presents.size(), 2u);
    EXPECT_EQ(h.seam.presents[1].presentId, 2u);
}

TEST(ScreenUpdate, InvisibleChangeQueuesAPresentButNoHistory) {
    Harness h;
    VI hidden = shown();
    hidden.visible = false;
    h.state.updateScreen(hidden, false);
    EXPECT_EQ(h.seam.presents.size(), 1u);
    EXPECT_EQ(h.state.viHistory.viCursor, 0u);
}

TEST(ScreenUpdate, FrameRateFollowsThreeEqualCounts) {
    Harness h;
    // Two updates per game frame, alternating between two framebuffers.
    for (int frame = 0; frame < 8; frame++)
        for (int repeat = 0; repeat < 2; repeat++)
            h.state.updateScreen(shown(kFramebuffer + (frame & 1) * 0x40000), false);
    EXPECT_EQ(h.state.viHistory.logicalRateFromFactors(), 30u);
}

TEST(ScreenUpdate, SnapshotOfAnImagePastTheWindowIsZeroFilledNotRead) {
    Harness h;
    h.state.updateScreen(shown(kRdramSize - 0x100, 640, 480), false);
    ASSERT_EQ(h.seam.presents.size(), 1u);
    const auto& snapshot = h.seam.presents[0].snapshot;
    ASSERT_EQ(snapshot.size(), 640u * 480u * 2u);
    EXPECT_EQ(snapshot.back(), 0);
}

// The shown framebuffer's written bytes, hashed as the framebuffer manager keeps them, decide whether the CPU wrote
// into it; the seam's upload then gives the present its one apply-change operation.
TEST(ScreenUpdate, CPUWritesIntoTheShownFramebufferGoWithThePresent) {
    struct UploadingSeam : RecordingSeam {
        void uploadScreenChanges(Framebuffer& fb, const RdramView&, std::vector<FramebufferOperation>& out) override {
            uploads++;
            out.clear();
            if (!uploadWorks) return;
            FramebufferOperation operation;
            operation.address = fb.addressStart;
            operation.id = 40 + uploads;
            out.push_back(operation);
        }
        int uploads = 0;
        bool uploadWorks = true;
    };
    Harness h;
    UploadingSeam seam;
    FakeFramebufferManager framebuffers;
    h.state.setup(&seam);
    h.state.framebufferManager = &framebuffers;
    Framebuffer& fb = framebuffers.get(kFramebuffer, 2, 320, 240);
    fb.sizeWritten = 320 * 240 * 2;
    fb.hash = XXH3_64bits(&h.rdram.bytes[kFramebuffer], fb.sizeWritten);

    h.state.updateScreen(shown(), false);
    ASSERT_EQ(seam.presents.size(), 1u) << "the VI changed";
    EXPECT_EQ(seam.uploads, 0) << "the bytes are as the framebuffer last held them";
    EXPECT_TRUE(seam.presents[0].framebufferOperations.empty());

    h.rdram.word(kFramebuffer + 640, 0x12345678);
    h.state.updateScreen(shown(), false);
    ASSERT_EQ(seam.presents.size(), 2u);
    ASSERT_EQ(seam.presents[1].framebufferOperations.size(), 1u);
    EXPECT_EQ(seam.presents[1].framebufferOperations[0].type, FramebufferOperation::Type::ApplyChange);
    EXPECT_EQ(seam.presents[1].framebufferOperations[0].id, 41u);
    EXPECT_EQ(fb.hash, XXH3_64bits(&h.rdram.bytes[kFramebuffer], fb.sizeWritten)) << "the write is known now";
    EXPECT_EQ(h.state.viHistory.factorCursor, 1u) << "a CPU write is a new picture, not a repeat ending";

    h.state.updateScreen(shown(), false);
    EXPECT_EQ(seam.presents.size(), 2u);
    EXPECT_EQ(seam.uploads, 1);

    // An upload that made no operation leaves the hash as it was, so the next update tries again; the changed
    // snapshot still queues a present.
    seam.uploadWorks = false;
    h.rdram.word(kFramebuffer + 644, 0x9ABCDEF0);
    h.state.updateScreen(shown(), false);
    ASSERT_EQ(seam.presents.size(), 3u);
    EXPECT_TRUE(seam.presents[2].framebufferOperations.empty());
    h.state.updateScreen(shown(), false);
    EXPECT_EQ(seam.uploads, 3);

    // Another width or pixel size than the VI's, or no framebuffer at the address: no check.
    seam.uploadWorks = true;
    for (const VI& vi : {shown(kFramebuffer, 640), VI{kFramebuffer, 320, 240, 3, true}, shown(kFramebuffer + 2)}) {
        h.rdram.word(kFramebuffer + 648, uint32_t(seam.presents.size()));
        h.state.updateScreen(vi, false);
        EXPECT_TRUE(seam.presents.back().framebufferOperations.empty());
    }
    EXPECT_EQ(seam.uploads, 3);
}

// The copy of memory the game may be writing meanwhile gives the same bytes as a plain copy at every alignment and
// length, and refuses a range that leaves the window.
TEST(ScreenUpdate, SharedCopyMatchesAPlainCopyAndStaysInsideTheWindow) {
    std::vector<uint8_t> memory(64);
    for (size_t i = 0; i < memory.size(); i++) memory[i] = uint8_t(i * 7 + 1);
    const RdramView view(memory.data(), memory.size());
    for (int64_t address = 0; address < 10; address++) {
        for (uint64_t length = 0; length < 30; length++) {
            std::vector<uint8_t> out(length, 0xEE);
            ASSERT_TRUE(view.copySharedBytes(address, length, out.data()));
            EXPECT_TRUE(std::equal(out.begin(), out.end(), memory.begin() + address)) << address << " " << length;
        }
    }
    uint8_t out[8] = {};
    EXPECT_FALSE(view.copySharedBytes(60, 8, out));
    EXPECT_FALSE(view.copySharedBytes(-1, 2, out));
}

// The debugger's pause, with the pipeline's waits and repeats recorded: every screen update draws the last workload
// and present again under fresh ids, with the limits the editor set on the repeated workload, until the editor
// resumes; with nothing queued yet, or for a full sync's early present, the screen is taken as usual.
TEST(ScreenUpdate, PausedDebuggerRepeatsTheLastFrameUntilResumed) {
    struct PausingSeam : RecordingSeam {
        void waitForPipelineIdle(uint64_t workloadId, uint64_t presentId) override {
            waits.push_back({workloadId, presentId});
        }
        Workload* lastWorkload() override { return advanced.empty() ? nullptr : advanced.back().get(); }
        void repeatLast(uint64_t presentId, uint64_t workloadId) override {
            repeats.push_back({workloadId, presentId});
        }
        std::vector<std::pair<uint64_t, uint64_t>> waits, repeats;
    };
    struct Row {
        const char* name;
        bool frameQueued, presentQueued;
        int updates;
        bool resumeInEditor, early;
        size_t repeats;
        bool screenTaken;
    };
    const Row rows[] = {
        {"paused", true, true, 1, false, false, 1, false},
        {"paused for three updates", true, true, 3, false, false, 3, false},
        {"nothing presented yet", true, false, 1, false, false, 0, true},
        {"nothing drawn yet", false, false, 1, false, false, 0, true},
        {"resumed in the editor", true, true, 1, true, false, 1, true},
        {"early present of a full sync", true, true, 1, false, true, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        PausingSeam seam;
        h.state.setup(&seam);
        h.state.developerMode = true;
        if (row.frameQueued) h.state.fullSync();
        if (row.presentQueued) h.state.updateScreen(shown(), false);
        const uint64_t workloads = h.state.workloadCounter, presents = h.state.presentCounter;
        const size_t presented = seam.presents.size();
        std::vector<Workload*> inspected;
        h.state.gameEditor = [&](State& s) {
            inspected.push_back(&s.inspectedWorkload());
            s.inspectedWorkload().viewDrawCallIndex = 2;
            s.debuggerPaused = !row.resumeInEditor;
        };
        h.state.debuggerPaused = true;
        // Another framebuffer shown: without the pause each update would queue a present.
        for (int k = 0; k < row.updates; k++) h.state.updateScreen(shown(kFramebuffer + 0x40000 * (k + 1)), row.early);

        ASSERT_EQ(seam.repeats.size(), row.repeats);
        EXPECT_EQ(inspected.size(), row.repeats);
        EXPECT_EQ(seam.presents.size(), presented + (row.screenTaken ? 1 : 0));
        for (size_t k = 0; k < row.repeats; k++) {
            // Each repeat waits for the one before it, and the repeated present waits for the repeated workload.
            EXPECT_EQ(seam.waits[k], std::make_pair(workloads + k, presents + k));
            EXPECT_EQ(seam.repeats[k], std::make_pair(workloads + k + 1, presents + k + 1));
            EXPECT_EQ(inspected[k], seam.advanced.back().get());
        }
        if (row.repeats > 0) {
            const Workload& last = *seam.advanced.back();
            EXPECT_TRUE(last.paused);
            EXPECT_EQ(last.workloadId, workloads + row.repeats);
            EXPECT_EQ(last.presentId, presents + row.repeats - 1);
            EXPECT_EQ(last.viewDrawCallIndex, 2);
        }
        if (row.screenTaken) {
            EXPECT_EQ(seam.presents.back().presentId, h.state.presentCounter);
            EXPECT_EQ(seam.presents.back().workloadId, h.state.workloadCounter);
            EXPECT_FALSE(seam.presents.back().paused);
        }
    }
}

// While paused a graphics task is not interpreted but still completes: the display processor's interrupt, and the
// signal processor's for a high-level task.
TEST(ScreenUpdate, PausedTasksOnlyRaiseTheirInterrupts) {
    struct Row {
        bool paused, highLevel;
        bool skipped;
        uint32_t interrupts;
    };
    for (const Row& row : {Row{true, true, true, 0x21}, Row{true, false, true, 0x20}, Row{false, true, false, 0},
                           Row{false, false, false, 0}}) {
        Harness h;
        h.state.debuggerPaused = row.paused;
        EXPECT_EQ(h.state.skipWhilePaused(row.highLevel), row.skipped);
        EXPECT_EQ(h.mi, row.interrupts);
        EXPECT_EQ(h.callbacks, row.highLevel && row.paused ? 2 : row.paused ? 1 : 0);
    }
}

}  // namespace
}  // namespace PRISMO::test
