#pragma once
// What the boot tests share: the test cartridge prepared and loaded as the program does it and the configuration
// start-up hands the runtime.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qvc/data_folder.h"
#include "qvc/game_callbacks.h"
#include "qvc/gamecode.h"
#include "qvc/runtime_configuration.h"
#include "qvc/supported_game.h"
#include "qvc/version.h"
#include "settings/settings_files.h"
#include "vantic/game_registry.h"
#include "vantic/runtime.h"

namespace qvc::gamecode::testing {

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

}  // namespace qvc::gamecode::testing
