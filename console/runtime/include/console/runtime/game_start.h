#pragma once
// The "Game Start Thread": brings the OS layer up, waits until a game is chosen and boots it.
#include <cstdint>
#include <string>

#include "base/contracts/renderer_seam.h"
#include "vantic_abi.h"

namespace vantic {

// Chooses the game and its mode and releases the waiting Game Start Thread.
void start_game(const std::string& game_id, const std::string& game_mode_id);
// Both throw std::bad_optional_access when no game is current.
std::string current_game_id();
std::string current_mod_game_id();

// The Game Start Thread's body. Returns 0, or the exit status the program should end with when the OS layer
// could not be brought up (the failure has been reported and quit() requested).
int game_start_thread(std::uint8_t* rdram, palimon::renderer::WindowHandle window);
// One boot attempt: true when the thread is done, false when it must wait for the next start.
bool wait_for_game_started(std::uint8_t* rdram, vantic_context* ctx);
// Boot steps without the wait: the boot section, boot code, patch data, register mode and boot-time values.
void init(std::uint8_t* rdram, vantic_context* ctx, std::uint32_t entry_address);

// Forgets the current game; for processes that run the runtime more than once.
void reset_game_start();

}  // namespace vantic

extern "C" void run_thread_function(std::uint8_t* rdram, std::uint64_t function_vram, std::uint64_t sp,
                                    std::uint64_t argument);
extern "C" void osGetMemSize_vantic(std::uint8_t* rdram, vantic_context* ctx);
