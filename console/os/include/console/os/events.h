#pragma once
// The event threads: the "Gfx Thread" that alone drives the renderer context, the "SP Task Thread" and the
// "VI Thread" that produces the console's retraces.
#include <cstdint>
#include <memory>
#include <string>

#include "base/contracts/renderer_seam.h"
#include "console/os/renderer.h"

namespace palimon::renderer {

struct callbacks_t {
    // Creates the renderer context (owned by the caller); may be left empty.
    std::unique_ptr<RendererContext> (*create_render_context)(std::uint8_t* rdram, WindowHandle window,
                                                              bool developer_mode) = nullptr;
    std::string (*get_graphics_api_name)(GraphicsApi api) = nullptr;
};

void set_callbacks(const callbacks_t& callbacks);
// Calls the registered factory; without one, null after a message (the runtime then fails start-up).
std::unique_ptr<RendererContext> create_render_context(std::uint8_t* rdram, WindowHandle window, bool developer_mode);
std::string get_graphics_api_name(GraphicsApi api);

}  // namespace palimon::renderer

namespace palimon::events {

struct callbacks_t {
    void (*vi_callback)() = nullptr;
    void (*gfx_init_callback)() = nullptr;
};

void set_callbacks(const callbacks_t& callbacks);

}  // namespace palimon::events

namespace palimon {

// How the VI thread waits for its next retrace. The default follows the steady clock at 60 Hz; tests drive
// retraces by hand.
struct RetraceClock {
    virtual ~RetraceClock() = default;
    // Blocks until the next retrace is due and returns the new retrace count since the start instant.
    virtual std::uint64_t wait_for_next_retrace(std::uint64_t total_vis) = 0;
};
// nullptr restores the steady clock. Takes effect at the next init_events.
void set_retrace_clock(RetraceClock* clock);
// The steady clock's wait: sleeps until retrace `total_vis` is due (not at all when that lies in the past or 2 s or
// more ahead) and returns the count of retraces since the start instant, plus one. Retraces missed while the caller
// was late are skipped, not replayed.
std::uint64_t wait_for_steady_retrace(std::uint64_t total_vis);

// Starts the gfx and SP task threads and, when the renderer came up, the VI thread. Throws std::runtime_error
// "Failed to initialize the renderer" after reporting a failed renderer set-up.
void init_events(std::uint8_t* rdram, renderer::WindowHandle window);
// Joins the gfx thread, the VI thread and then the SP task thread; each must already be ending (quit()).
void join_event_threads();
void trigger_config_action();

unsigned get_display_refresh_rate();
float get_resolution_scale();
// The rate the game should aim for under the current configuration.
int get_target_framerate(int original);
// Retraces since the start instant.
std::uint64_t get_total_vis();

// The message for a failed renderer set-up result, empty when there is none to show.
std::string renderer_setup_failure_message(std::int32_t setup_result, const std::string& api_name);

}  // namespace palimon

// Yields the calling thread until the next retrace has been counted.
extern "C" void wait_one_frame();
