/*
 * Takes the Game Start Thread from bringing up the OS layer to running the game's entry, and
 * starts the game's other guest threads. Once a game is chosen, its stored ROM is loaded, guest
 * memory filled, mods loaded, the heap placed behind them and saving started, in that order.
 * wait_for_game_started returns false when the player may choose again, with the status back at
 * Waiting, and true when the thread should end. run_thread_function gives each guest thread a
 * context of its own.
 */
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "base/platform/log.h"
#include "console/os/error_handling.h"
#include "console/os/lifecycle.h"
#include "console/os/palimon.h"
#include "console/os/threads.h"
#include "console/runtime/abi_services.h"
#include "console/runtime/cartridge_dma.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/game_start.h"
#include "console/runtime/heap.h"
#include "console/runtime/mods.h"
#include "console/runtime/overlays.h"
#include "console/runtime/saves.h"
#include "runtime_internal.h"

namespace vantic {
namespace {

constexpr std::uint32_t kBootRomOffset = 0x1000;
constexpr std::uint32_t kBootSize = 0x100000;
constexpr std::uint32_t kPatchDataAddress = 0x80801000u;
constexpr std::uint32_t kModsAddress = 0x81000000u;

void write_boot_values(std::uint8_t* rdram) {
    vantic_store_word(rdram, 0x80000300u, 1);            // NTSC
    vantic_store_word(rdram, 0x80000308u, 0xB0000000u);  // cartridge base, written as a host 64-bit value
    vantic_store_word(rdram, 0x8000030Cu, 0);
    // Has to agree with the size osGetMemSize_vantic returns.
    vantic_store_word(rdram, 0x80000318u, 0x800000u);  // 8 MiB
}

// Turns the exception for "no game chosen" into an empty optional, so the caller can handle it as
// a quit.
std::optional<std::string> chosen_game() {
    try {
        return current_game_id();
    } catch (const std::bad_optional_access&) {
        return std::nullopt;
    }
}

// Builds one line per failure, such as "name: error (detail)", leaving out the brackets when there
// is no detail.
std::string mod_failure_text(const std::vector<mods::ModLoadFailure>& failures) {
    std::string text = "Error loading mods:\n\n";
    for (const mods::ModLoadFailure& failure : failures) {
        text += failure.mod_name + ": " + failure.error_text;
        if (!failure.detail.empty()) {
            text += " (" + failure.detail + ")";
        }
        text += "\n";
    }
    return text;
}

}  // namespace

// Needs the chosen game's image to be held already, since the boot copy reads from it. The context
// is zeroed again on every attempt, so a failed start leaves nothing behind in it.
void init(std::uint8_t* rdram, vantic_context* ctx, std::uint32_t entry_address) {
    overlays::init_overlays();
    load_overlays(kBootRomOffset, static_cast<std::int32_t>(entry_address), kBootSize);
    // Clipped to the image: a short image leaves zeros behind it.
    do_rom_read(rdram, entry_address, 0x10000000u + kBootRomOffset, kBootSize);
    overlays::read_patch_data(rdram, static_cast<std::int32_t>(kPatchDataAddress));
    prepare_context(ctx);
    write_boot_values(rdram);
}

bool wait_for_game_started(std::uint8_t* rdram, vantic_context* ctx) {
    palimon::wait_while_game_status(palimon::GameStatus::Waiting);
    // Neither Waiting nor Running: the program is quitting, so the thread ends without touching
    // guest memory.
    if (palimon::get_game_status() != palimon::GameStatus::Running) {
        return true;
    }
    // A quit right after the start clears the current game: treat it as quitting.
    const std::optional<std::string> game_id = chosen_game();
    const std::optional<GameEntry> game = game_id ? find_game(*game_id) : std::nullopt;
    if (!game) {
        return true;
    }
    if (!load_stored_rom(*game_id)) {
        // Booting whatever image is held would run the wrong code; let the player choose again.
        palimon::error_handling::message_box("Error opening stored ROM! Please restart this program.");
        // Back to Waiting before returning, so that the caller's loop blocks on the next attempt
        // instead of failing again at once.
        palimon::set_game_status(palimon::GameStatus::Waiting);
        return false;
    }
    const auto entry_address = static_cast<std::uint32_t>(game->entry_address);
    init(rdram, ctx, entry_address);
    // Runs before the mods are loaded and before init_heap, so the callback cannot use the heap
    // yet. It runs again if a mod failure leads to a second start.
    if (game->init_callback != nullptr) {
        game->init_callback(rdram, ctx);
    }

    // Stays 0 for a game without mod support, and the heap then begins right at kModsAddress.
    std::uint32_t mod_bytes = 0;
    if (!game->mod_game_id.empty()) {
        const std::vector<mods::ModLoadFailure> failures =
            mods::load_mods(*game, detail::current_game_mode(), rdram, kModsAddress, mod_bytes);
        if (!failures.empty()) {
            palimon::error_handling::message_box(mod_failure_text(failures).c_str());
            palimon::set_game_status(palimon::GameStatus::Waiting);
            return false;
        }
    }
    init_heap(rdram, kModsAddress + mod_bytes);
    // Must precede init_saving, which sizes the save buffer by this type.
    set_save_type(game->save_type);
    palimon::init_saving(rdram);
    try {
        // The game's main code runs on this thread. A return and a thread_terminated both end in
        // true, so the start loop is not entered again.
        game->entry(rdram, ctx);
    } catch (const palimon::thread_terminated&) {
    }
    return true;
}

int game_start_thread(std::uint8_t* rdram, palimon::renderer::WindowHandle window) {
    palimon::set_native_thread_name("Game Start Thread");
    try {
        palimon::preinit(rdram, window);
    } catch (const std::exception& e) {
        // The failure has been shown; end the program in order instead of tearing it down from here.
        platform::log::print(platform::log::Area::Untagged, "%s", e.what());
        palimon::quit();
        return 1;
    }
    vantic_context ctx{};
    while (!wait_for_game_started(rdram, &ctx)) {
    }
    return 0;
}

}  // namespace vantic

extern "C" void run_thread_function(std::uint8_t* rdram, std::uint64_t function_vram, std::uint64_t sp,
                                    std::uint64_t argument) {
    std::optional<std::string> game_id;
    try {
        game_id = vantic::current_game_id();
    } catch (const std::bad_optional_access&) {
        // Only quit clears the current game while its threads run: a thread first woken then ends instead of
        // taking the process down.
        throw palimon::thread_terminated();
    }
    const std::optional<vantic::GameEntry> game = vantic::find_game(*game_id);
    vantic_context ctx;
    vantic::prepare_context(&ctx);
    // Set after prepare_context, which would zero them, and before the start callback, which can
    // thus see or change both.
    ctx.r29 = sp;
    ctx.r4 = argument;
    if (game && game->thread_start_callback != nullptr) {
        game->thread_start_callback(rdram, &ctx);
    }
    // Only the low 32 bits count: 0x80001000 and 0xFFFFFFFF80001000 find the same function.
    get_function(static_cast<std::int32_t>(function_vram))(rdram, &ctx);
}

extern "C" void osGetMemSize_vantic(std::uint8_t*, vantic_context* ctx) { ctx->r2 = 0x800000; }
