// The event threads against a fake renderer context: set-up failures, placeholder frames, retraces, tasks and
// configuration updates.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "console/os/error_handling.h"
#include "console/os/extensions.h"
#include "console/os/message_queue.h"
#include "console/os/rdram.h"
#include "console/os/rsp.h"
#include "event_threads.h"
#include "fake_renderer.h"
#include "vantic_abi.h"

namespace {

using palimon::renderer::GraphicsApi;

std::vector<std::string> g_message_boxes;
void record_message_box(const char* text) { g_message_boxes.emplace_back(text); }

constexpr std::uint32_t kQueue = 0x80010000u;
constexpr std::uint32_t kRing = 0x80010100u;
constexpr std::uint32_t kTask = 0x80020000u;
constexpr std::uint32_t kMode = 0x80030000u;

// Retraces only when the test ticks the clock it wraps; after quit it holds the VI thread until the gfx thread has
// destroyed the renderer context, so that nothing the VI thread queues on its way out can wake the gfx thread in
// place of quit.
class QuietAfterQuitClock final : public palimon::RetraceClock {
public:
    QuietAfterQuitClock(test::ManualRetraceClock& ticks, test::RendererLog& log) : ticks_(ticks), log_(log) {}
    std::uint64_t wait_for_next_retrace(std::uint64_t total_vis) override {
        const std::uint64_t next = ticks_.wait_for_next_retrace(total_vis);
        if (palimon::is_exited()) {
            // Longer than the test's guard on the join, which fails first when quit does not wake the gfx thread.
            std::unique_lock lock(log_.mutex);
            log_.changed.wait_for(lock, std::chrono::seconds(120), [&] { return log_.destroyed; });
        }
        return next;
    }

private:
    test::ManualRetraceClock& ticks_;
    test::RendererLog& log_;
};

class EventThreads : public ::testing::Test {
protected:
    void SetUp() override {
        palimon::reset_lifecycle();
        palimon::reset_vi_state();
        palimon::reset_external_messages();
        g_message_boxes.clear();
        test::g_log = &log_;
        palimon::renderer::set_callbacks({&test::make_fake_context, nullptr});
        palimon::events::set_callbacks({&count_vi, nullptr});
        palimon::error_handling::set_callbacks({&record_message_box});
        palimon::renderer::set_graphics_config({});
        // Drops the update that storing the defaults queued, with no thread running yet.
        palimon::join_event_threads();
        palimon::set_retrace_clock(&clock_);
        vi_callbacks = 0;
        osCreateMesgQueue(rdram(), static_cast<std::int32_t>(kQueue), static_cast<std::int32_t>(kRing), 32);
    }

    void TearDown() override {
        if (started_) {
            palimon::quit();
            palimon::signal_graphics_shutdown_ready();
            palimon::join_event_threads();
        }
        palimon::set_retrace_clock(nullptr);
        palimon::error_handling::set_callbacks({});
        palimon::events::set_callbacks({});
        palimon::reset_lifecycle();
        palimon::reset_vi_state();
        palimon::reset_external_messages();
        test::g_log = nullptr;
    }

    void start() {
        started_ = true;
        palimon::init_events(rdram(), {});
    }

    std::uint8_t* rdram() { return window_.get(); }

    // Delivers what the event threads posted and returns the queue's messages, oldest first.
    std::vector<std::uint32_t> received() {
        palimon::dequeue_external_messages(rdram());
        const OSMesgQueue* queue = palimon::queue_ptr(rdram(), static_cast<std::int32_t>(kQueue));
        std::vector<std::uint32_t> messages;
        for (int i = 0; i < queue->valid_count; i++) {
            messages.push_back(static_cast<std::uint32_t>(
                palimon::guest_word(rdram(), queue->msg + 4 * ((queue->first + i) % queue->msg_count))));
        }
        return messages;
    }

    static void count_vi() { vi_callbacks++; }
    static inline std::atomic<int> vi_callbacks{0};

