// The present thread on lavapipe with the validation layer: the picture the video interface shows, decoded from
// the RDRAM bytes of the record, fitted into a 1920 x 1080 swap chain between black bars.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "queue_fixture.h"

namespace prismo_test {
namespace {

constexpr uint32_t FbAddress = 0x100000;

// 8 x 8 blocks of white, red, green and blue, alpha set.
uint16_t checker(uint32_t x, uint32_t y) {
    static constexpr uint16_t colours[4] = {0xFFFF, 0xF801, 0x07C1, 0x003F};
    return colours[(x / 8) % 2 + 2 * ((y / 8) % 2)];
}

uint32_t checkerRGBA(uint32_t x, uint32_t y) {
    static constexpr uint32_t colours[4] = {0xFFFFFFFF, 0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    return colours[(x / 8) % 2 + 2 * ((y / 8) % 2)];
}

TEST_F(QueueTest, ChequeredRamPictureFillsTheWindowBetweenBlackBars) {
    shared->filtering = PictureFiltering::Nearest;
    startQueues(1920, 1080);
    PresentRecord record;
    record.vi = visibleVI(FbAddress);
    record.framebufferBytes = ramPicture(320, 240, checker);
    record.presentId = 1;
    showAndWait(record);
    ASSERT_EQ(swapChain->presentCount(), 1u);
    const RGBAImage picture = shown();
    EXPECT_EQ(compareGolden(picture, "vi_checker_1920x1080", 0, 0), "");

    // The 640 x 480 output space scaled by 2.25 is 1440 wide, centred: bars of 240 on each side. Each console
    // pixel covers 4.5 output pixels; the last half texel on the right and bottom is the VI's black edge.
    const uint32_t black = 0x000000FF;
    const struct {
        uint32_t x, y, rgba;
    } pixels[] = {
        {0, 0, black},
        {239, 540, black},
        {1680, 540, black},
        {1919, 1079, black},
        {240, 0, checkerRGBA(0, 0)},
        {275, 0, checkerRGBA(7, 0)},
        {276, 0, checkerRGBA(8, 0)},
        {240, 36, checkerRGBA(0, 8)},
        {1001, 500, checkerRGBA(169, 111)},
        {1677, 1077, checkerRGBA(319, 239)},
        {1678, 500, black},
        {1000, 1078, black},
    };
    for (const auto& p : pixels) EXPECT_EQ(picture.at(p.x, p.y), p.rgba) << p.x << "," << p.y;
    EXPECT_TRUE(validationMessages().empty());
}

uint16_t red(uint32_t, uint32_t) { return 0xF801; }
uint16_t green(uint32_t, uint32_t) { return 0x07C1; }

class FixedRateWindow : public PresentWindow {
public:
    explicit FixedRateWindow(uint32_t rate) : rate(rate) {}
    bool detectWindowMoved() override { return false; }
    void detectRefreshRate() override { ++detections; }
    uint32_t getRefreshRate() const override { return rate; }
    uint32_t rate;
    int detections = 0;
};

PresentRecord ramRecord(uint64_t id, uint16_t (*pixel)(uint32_t, uint32_t)) {
    PresentRecord record;
    record.vi = visibleVI(FbAddress);
    record.framebufferBytes = ramPicture(320, 240, pixel);
    record.presentId = id;
    return record;
}

// The present worker's queue, which asks at each submission of a list holding the overlay's draws whether another
// thread could take the overlay's lock then (as closing the overlay does).
class SubmissionWatch : public RenderCommandQueue {
public:
    SubmissionWatch(std::unique_ptr<RenderCommandQueue> queue, std::recursive_mutex& overlayLock)
        : queue(std::move(queue)), overlayLock(overlayLock) {}
    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType type) override {
        return queue->createCommandList(type);
    }
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow window, uint32_t count,
                                                     RenderFormat format) override {
        return queue->createSwapChain(window, count, format);
    }
    void executeCommandLists(const RenderCommandList** lists, uint32_t listCount, RenderCommandSemaphore** wait,
                             uint32_t waitCount, RenderCommandSemaphore** signal, uint32_t signalCount,
                             RenderCommandFence* fence) override {
        if (overlayRecorded.exchange(false)) {
            std::thread([this] {
                const bool taken = overlayLock.try_lock();
                if (taken) overlayLock.unlock();
                closableAtSubmission.push_back(taken);
            }).join();
        }
        queue->executeCommandLists(lists, listCount, wait, waitCount, signal, signalCount, fence);
    }
    bool waitForCommandFence(RenderCommandFence* fence) override { return queue->waitForCommandFence(fence); }

