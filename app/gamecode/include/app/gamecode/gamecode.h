#pragma once
// The game module: preparing it from the stored cartridge image (translators, compiler, linker), loading it with
// the host-function table, and the build state that the launcher polls.
#include <cstdint>
#include <functional>
#include <string>

#include "vantic_abi.h"

namespace qvc::gamecode {

using ProgressCallback = std::function<void(float progress, const std::string& text)>;

// Runs the preparation pipeline on the calling thread. On false `error` holds the text for the player.
bool generate(const ProgressCallback& progress, std::string& error);

// Loads and initialises the module once per process; on false `error` holds the text for the player.
bool load(std::string& error);
bool is_loaded();
// Always false: the game code is always a separate module.
bool is_static();
// True when the cache holds a module whose stamp matches the stored image.
bool module_is_current();

// The stamp the current stored image asks for; empty when no supported image is stored.
std::string expected_stamp(std::string* sha1 = nullptr);

enum class State : std::int32_t { NoRom = 0, RomOk = 1, Building = 2, Ready = 3, Failed = 4 };

void refresh_state();
// Starts a preparation on a thread of its own in state RomOk or Failed; returns at once.
void start_async_build();
State state();
float progress();
std::string message();
std::uint32_t change_counter();

}  // namespace qvc::gamecode

extern "C" {
// The boot entry named by the supported game's registry entry: runs the module's boot entry in its place.
void qvc_gamecode_entrypoint(std::uint8_t* rdram, vantic_context* ctx);
// The translated audio microcode of the module, run with the runtime's signal-processor data memory.
std::uint32_t qvc_gamecode_n_aspMain(std::uint8_t* rdram, std::uint32_t ucode_address);
}
