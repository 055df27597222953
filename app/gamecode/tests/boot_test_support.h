#pragma once
// What the boot tests share: the test cartridge prepared and loaded as the program does it, the configuration
// start-up hands the runtime, and a boot with a renderer of the test's own that runs for as long as the test needs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/gamecode/gamecode.h"
#include "app/startup/game_callbacks.h"
#include "app/startup/runtime_configuration.h"
#include "base/contracts/console_records.h"
#include "console/os/lifecycle.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/runtime.h"
#include "game/cartridge/supported_game.h"
#include "game/settings/settings_files.h"
#include "game/shell/data_folder.h"
#include "qvc/version.h"
#include "vantic_abi.h"

namespace qvc::gamecode::testing {

// The first `count` words of a graphics task's list, read from RDRAM as the game wrote them.
inline std::vector<std::uint32_t> list_words(const std::uint8_t* rdram, const OSTask* task, std::uint32_t count) {
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t i = 0; i < count; i++) words[i] = vantic_load_word(rdram, task->data_ptr + 4 * i);
    return words;
}

// Registers the supported games, selects the test cartridge and prepares its module afresh every time, so it
// always holds the current glue and translator output, then loads it. Call under ASSERT_NO_FATAL_FAILURE.
inline void prepare_test_cartridge() {
    const std::filesystem::path data = qvc::get_app_folder_path();
    ASSERT_FALSE(data.empty());
    std::filesystem::create_directories(data);
    vantic::register_config_path(data);
    for (vantic::GameEntry game : qvc::supported_games()) {
        game.entry = qvc_gamecode_entrypoint;
        vantic::register_game(game);
    }
    ASSERT_EQ(vantic::select_rom(QVC_TEST_CARTRIDGE_IMAGE, qvc::game_id), 0);
    std::string error;
    ASSERT_TRUE(qvc::gamecode::generate({}, error)) << error;
    ASSERT_TRUE(qvc::gamecode::module_is_current());
    ASSERT_TRUE(qvc::gamecode::load(error)) << error;
    qvc::load_config(data);
}

// What start-up hands the runtime when `program` (a literal) is run for the game. The configuration keeps the
// arguments, so they outlive the call. Call under ASSERT_NO_FATAL_FAILURE.
inline void boot_configuration(const char* program, vantic::Configuration& config) {
    static const char* argv[] = {nullptr, "--game", "qvc"};
    argv[0] = program;
    vantic::Version version;
    ASSERT_TRUE(vantic::Version::from_string(QVC_PROGRAM_VERSION, version));
    config = qvc::runtime_configuration(3, argv, version);
}

namespace quiet_boot {
inline void queue_samples(std::int16_t*, std::size_t) {}
inline std::size_t frames_remaining() { return 0; }
inline void set_frequency(std::uint32_t) {}
inline void message_box(const char* text) { ADD_FAILURE() << "message box: " << text; }
}  // namespace quiet_boot

// Boots the prepared test cartridge as `program` (a literal) with `create_context` as its renderer, the program's
// own video updates, no sound and a message box that fails the test. A second thread quits the runtime once
// `enough()` holds (asked every 2 ms), unless the game has ended first. `status` is what the runtime's start
// returned. Call under ASSERT_NO_FATAL_FAILURE.
inline void boot_until(const char* program,
                       decltype(palimon::renderer::callbacks_t::create_render_context) create_context,
                       const std::function<bool()>& enough, int& status) {
    ASSERT_NO_FATAL_FAILURE(prepare_test_cartridge());
    vantic::Configuration config;
    ASSERT_NO_FATAL_FAILURE(boot_configuration(program, config));
    config.renderer_callbacks.create_render_context = create_context;
    config.audio_callbacks = {quiet_boot::queue_samples, quiet_boot::frames_remaining, quiet_boot::set_frequency};
    config.gfx_callbacks.update_gfx = qvc::update_gfx;
    config.error_handling_callbacks.message_box = quiet_boot::message_box;

    std::thread driver([&enough] {
        while (!enough()) {
            if (palimon::is_exited()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        palimon::quit();
    });
    status = vantic::start(config);
    driver.join();
}

}  // namespace qvc::gamecode::testing
