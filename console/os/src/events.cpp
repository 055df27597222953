/*
 * Runs the event threads that stand between the game and the renderer. Graphics tasks, screen
 * updates, configuration changes and placeholder workloads travel as actions through one queue to
 * the gfx thread, which alone drives the renderer context; other tasks go through a second queue
 * to the task thread. init_events starts both and waits for their ready signals before it starts
 * the VI thread. Ending needs the exit flag set, the gfx thread woken and the shut-down signal
 * given before join_event_threads can return.
 */
#include "console/os/events.h"

#include <blockingconcurrentqueue.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <variant>

#include "base/platform/log.h"
#include "console/os/error_handling.h"
#include "console/os/extensions.h"
#include "console/os/input.h"
#include "console/os/lifecycle.h"
#include "console/os/rsp.h"
#include "console/os/threads.h"
#include "console/os/vi.h"
#include "event_threads.h"
#include "events_context.h"
#include "sleeping_queue.h"
#include "vantic_abi.h"

namespace palimon {
namespace {

// Holds a copy of the task, so the game may reuse its record in RDRAM while the action is still
// queued.
struct SpTaskAction {
    OSTask task;
};
struct ScreenUpdateAction {
    ViRegisters regs;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    std::uint32_t framebuffer;
};
// Queued by quit so that the gfx thread, asleep on its queue, sees the exit.
struct ExitAction {};
using Action = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction, ExitAction>;

struct EventsContext {
    std::thread vi_thread;
    std::thread gfx_thread;
    std::thread task_thread;
    std::mutex mutex;
    std::uint8_t* rdram = nullptr;
    SleepingQueue<Action> actions{192};
    // Holds pointers, not copies; a null pointer is the request to stop the task thread.
    SleepingQueue<const OSTask*> tasks{192};
};

EventsContext& events_ctx() {
    static EventsContext context;
    return context;
}

std::atomic<unsigned> display_refresh_rate{60};
std::atomic<float> resolution_scale{1.0f};
// 0 means success. The gfx thread writes it before signalling ready and init_events reads it after
// that signal, so the result is settled when it is looked at.
std::atomic<std::int32_t> renderer_setup_result{0};
std::atomic<renderer::GraphicsApi> renderer_chosen_api{renderer::GraphicsApi::Auto};

std::mutex graphic_config_mutex;
renderer::GraphicsConfig graphic_config;

std::atomic<renderer::callbacks_t*> renderer_callbacks_ptr{nullptr};
renderer::callbacks_t renderer_callbacks_storage;
std::atomic<void (*)()> vi_callback{nullptr};
std::atomic<void (*)()> gfx_init_callback{nullptr};
std::atomic<std::uint64_t> gfx_waits{0};

void queue_action(Action action) { events_ctx().actions.enqueue(std::move(action)); }

// Creates, uses and shuts down the renderer context on this one thread. The semaphore lives on
// init_events' stack, so each path signals it exactly once and leaves it alone afterwards; a path
// that returned without signalling would block start-up forever. Both failure paths store a
// non-zero result first.
void gfx_thread_func(std::uint8_t* rdram, moodycamel::LightweightSemaphore* ready, renderer::WindowHandle window) {
    set_native_thread_name("Gfx Thread");
    set_native_thread_priority(ThreadPriority::Low);
    // The configuration the context currently works with, kept so that a later update can be
    // compared against it.
    renderer::GraphicsConfig applied = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, applied.developer_mode);
    if (context == nullptr) {
        // Reported already; a result with no message of its own fails start-up in order.
        renderer_setup_result.exchange(-1);
        ready->signal();
        return;
    }
    renderer_chosen_api.exchange(context->get_chosen_api());
    if (!context->valid()) {
        renderer_setup_result.exchange(context->get_setup_result());
        ready->signal();
        context.reset();
        return;
    }
    if (auto callback = gfx_init_callback.load()) {
        callback();
    }
    rsp::init();
    ready->signal();

