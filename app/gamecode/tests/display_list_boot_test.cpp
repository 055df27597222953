// The prepared test cartridge boots on the runtime with a renderer context that interprets its graphics tasks:
// per task it resets the signal-processor state, loads the microcode the task names (identified by its bytes) and
// walks the list from RDRAM. Each frame's workload is checked against what the frame's list intends.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/contracts/console_records.h"
#include "boot_test_support.h"
#include "cartridge_symbols.h"
#include "renderer/display_lists/interpreter.h"
#include "runtime_test_support.h"
#include "vantic_abi.h"

extern "C" {
#include "display_list.h"
#include "seam_scenes.h"
}

namespace {

using namespace PRISMO;
using namespace qvc::gamecode::testing;

// The words at a list's head that carry its frame values.
constexpr std::uint32_t kFrameHeadWords = 12;

// One interpreted task: the frame values its list carried and the workload its full sync handed over.
struct Frame {
    DlFrameValues values{};
    std::unique_ptr<Workload> workload;
    std::vector<interop::RenderParams> keys;
    bool identified = false;
};

struct Recorded {
    std::mutex lock;
    std::vector<Frame> frames;
};
Recorded recorded;

class KeepingSeam final : public FrameSeam {
public:
    KeepingSeam() { current->begin(0); }
    Workload& currentWorkload() override { return *current; }
    void advanceWorkload() override {
        done = std::move(current);
        current = std::make_unique<Workload>();
    }
    void submitShaderKey(const interop::RenderParams& key) override { keys.push_back(key); }
    void uploadDrawData(const Workload&, const std::vector<UploadRecord>&) override {}

    std::unique_ptr<Workload> current = std::make_unique<Workload>();
    std::unique_ptr<Workload> done;
    std::vector<interop::RenderParams> keys;
};

class InterpretingContext final : public runtime_test::NullRendererContext {
public:
    explicit InterpretingContext(std::uint8_t* rdram)
        : rdram_(rdram), state_(RdramView(rdram, VANTIC_WINDOW_SIZE), &mi_, [] {}) {
        state_.setup(&seam_);
        interpreter_.setup(&state_);
    }
    void send_dl(const OSTask* task) override {
        Frame frame;
        const std::vector<std::uint32_t> head = list_words(rdram_, task, kFrameHeadWords);
        read_frame_values(head.data(), kFrameHeadWords, &frame.values);

        state_.rsp->reset();
        interpreter_.loadUCodeGBI(std::uint32_t(VANTIC_HOST_OFFSET(task->ucode)),
                                  std::uint32_t(VANTIC_HOST_OFFSET(task->ucode_data)), true);
        frame.identified = interpreter_.current() != nullptr;
        seam_.keys.clear();
        interpreter_.processDisplayLists(std::uint32_t(VANTIC_HOST_OFFSET(task->data_ptr)));
        frame.workload = std::move(seam_.done);
        frame.keys = seam_.keys;
        std::lock_guard guard(recorded.lock);
        recorded.frames.push_back(std::move(frame));
    }

private:
    std::uint8_t* rdram_;
    std::uint32_t mi_ = 0;
    KeepingSeam seam_;
    Interpreter interpreter_;
    State state_;
};

std::unique_ptr<palimon::renderer::RendererContext> create_context(std::uint8_t* rdram, palimon::renderer::WindowHandle,
                                                                   bool) {
    return std::make_unique<InterpretingContext>(rdram);
}

constexpr std::size_t kFrames = 12;

bool enough_frames() {
    std::lock_guard guard(recorded.lock);
    return recorded.frames.size() >= kFrames;
}

std::uint32_t physical(std::uint32_t address) { return std::uint32_t(VANTIC_HOST_OFFSET(address)); }

// Calls of the pair in order, with their projection's type.
std::vector<std::pair<Projection::Type, const GameCall*>> calls(const FramebufferPair& pair) {
    std::vector<std::pair<Projection::Type, const GameCall*>> out;
    for (std::uint32_t p = 0; p < pair.projectionCount; p++)
        for (std::uint32_t c = 0; c < pair.projections[p].gameCallCount; c++)
            out.emplace_back(pair.projections[p].type, &pair.projections[p].gameCalls[c]);
    return out;
}

void checkFrame(const Frame& frame) {
    SCOPED_TRACE("frame " + std::to_string(frame.values.frame));
    ASSERT_TRUE(frame.identified);
    ASSERT_NE(frame.workload, nullptr);
    const Workload& w = *frame.workload;
    const std::uint32_t slot = frame.values.frame & 1u;
    ASSERT_EQ(w.fbPairCount, 1u);
    const FramebufferPair& pair = w.fbPairs[0];
    EXPECT_EQ(pair.colorImage.address, physical(CARTRIDGE_SYMBOL_framebuffers) + slot * 320u * 240u * 2u);
    EXPECT_EQ(pair.colorImage.width, 320);

    const auto list = calls(pair);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].first, Projection::Type::Rectangle);
    EXPECT_EQ(list[1].first, Projection::Type::Rectangle);
    EXPECT_EQ(list[2].first, Projection::Type::Orthographic);
    EXPECT_EQ(list[3].first, Projection::Type::Orthographic);
    const DrawCall& shaded = list[2].second->callDesc;
    const DrawCall& textured = list[3].second->callDesc;
    EXPECT_EQ(shaded.triangleCount, 3u);
    EXPECT_EQ(textured.triangleCount, 2u);
    ASSERT_EQ(textured.tileCount, 1u);
    const interop::RDPTile& tile = w.drawData.rdpTiles.at(textured.tileIndex);
    EXPECT_EQ(tile.fmt, 0u);
    EXPECT_EQ(tile.siz, 2u);
    EXPECT_EQ(tile.lrs - tile.uls, 31.0f * 4);
    EXPECT_EQ(tile.lrt - tile.ult, 31.0f * 4);
    EXPECT_EQ(textured.loadCount, 1u);
    EXPECT_EQ(w.drawData.loadOperations.at(textured.loadIndex).type, LoadOperation::Type::Block);

    // Pixels: (160 + x, 120 - y) for the vertices the frame built, shaded first, then the textured quad.
    const int dx = int(frame.values.frame % 64u) - 32;
    const int shadedXY[6][2] = {{-100 + dx, 60},  {-40 + dx, 60},  {-70 + dx, 110},
                                {-100, -20 - dx}, {-40, -20 - dx}, {-70, 30 - dx}};
    const int quadXY[4][2] = {{20, 20 + dx}, {84, 20 + dx}, {84, 84 + dx}, {20, 84 + dx}};
    const auto& screen = w.drawData.interpreterScreenPositions;
    ASSERT_EQ(screen.size(), 10u);
    for (int i = 0; i < 10; i++) {
        const int* xy = i < 6 ? shadedXY[i] : quadXY[i - 6];
        EXPECT_FLOAT_EQ(screen[i].x, 160.0f + xy[0]) << i;
        EXPECT_FLOAT_EQ(screen[i].y, 120.0f - xy[1]) << i;
    }

    // Keys for the two one-cycle calls only; fill rectangles submit none.
    ASSERT_EQ(frame.keys.size(), 2u);
    EXPECT_EQ(frame.keys[0].ccL, 0xFCFFFFFFu);
    EXPECT_EQ(frame.keys[1].ccL, 0xFC121824u);
    EXPECT_EQ((frame.keys[1].flags >> 17) & 1u, 1u);
}