    std::unique_ptr<RenderCommandQueue> queue;
    std::recursive_mutex& overlayLock;
    std::atomic<bool> overlayRecorded{false};
    std::vector<bool> closableAtSubmission;
};

// The overlay is closed on the window's thread, freeing what it recorded. Its lock stays with the present thread
// until the list holding the overlay's draws is submitted, so the overlay cannot be closed in between.
TEST_F(QueueTest, TheOverlayCannotBeClosedBeforeItsDrawsAreSubmitted) {
    std::recursive_mutex lock;
    auto watch = std::make_unique<SubmissionWatch>(std::move(presentWorker->commandQueue), lock);
    SubmissionWatch* watched = watch.get();
    presentWorker->commandQueue = std::move(watch);
    overlay = [watched](RenderCommandList*, RenderFramebuffer*) { watched->overlayRecorded = true; };
    overlayLock = &lock;
    startQueues(640, 480);
    showAndWait(ramRecord(1, red));
    showAndWait(ramRecord(2, green));
    stopQueues();
    EXPECT_EQ(watched->closableAtSubmission, (std::vector<bool>{false, false}));
    EXPECT_TRUE(validationMessages().empty());
}

// Registers that the game controls never size anything past the bytes the record holds or the targets' limits.
TEST_F(QueueTest, GameRegistersNeverSizeThePictureUnchecked) {
    FixedRateWindow rate(0);
    window = &rate;
    startQueues(64, 48);
    struct Case {
        const char* name;
        void (*edit)(VIRecord&);
        uint32_t centre;
    };
    const Case cases[] = {
        {"plain", [](VIRecord&) {}, 0xFF0000FF},
        {"blank type shows nothing", [](VIRecord& vi) { vi.status = 0; }, 0x000000FF},
        {"no horizontal start shows nothing", [](VIRecord& vi) { vi.hRegion = 748; }, 0x000000FF},
        {"widest line reads only the rows copied", [](VIRecord& vi) { vi.width = 0xFFF; }, 0xFF0000FF},
        {"zero scales", [](VIRecord& vi) { vi.xTransform = vi.yTransform = 0; }, 0xFF0000FF},
        {"zero width", [](VIRecord& vi) { vi.width = 0; }, 0x000000FF},
        {"32-bit pixels from 16-bit bytes", [](VIRecord& vi) { vi.status = 3; }, 0},
    };
    uint64_t id = 0;
    for (const Case& c : cases) {
        PresentRecord record = ramRecord(++id, red);
        c.edit(record.vi);
        showAndWait(record);
        if (c.centre != 0) {
            EXPECT_EQ(shown().at(32, 2), c.centre) << c.name;
        }
        EXPECT_EQ(swapChain->presentCount(), id) << c.name;
    }
    // A window rate of 0 counts as 60 Hz.
    EXPECT_EQ(shared->configuration.inputs().displayRate, 60u);
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(QueueTest, OutdatedAndHiddenScreenUpdatesAreCountedButNotDrawn) {
    FixedRateWindow rate(75);
    window = &rate;
    swapChain = std::make_unique<OffscreenSwapChain>(device.get(), 64, 48, 2);
    // Both records are queued before the present thread runs: the first is outdated on arrival.
    startQueuesOn(swapChain.get(), nullptr, [&] {
        queuePresent(ramRecord(1, red));
        queuePresent(ramRecord(2, green));
    });
    presentQueue->waitForPresentId(2);
    presentQueue->waitForIdle();
    EXPECT_EQ(swapChain->presentCount(), 1u);
    // What was shown names the record and the framebuffer's first byte (the origin is one 16-bit line in).
    const ShownPicture shownSecond = presentQueue->lastShown();
    EXPECT_EQ(shownSecond.presentId, 2u);
    EXPECT_EQ(shownSecond.framebufferAddress, FbAddress);
    EXPECT_EQ(shown().at(32, 24), 0x00FF00FFu);
    EXPECT_EQ(shared->threads.interpolation.get(0).presentedCount, shared->threads.interpolation.get(0).totalCount);
    EXPECT_EQ(shared->configuration.inputs().displayRate, 75u);

    swapChain->empty = true;
    showAndWait(ramRecord(3, red));
    EXPECT_EQ(swapChain->presentCount(), 1u);
    EXPECT_EQ(presentQueue->lastShown().presentId, 2u);
    swapChain->empty = false;
    showAndWait(ramRecord(4, red));
    EXPECT_EQ(swapChain->presentCount(), 2u);
    EXPECT_EQ(shown().at(32, 24), 0xFF0000FFu);
    EXPECT_EQ(presentQueue->lastShown().presentId, 4u);
    EXPECT_TRUE(validationMessages().empty());
}

// F3 keeps the game's picture off the screen until pressed again; the screen updates are still shown.
TEST_F(QueueTest, PresentSwitchHidesTheGamePictureUntilFlippedBack) {
    startQueues(64, 48);
    const struct {
        bool flip;
        uint32_t centre;
    } steps[] = {{false, 0xFF0000FFu}, {true, 0x000000FFu}, {false, 0x000000FFu}, {true, 0xFF0000FFu}};
    uint64_t id = 0;
    for (const auto& step : steps) {
        if (step.flip) presentQueue->flipPresentSwitch();
        showAndWait(ramRecord(++id, red));
        EXPECT_EQ(shown().at(32, 24), step.centre) << id;
        EXPECT_EQ(presentQueue->lastShown().presentId, id);
    }
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
