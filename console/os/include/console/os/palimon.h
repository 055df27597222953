#pragma once
// Bringing the OS layer up: installing the application's callback sets, then starting its host threads on the
// entry-point thread.
#include <cstdint>

#include "base/contracts/renderer_seam.h"
#include "console/os/audio.h"
#include "console/os/error_handling.h"
#include "console/os/events.h"
#include "console/os/gfx.h"
#include "console/os/input.h"
#include "console/os/rsp.h"
#include "console/os/threads.h"

namespace palimon {

// Installs, in this order, the signal-processor, renderer, audio, input, event, error and thread callbacks. The
// gfx set is accepted and not kept: the runtime core drives the window callbacks itself.
void set_callbacks(const rsp::callbacks_t& rsp, const renderer::callbacks_t& renderer, const audio_callbacks_t& audio,
                   const input::callbacks_t& input, const gfx_callbacks_t& gfx, const events::callbacks_t& events,
                   const error_handling::callbacks_t& error_handling, const threads::callbacks_t& threads);

// On the entry-point thread: marks it, then starts the event threads, the timer thread, audio and the thread
// cleaner, in this order.
void preinit(std::uint8_t* rdram, renderer::WindowHandle window);

}  // namespace palimon