    palimon::RdramWindow window_;
    test::RendererLog log_;
    test::ManualRetraceClock clock_;
    // A test's own clocks live as long as the fixture, so that a failed assertion leaves none dangling for the VI
    // thread that TearDown stops.
    std::vector<std::unique_ptr<test::ManualRetraceClock>> case_ticks_;
    std::vector<std::unique_ptr<QuietAfterQuitClock>> case_clocks_;
    bool started_ = false;
};

TEST_F(EventThreads, SetupFailuresAreReportedOnceAndStopStartup) {
    struct Case {
        int result;
        GraphicsApi api;
        const char* message;  // nullptr: no message box
    };
    const Case cases[] = {
        {2, GraphicsApi::Vulkan,
         "An error has been encountered on startup: Vulkan is not supported on this platform. Please select a "
         "different graphics API."},
        {1, GraphicsApi::Vulkan,
         "An error has been encountered on startup: Failed to load dynamic libraries. Make sure the DLLs are next "
         "to the vantic executable."},
        {3, GraphicsApi::D3D12,
         "An error has been encountered on startup: Unable to initialize D3D12.\nPlease make sure your GPU "
         "drivers and your OS are up to date."},
        {4, GraphicsApi::Vulkan,
         "An error has been encountered on startup: Unable to find compatible graphics device.\nPlease make sure "
         "your GPU drivers and your OS are up to date."},
        {5, GraphicsApi::Vulkan, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        g_message_boxes.clear();
        log_.setup_result = c.result;
        log_.chosen_api = c.api;
        EXPECT_THROW(
            {
                try {
                    palimon::init_events(rdram(), {});
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "Failed to initialize the renderer");
                    throw;
                }
            },
            std::runtime_error);
        if (c.message != nullptr) {
            ASSERT_EQ(g_message_boxes.size(), 1u);
            EXPECT_EQ(g_message_boxes[0], c.message);
        } else {
            EXPECT_TRUE(g_message_boxes.empty());
        }
        // The failed context is gone and the threads that did start end in order.
        palimon::quit();
        palimon::join_event_threads();
        EXPECT_TRUE(log_.destroyed);
        EXPECT_EQ(log_.calls, std::vector<std::string>{"destroy"});
        log_.calls.clear();
        log_.destroyed = false;
        palimon::reset_lifecycle();
    }
}

std::unique_ptr<palimon::renderer::RendererContext> make_no_context(std::uint8_t*, palimon::renderer::WindowHandle,
                                                                    bool) {
    return nullptr;
}

// A missing factory, or one that gives nothing, fails start-up in order instead of ending the process or
// dereferencing null; only the missing factory has a message of its own.
TEST_F(EventThreads, MissingOrEmptyRendererFactoryFailsStartupInOrder) {
    struct Case {
        palimon::renderer::callbacks_t callbacks;
        std::size_t messages;
    };
    const Case cases[] = {
        {{nullptr, nullptr}, 1},
        {{&make_no_context, nullptr}, 0},
    };
    for (const Case& c : cases) {
        g_message_boxes.clear();
        palimon::renderer::set_callbacks(c.callbacks);
        EXPECT_THROW(palimon::init_events(rdram(), {}), std::runtime_error);
        ASSERT_EQ(g_message_boxes.size(), c.messages);
        if (c.messages == 1) {
            EXPECT_EQ(g_message_boxes[0],
                      "[Error] The mandatory render callback `create_render_context` was not registered");
        }
        palimon::quit();
        palimon::join_event_threads();
        palimon::reset_lifecycle();
    }
    palimon::renderer::set_callbacks({&test::make_fake_context, nullptr});
}

TEST_F(EventThreads, PlaceholderFramesAlternateBeforeTheGameStarts) {
    palimon::osViSetEvent(rdram(), kQueue, 0x11, 1);
    palimon::osSetEventMesg(rdram(), 6, kQueue, 0x66);
    start();
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(clock_.tick());
    }
    ASSERT_TRUE(log_.wait_for([&] { return log_.screen_regs.size() == 4 && log_.dummy_framebuffers.size() == 4; }));
    EXPECT_EQ(log_.dummy_framebuffers,
              (std::vector<std::uint32_t>{0x80700000u, 0x80725800u, 0x80700000u, 0x80725800u}));
    // Each screen update carries the registers derived at the retrace before it; the first has none yet.
    EXPECT_EQ(log_.screen_regs[0], palimon::ViRegisters{});
    EXPECT_EQ(log_.screen_regs[1].origin, 0x00700280u);
    EXPECT_EQ(log_.screen_regs[2].origin, 0x00725A80u);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(vi_callbacks.load(), 4);
    EXPECT_EQ(palimon::get_display_refresh_rate(), 144u);
    EXPECT_EQ(palimon::get_resolution_scale(), 2.0f);
}

