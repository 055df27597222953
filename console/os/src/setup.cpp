/*
 * Spreads the host's callback sets over the OS layer's parts and, in preinit, sets up the event,
 * timer, audio and thread clean-up services.
 */
#include "console/os/palimon.h"
#include "console/os/timers.h"

namespace palimon {

void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer, const audio_callbacks_t& audio,
                   const input::callbacks_t& input, const gfx_callbacks_t&, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads) {
    rsp::set_callbacks(rsp);
    renderer::set_callbacks(renderer);
    set_audio_callbacks(audio);
    input::set_callbacks(input);
    events::set_callbacks(events);
    error_handling::set_callbacks(error_handling);
    threads::set_callbacks(threads);
}

void preinit(std::uint8_t* rdram, renderer::WindowHandle window) {
    // The calling thread becomes the entry-point thread, which stop_if_exited unwinds with
    // thread_terminated after quit instead of parking it.
    set_entrypoint_thread();
    init_events(rdram, window);
    init_timers(rdram);
    init_audio();
    init_thread_cleanup();
}

}  // namespace palimon