    Action action;
    // The flag is looked at only between actions, so setting it is not enough while the thread
    // sleeps: an ExitAction has to follow. Actions still queued at that point are not carried out.
    while (!is_exited()) {
        // Counted before the wait, so that a wait ending without an action would show as an extra pass.
        gfx_waits.fetch_add(1, std::memory_order_relaxed);
        events_ctx().actions.wait_dequeue(action);
        if (auto* sp = std::get_if<SpTaskAction>(&action)) {
            // The game learns the SP task is done before the list is drawn, and the DP after.
            sp_complete();
            measure_input_latency();
            extensions::on_displaylist_submitted(sp->task.data_ptr);
            // The return of send_dl counts as both parsed and completed, so the messages for
            // stages 1 and 2 are posted back to back.
            context->send_dl(&sp->task);
            dp_complete();
            extensions::on_displaylist_parsed(sp->task.data_ptr);
            extensions::on_displaylist_completed(sp->task.data_ptr);
        } else if (auto* screen = std::get_if<ScreenUpdateAction>(&action)) {
            // Published before the update, because the renderer reads the registers through
            // get_vi_regs rather than as an argument.
            renderer::set_vi_regs(screen->regs);
            context->update_screen();
            // Cached in atomics so that other threads can ask for them without touching the
            // context.
            display_refresh_rate.exchange(context->get_display_framerate());
            resolution_scale.exchange(context->get_resolution_scale());
        } else if (std::holds_alternative<UpdateConfigAction>(action)) {
            renderer::GraphicsConfig fresh = renderer::get_graphics_config();
            // The applied copy advances only when the context reports a change taken; otherwise
            // the next update is still compared with the older configuration.
            if (context->update_config(applied, fresh)) {
                applied = fresh;
            }
        } else if (auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
            context->send_dummy_workload(dummy->framebuffer);
        }
    }
    // The context must outlive the main loop, so shut-down waits for the main thread's signal;
    // without it this thread never ends.
    wait_graphics_shutdown_ready();
    context->shutdown();
}

// Runs non-graphics tasks one at a time and posts the SP message after each. It does not watch the
// exit flag; only a null task ends it. A task that cannot be run ends the whole program with
// status 1.
void task_thread_func(std::uint8_t* rdram, moodycamel::LightweightSemaphore* ready) {
    set_native_thread_name("SP Task Thread");
    set_native_thread_priority(ThreadPriority::Low);
    ready->signal();
    while (true) {
        const OSTask* task = nullptr;
        events_ctx().tasks.wait_dequeue(task);
        if (task == nullptr) {
            return;
        }
        if (!rsp::run_task(rdram, task)) {
            platform::log::print(platform::log::Area::Untagged, "Failed to execute task type: %u", task->type);
            error_handling::quick_exit(__FILE__, 293, "task_thread_func", 1);
        }
        sp_complete();
    }
}

}  // namespace

namespace detail {

std::mutex& events_mutex() { return events_ctx().mutex; }

void queue_screen_update(const ViRegisters& regs) { queue_action(ScreenUpdateAction{regs}); }
void queue_dummy_workload(std::uint32_t framebuffer) { queue_action(DummyWorkloadAction{framebuffer}); }
void queue_graphics_task(const OSTask& task) { queue_action(SpTaskAction{task}); }
void queue_task(const OSTask* task) { events_ctx().tasks.enqueue(task); }
void wake_gfx_thread_for_exit() { queue_action(ExitAction{}); }
std::uint64_t gfx_thread_waits() { return gfx_waits.load(); }
void run_vi_callback() {
    if (auto callback = vi_callback.load()) {
        callback();
    }
}

}  // namespace detail

// Codes outside 1 to 4, such as the -1 stored when no context was created, give an empty string,
// which tells init_events to show no message box of its own.
std::string renderer_setup_failure_message(std::int32_t setup_result, const std::string& api_name) {
    static const std::string suffix = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (setup_result) {
        case 1:
            return "Failed to load dynamic libraries. Make sure the DLLs are next to the vantic executable.";
        case 2:
            return api_name + " is not supported on this platform. Please select a different graphics API.";
        case 3:
            return "Unable to initialize " + api_name + "." + suffix;
        case 4:
            return "Unable to find compatible graphics device." + suffix;
        default:
            return {};
    }
}

// Returns only once the renderer works, and throws otherwise. After a throw the task thread is
// still waiting and both thread objects are joinable, so join_event_threads is still needed.
void init_events(std::uint8_t* rdram, renderer::WindowHandle window) {
    moodycamel::LightweightSemaphore gfx_ready(0, 10000);
    moodycamel::LightweightSemaphore task_ready(0, 10000);
    EventsContext& ctx = events_ctx();
    ctx.rdram = rdram;
    renderer_setup_result.store(0);
    ctx.gfx_thread = std::thread(gfx_thread_func, rdram, &gfx_ready, window);
    ctx.task_thread = std::thread(task_thread_func, rdram, &task_ready);
    gfx_ready.wait();
    task_ready.wait();

    if (std::int32_t result = renderer_setup_result.load(); result != 0) {
        std::string message =
            renderer_setup_failure_message(result, renderer::get_graphics_api_name(renderer_chosen_api.load()));
        if (!message.empty()) {
            message = "An error has been encountered on startup: " + message;
            error_handling::message_box(message.c_str());
        }
        throw std::runtime_error("Failed to initialize the renderer");
    }
    // Started last, so no retrace work is queued for a renderer that failed to start.
    ctx.vi_thread = std::thread(detail::vi_thread_func);
}

