#pragma once
// The runtime core's entry: installs the application's callbacks, reserves the RDRAM window, starts the Game Start
// Thread and runs the main loop until the program is told to quit.
#include "base/contracts/renderer_seam.h"
#include "console/os/audio.h"
#include "console/os/error_handling.h"
#include "console/os/events.h"
#include "console/os/gfx.h"
#include "console/os/input.h"
#include "console/os/message_queue.h"
#include "console/os/threads.h"
#include "console/runtime/rsp.h"
#include "console/runtime/version.h"

namespace vantic {

struct Configuration {
    int argc = 0;
    const char* const* argv = nullptr;
    Version project_version;
    // Empty: the runtime asks the create-window callback for one.
    palimon::renderer::WindowHandle window_handle;
    rsp::callbacks_t rsp_callbacks;
    palimon::renderer::callbacks_t renderer_callbacks;
    palimon::audio_callbacks_t audio_callbacks;
    palimon::input::callbacks_t input_callbacks;
    palimon::gfx_callbacks_t gfx_callbacks;
    palimon::events::callbacks_t events_callbacks;
    palimon::error_handling::callbacks_t error_handling_callbacks;
    palimon::threads::callbacks_t threads_callbacks;
    palimon::MessageQueueControl message_queue_control;
};

// Returns once every runtime thread has been joined and the RDRAM window released, with the program's exit status:
// 0 after a normal quit, 1 when the RDRAM window could not be reserved or the OS layer could not be brought up
// (both reported to the player first).
int start(const Configuration& config);

Version get_project_version();

}  // namespace vantic