TEST_F(EventThreads, ViMessagesEveryNRetracesOnceTheGameRuns) {
    std::memcpy(rdram() + (kMode - 0x80000000u), &palimon::dummy_vi_mode(), sizeof(palimon::OSViMode));
    palimon::set_game_status(palimon::GameStatus::Running);
    palimon::osViSetMode(rdram(), kMode);
    palimon::osViSwapBuffer(rdram(), 0x80100000u);
    palimon::osViSetEvent(rdram(), kQueue, 0x1234, 2);
    palimon::osSetEventMesg(rdram(), 6, kQueue, 0xA1);
    const std::uint64_t vis_before = palimon::get_total_vis();
    start();
    for (int i = 0; i < 6; i++) {
        ASSERT_TRUE(clock_.tick());
    }
    // The state becomes current at the first retrace, which posts at once; then every second retrace. The AI
    // message follows every retrace.
    EXPECT_EQ(received(), (std::vector<std::uint32_t>{0x1234, 0xA1, 0xA1, 0x1234, 0xA1, 0xA1, 0x1234, 0xA1, 0xA1}));
    EXPECT_TRUE(log_.dummy_framebuffers.empty());
    EXPECT_EQ(palimon::get_total_vis(), vis_before + 6);
}

TEST_F(EventThreads, SpMessageBeforeTheListIsDrawnAndDpAfter) {
    palimon::osSetEventMesg(rdram(), 4, kQueue, 0x5);
    palimon::osSetEventMesg(rdram(), 9, kQueue, 0x9);
    // Display-list events: one for this list once it completed, one for another list that never comes.
    palimon::osExQueueDisplaylistEvent(kQueue, 0xD2, 0x80123450u, 2);
    palimon::osExQueueDisplaylistEvent(kQueue, 0xEE, 0x80999990u, 0);
    std::vector<std::uint32_t> seen_while_drawing;
    log_.on_send_dl = [&](const OSTask&) { seen_while_drawing = received(); };
    start();
    auto* task = reinterpret_cast<OSTask*>(rdram() + (kTask - 0x80000000u));
    *task = {};
    task->type = palimon::kTaskTypeGraphics;
    task->data_ptr = 0x80123450u;
    palimon::submit_rsp_task(rdram(), kTask);
    // The task was copied at submission.
    task->data_ptr = 0;
    ASSERT_TRUE(log_.wait_for([&] { return !log_.tasks.empty(); }));
    EXPECT_EQ(log_.tasks[0].data_ptr, 0x80123450u);
    EXPECT_EQ(seen_while_drawing, std::vector<std::uint32_t>{0x5});
    // The DP message is posted right after send_dl returns.
    for (int i = 0; i < 4000 && received().size() < 3; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(received(), (std::vector<std::uint32_t>{0x5, 0x9, 0xD2}));
}

std::atomic<int> g_tasks_run{0};
bool run_audio_task(std::uint8_t*, const OSTask* task) {
    g_tasks_run++;
    return task->type == palimon::kTaskTypeAudio;
}

TEST_F(EventThreads, OtherTasksRunOnTheTaskThreadAndPostSpAfterwards) {
    g_tasks_run = 0;
    palimon::rsp::set_callbacks({nullptr, &run_audio_task});
    palimon::osSetEventMesg(rdram(), 4, kQueue, 0x5);
    start();
    auto* task = reinterpret_cast<OSTask*>(rdram() + (kTask - 0x80000000u));
    *task = {};
    task->type = palimon::kTaskTypeAudio;
    palimon::submit_rsp_task(rdram(), kTask);
    for (int i = 0; i < 4000 && received().empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(received(), std::vector<std::uint32_t>{0x5});
    EXPECT_EQ(g_tasks_run.load(), 1);
    EXPECT_TRUE(log_.tasks.empty()) << "the renderer never sees other tasks";
    // A task record outside the window is refused.
    palimon::submit_rsp_task(rdram(), 0x9FFFFFF0u);
    palimon::rsp::set_callbacks({});
}

TEST_F(EventThreads, ConfigUpdatesAreComparedWithTheLastAppliedConfig) {
    log_.config_answers = {false, true, true};
    start();
    palimon::renderer::GraphicsConfig first;
    first.msaa_option = palimon::renderer::Antialiasing::MSAA8X;
    palimon::renderer::GraphicsConfig second = first;
    second.rr_option = palimon::renderer::RefreshRate::Manual;
    second.rr_manual_value = 90;
    palimon::renderer::GraphicsConfig third = second;
    third.ds_option = 4;

    palimon::renderer::set_graphics_config(first);
    ASSERT_TRUE(log_.wait_for([&] { return log_.config_updates.size() == 1; }));
    palimon::renderer::set_graphics_config(second);
    ASSERT_TRUE(log_.wait_for([&] { return log_.config_updates.size() == 2; }));
    palimon::renderer::set_graphics_config(third);
    ASSERT_TRUE(log_.wait_for([&] { return log_.config_updates.size() == 3; }));

    const palimon::renderer::GraphicsConfig defaults;
    // Refused: the next update still starts from the defaults.
    EXPECT_EQ(log_.config_updates[0].first, defaults);
    EXPECT_EQ(log_.config_updates[1].first, defaults);
    EXPECT_EQ(log_.config_updates[1].second, second);
    EXPECT_EQ(log_.config_updates[2].first, second);
    EXPECT_EQ(palimon::get_target_framerate(30), 90);
}

// Waits (generously) until the gfx thread has gone to wait on its queue `count` times in all.
bool gfx_waits_reach(std::uint64_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (palimon::detail::gfx_thread_waits() < count) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `step` on a thread of its own: a step that never returns fails the test instead of hanging the run. The
// process cannot go on with that thread stuck in a join, so it ends there.
void expect_returns(const std::function<void()>& step, const char* what) {
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread runner([&] {
        step();
        done.set_value();
    });
    if (returned.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return within 60 s";
        std::fflush(stdout);
        std::abort();
    }
    runner.join();
}

// The gfx thread sleeps on its queue with no time limit: it waits once when ready and once more after each action,
// never on a timer, and quit alone wakes it, whatever else is queued.
TEST_F(EventThreads, GfxThreadWaitsOnlyForQueuedWorkAndQuit) {
    struct Case {
        const char* name;
        bool config_update;
        int retraces;
    };
    const Case cases[] = {
        {"idle until quit", false, 0},
        {"one configuration update", true, 0},
        {"three retraces before the game starts", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualRetraceClock& ticks = *case_ticks_.emplace_back(std::make_unique<test::ManualRetraceClock>());
        palimon::set_retrace_clock(case_clocks_.emplace_back(std::make_unique<QuietAfterQuitClock>(ticks, log_)).get());
        const std::uint64_t before = palimon::detail::gfx_thread_waits();
        start();
        ASSERT_TRUE(gfx_waits_reach(before + 1));
        std::size_t actions = 0;
        if (c.config_update) {
            palimon::renderer::GraphicsConfig config;
            config.ds_option = 2;
            palimon::renderer::set_graphics_config(config);
            actions++;
        }
        for (int i = 0; i < c.retraces; i++) {
            ASSERT_TRUE(ticks.tick());
            // Before the game starts each retrace queues a placeholder frame and a screen update.
            actions += 2;
        }
        ASSERT_TRUE(log_.wait_for([&] { return log_.calls.size() == actions; }));
        ASSERT_TRUE(gfx_waits_reach(before + 1 + actions));
        palimon::quit();
        expect_returns(
            [] {
                palimon::signal_graphics_shutdown_ready();
                palimon::join_event_threads();
            },
            "the join after quit");
        started_ = false;
        // The wait that quit ended was the last: nothing woke the thread in between.
        EXPECT_EQ(palimon::detail::gfx_thread_waits() - before, 1 + actions);
        ASSERT_GE(log_.calls.size(), 2u);
        EXPECT_EQ(log_.calls[log_.calls.size() - 2], "shutdown");
        EXPECT_EQ(log_.calls.back(), "destroy");
        palimon::set_retrace_clock(&clock_);
        log_.calls.clear();
        log_.config_updates.clear();
        log_.dummy_framebuffers.clear();
        log_.screen_regs.clear();
        log_.destroyed = false;
        palimon::reset_lifecycle();
        palimon::reset_vi_state();
    }
}

TEST_F(EventThreads, ShutdownWaitsForTheMainLoopThenShutsTheRendererDown) {
    start();
    palimon::quit();
    palimon::signal_graphics_shutdown_ready();
    palimon::join_event_threads();
    started_ = false;
    EXPECT_EQ(log_.calls.back(), "destroy");
    EXPECT_EQ(log_.calls[log_.calls.size() - 2], "shutdown");
}

}  // namespace