// Threads that were never started are skipped, so this also works after a failed start. The gfx
// thread's join blocks until it has seen the exit flag and received the shut-down signal.
void join_event_threads() {
    EventsContext& ctx = events_ctx();
    if (ctx.gfx_thread.joinable()) {
        ctx.gfx_thread.join();
    }
    if (ctx.vi_thread.joinable()) {
        ctx.vi_thread.join();
    }
    if (ctx.task_thread.joinable()) {
        ctx.tasks.enqueue(nullptr);
        ctx.task_thread.join();
    }
    // Leave nothing queued for a later run in the same process.
    Action stale_action;
    // A leftover ExitAction or task pointer would otherwise reach the next run's threads, the
    // pointer referring to the earlier run's RDRAM.
    while (ctx.actions.try_dequeue(stale_action)) {
    }
    const OSTask* stale_task;
    while (ctx.tasks.try_dequeue(stale_task)) {
    }
}

void trigger_config_action() { queue_action(UpdateConfigAction{}); }

unsigned get_display_refresh_rate() { return display_refresh_rate.load(); }
float get_resolution_scale() { return resolution_scale.load(); }

// With an original rate of 20 and a manual value of 90, Manual gives 90 and Display gives the rate
// seen at the last screen update, 60 until there has been one.
int get_target_framerate(int original) {
    renderer::GraphicsConfig config = renderer::get_graphics_config();
    switch (config.rr_option) {
        case renderer::RefreshRate::Display:
            return static_cast<int>(get_display_refresh_rate());
        case renderer::RefreshRate::Manual:
            return config.rr_manual_value;
        default:
            return original;
    }
}

// The whole record must fit in the window, not just its first byte. For a non-graphics task only
// the address is queued, so the game must leave the record unchanged until the SP message arrives.
void submit_rsp_task(std::uint8_t* rdram, std::uint32_t task_address) {
    if (!vantic_in_window(task_address, sizeof(OSTask))) {
        platform::log::print(platform::log::Area::Warn, "SP task outside RDRAM ignored, address 0x%08X", task_address);
        return;
    }
    const auto* task = reinterpret_cast<const OSTask*>(rdram + (task_address - VANTIC_RDRAM_VRAM_BASE));
    if (task->type == kTaskTypeGraphics) {
        detail::queue_graphics_task(*task);
    } else {
        detail::queue_task(task);
    }
}

namespace events {
// Either callback may be null and is then skipped. The gfx one runs once, during start-up, so it
// has to be installed before init_events.
void set_callbacks(const callbacks_t& callbacks) {
    vi_callback.store(callbacks.vi_callback);
    gfx_init_callback.store(callbacks.gfx_init_callback);
}
}  // namespace events

namespace renderer {

// The storage is filled before its address is published, so a reader that finds a non-null pointer
// on first installation sees the complete set.
void set_callbacks(const callbacks_t& callbacks) {
    renderer_callbacks_storage = callbacks;
    renderer_callbacks_ptr.store(&renderer_callbacks_storage);
}

std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, WindowHandle window, bool developer_mode) {
    renderer::callbacks_t* callbacks = renderer_callbacks_ptr.load();
    if (callbacks == nullptr || callbacks->create_render_context == nullptr) {
        error_handling::message_box("[Error] The mandatory render callback `create_render_context` was not registered");
        return nullptr;
    }
    return callbacks->create_render_context(rdram, window, developer_mode);
}

// The application's own naming takes precedence; the built-in names serve only when it registered
// none.
std::string get_graphics_api_name(GraphicsApi api) {
    renderer::callbacks_t* callbacks = renderer_callbacks_ptr.load();
    if (callbacks != nullptr && callbacks->get_graphics_api_name != nullptr) {
        return callbacks->get_graphics_api_name(api);
    }
    switch (api) {
        case GraphicsApi::Auto:
            return "Auto";
        case GraphicsApi::D3D12:
            return "D3D12";
        case GraphicsApi::Vulkan:
            return "Vulkan";
        case GraphicsApi::Metal:
            return "Metal";
    }
    return "[Unknown graphics API]";
}

// Stores first and queues afterwards, so the gfx thread finds the new values when it handles the
// action. The action carries no values: after two quick changes, both actions read the latest
// configuration.
void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(graphic_config_mutex);
    graphic_config = config;
    trigger_config_action();
}

GraphicsConfig get_graphics_config() {
    std::lock_guard lock(graphic_config_mutex);
    return graphic_config;
}

}  // namespace renderer
}  // namespace palimon