TEST(DisplayListBoot, TestCartridgeWorkloadsAreWhatItsListsIntend) {
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(boot_until("display_list_boot_test", create_context, enough_frames, status));
    EXPECT_EQ(status, 0);

    std::lock_guard guard(recorded.lock);
    ASSERT_GE(recorded.frames.size(), kFrames);
    for (const Frame& frame : recorded.frames) checkFrame(frame);
}

// The scene's object rectangles are one record each, rewritten every frame: the cartridge may write the next frame's
// only once the list that reads them is drawn. A slow renderer holds a few scene lists well past the next retraces;
// the records must not change meanwhile, as they would if the game took a message meant for an earlier task as the
// sign that this list was drawn.
constexpr std::uint32_t kSlowFrom = SEAM_FIRST_FRAME + 30, kSlowUntil = kSlowFrom + 4;
constexpr std::uint32_t kSpriteBytes = 2 * 24;
std::atomic<std::uint32_t> g_slowListsSeen{0};
std::vector<std::uint32_t> g_rewrittenWhileRead;

class SlowContext final : public runtime_test::NullRendererContext {
public:
    explicit SlowContext(std::uint8_t* rdram) : rdram_(rdram) {}
    void send_dl(const OSTask* task) override {
        const std::vector<std::uint32_t> head = list_words(rdram_, task, kFrameHeadWords);
        DlFrameValues values{};
        if (!read_frame_values(head.data(), kFrameHeadWords, &values) || values.frame < kSlowFrom ||
            values.frame >= kSlowUntil) {
            return;
        }
        const auto before = sprites();
        // Six retraces of 60 Hz: the game, were it not waiting, would have built its next frame by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (sprites() != before) {
            std::lock_guard guard(recorded.lock);
            g_rewrittenWhileRead.push_back(values.frame);
        }
        g_slowListsSeen++;
    }

private:
    std::array<std::uint8_t, kSpriteBytes> sprites() const {
        std::array<std::uint8_t, kSpriteBytes> bytes{};
        for (std::uint32_t i = 0; i < kSpriteBytes; i++) {
            bytes[i] = rdram_[VANTIC_HOST_OFFSET(CARTRIDGE_SYMBOL_seam_sprites) + i];
        }
        return bytes;
    }
    std::uint8_t* rdram_;
};

TEST(DisplayListBoot, SceneRecordsStayUnchangedUntilTheListThatReadsThemIsDrawn) {
    // A data folder apart from the other boot's: the two may run at once, and each builds its game module there.
    const char* shared = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(shared, nullptr);
    setenv("XDG_DATA_HOME", (std::string(shared) + "_slow").c_str(), 1);
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(boot_until(
        "display_list_slow_boot_test",
        [](std::uint8_t* rdram, palimon::renderer::WindowHandle, bool)
            -> std::unique_ptr<palimon::renderer::RendererContext> { return std::make_unique<SlowContext>(rdram); },
        [] { return g_slowListsSeen >= kSlowUntil - kSlowFrom; }, status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_slowListsSeen.load(), kSlowUntil - kSlowFrom);
    std::lock_guard guard(recorded.lock);
    EXPECT_TRUE(g_rewrittenWhileRead.empty())
        << "the sprites of frame " << g_rewrittenWhileRead.front() << " changed while its list was being read";
}

}  // namespace
