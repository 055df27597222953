/*
 * Brings the runtime up, keeps the calling thread in the graphics update loop until exit, then
 * shuts down in a fixed order. Callbacks and hooks are installed before RDRAM is reserved and the
 * game start thread is launched, so that thread finds them in place. On exit the helper threads
 * are joined first, and RDRAM is released only once the game threads have parked.
 */
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/platform/log.h"
#include "console/os/lifecycle.h"
#include "console/os/palimon.h"
#include "console/os/rdram.h"
#include "console/os/timers.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/game_start.h"
#include "console/runtime/heap.h"
#include "console/runtime/mods.h"
#include "console/runtime/runtime.h"
#include "console/runtime/runtime_cli.h"
#include "console/runtime/saves.h"
#include "runtime_internal.h"

namespace vantic {
namespace {

// Keeps its default value until start stores the configured version, so get_project_version is
// meaningful only after that.
Version project_version;

}  // namespace

Version get_project_version() { return project_version; }

int start(const Configuration& config) {
    project_version = config.project_version;
    check_all_stored_roms();

    rsp::set_callbacks(config.rsp_callbacks);
    palimon::set_callbacks({&rsp::constants_init, &rsp::run_task}, config.renderer_callbacks, config.audio_callbacks,
                           config.input_callbacks, config.gfx_callbacks, config.events_callbacks,
                           config.error_handling_callbacks, config.threads_callbacks);
    palimon::set_quit_hook(&detail::clear_current_game_on_quit);
    palimon::threads::set_thread_function_runner(&run_thread_function);

    const palimon::gfx_callbacks_t& gfx = config.gfx_callbacks;
    palimon::gfx_callbacks_t::gfx_data_t gfx_data = gfx.create_gfx != nullptr ? gfx.create_gfx() : nullptr;
    palimon::renderer::WindowHandle window = config.window_handle;
    // A window is created only if the configuration did not bring one and a create_window callback
    // exists; otherwise the handle is used as it came. gfx_data may be null here when create_gfx
    // is unset.
    if (window.window == nullptr && window.thread_id == 0xFFFFFFFFu && gfx.create_window != nullptr) {
        window = gfx.create_window(gfx_data);
    }

    palimon::set_message_queue_control(config.message_queue_control);
    mods::initialize_mods();
    mods::scan_mods();

    // Failure has to be handled before the game start thread exists, since returning past a
    // joinable std::thread would terminate the process.
    std::uint8_t* rdram = palimon::reserve_rdram();
    if (rdram == nullptr) {
        palimon::error_handling::message_box("Failed to allocate memory!");
        return 1;
    }
    register_heap_exports();
    mods::register_config_exports();
    mods::register_hook_exports();

    // Written by the thread through a reference and read only after join, which orders the two
    // accesses without an atomic. The variable must therefore outlive the thread.
    int game_start_status = 0;
    std::thread game_start(
        [&game_start_status, rdram, window] { game_start_status = game_start_thread(rdram, window); });

    CliServices cli;
    cli.start_game = &start_game;
    parse_cli(config.argc, config.argv, cli);

    // gfx is a reference into config, so the caller's configuration must stay alive for as long as
    // this loop runs.
    while (!palimon::is_exited()) {
        palimon::sleep_milliseconds(1);
        if (gfx.update_gfx != nullptr) {
            gfx.update_gfx(gfx_data);
        }
    }

    // Signalled before the joins, once the loop has made its last update_gfx call.
    palimon::signal_graphics_shutdown_ready();
    game_start.join();
    palimon::join_event_threads();
    palimon::join_saving_thread();
    palimon::join_timer_thread();
    // Game threads are never joined: each parks at its next call into the OS layer. One still running game code
    // after the limit keeps the window mapped until the process ends rather than fault in freed memory.
    const bool parked = palimon::wait_for_game_threads_parked(palimon::game_thread_park_limit());
    // After the park, so that game threads destroyed just before quit have queued themselves to be joined.
    palimon::join_thread_cleaner_thread();
    if (!parked) {
        platform::log::print(platform::log::Area::Untagged, "Game threads still running at exit; rdram kept");
        return game_start_status;
    }
    // Reached only when the game threads have parked. A failed release is merely printed, and the
    // status of the game start thread is still what start returns.
    if (!palimon::release_rdram(rdram)) {
        std::printf("Failed to free rdram\n");
    }
    return game_start_status;
}

}  // namespace vantic
