/*
 * Builds the record of callbacks through which the runtime reaches the application. Nothing is
 * started or created here; the runtime calls these functions later, so the window and the render
 * context come into being then.
 */
#include "app/startup/runtime_configuration.h"

#include "app/renderer/prismo_context.h"
#include "app/startup/game_callbacks.h"
#include "game/audio/audio_output.h"
#include "game/input/input.h"
#include "ui/core/ui_state.h"
#include "ui/menus/graphics_tab.h"

namespace qvc {

namespace {

// Packs two values into one integer, the device in the low 32 bits and the pack in the high ones:
// device 1 with pack 2 gives 0x200000001. The pack is widened before the shift, since shifting a
// 32-bit value by 32 is undefined.
std::uint64_t connected_device_info(int port) {
    const auto [device, pack] = vantic::get_connected_device_info(port);
    return std::uint64_t(device) | (std::uint64_t(pack) << 32);
}

}  // namespace

vantic::Configuration runtime_configuration(int argc, const char* const* argv, const vantic::Version& version) {
    vantic::Configuration config;
    config.argc = argc;
    config.argv = argv;
    config.project_version = version;
    config.rsp_callbacks.get_rsp_microcode = get_rsp_microcode;
    // The braced lists fill the fields by position, so their order must follow the declaration of
    // the callback structs.
    config.audio_callbacks = {queue_samples, get_frames_remaining, set_frequency};
    config.input_callbacks = {vantic::poll_inputs, vantic::get_n64_input, vantic::set_rumble, connected_device_info};
    config.renderer_callbacks.create_render_context = qvc::renderer::create_render_context;
    config.gfx_callbacks = {create_gfx, create_window, update_gfx};
    config.events_callbacks.vi_callback = vantic::update_rumble;
    config.events_callbacks.gfx_init_callback = vanticui::update_supported_options;
    config.error_handling_callbacks.message_box = vanticui::message_box;
    config.threads_callbacks.get_game_thread_name = get_game_thread_name;
    // Retried when a queue is full: timer, SP, SI and DP messages; dropped: AI, VI and PI.
    config.message_queue_control = palimon::MessageQueueControl{true, true, true, false, false, false, true};
    return config;
}

}  // namespace qvc
