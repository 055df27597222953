#pragma once
// The small callback sets the application hands the runtime: the game window, the signal-processor microcode of
// the game module, and the display names of the game's threads.
#include <cstdint>
#include <string>

#include "base/contracts/renderer_seam.h"
#include "console/os/os_types.h"
#include "console/runtime/rsp.h"

struct SDL_Window;

namespace qvc {

// Window-system set.
void* create_gfx();
palimon::renderer::WindowHandle create_window(void* gfx_data);
void update_gfx(void* gfx_data);
// The game window, or null before create_window.
SDL_Window* game_window();

// The audio microcode of the game module for an audio task; null (after a line on standard error) otherwise.
vantic::rsp::ucode_func_t get_rsp_microcode(const OSTask* task);

std::string get_game_thread_name(const OSThread* thread);

std::int64_t get_entrypoint_address();

}  // namespace qvc
