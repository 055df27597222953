// The mod functions while no mod system is built in: nothing is found, loading takes no memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "console/runtime/game_registry.h"
#include "console/runtime/mods.h"

namespace {

TEST(ModFacade, NoModsAndTheirFolders) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("qvc-mods-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    vantic::register_config_path(folder);

    // The path is derived from the registered config path, so that registration has to come first.
    EXPECT_EQ(vantic::mods::get_mods_directory(), folder / "mods");
    EXPECT_FALSE(fs::exists(folder / "mods")) << "asking for the folder does not create it";
    vantic::mods::initialize_mods();
    vantic::mods::scan_mods();
    // Both folders exist only after the initialize and scan calls; the check above showed that the
    // mods folder was not there before.
    EXPECT_TRUE(fs::is_directory(folder / "mods"));
    EXPECT_TRUE(fs::is_directory(folder / "mod_config"));

    vantic::GameEntry game;
    game.mod_game_id = "qvc";
    // Starts at a value other than 0, so the check after load_mods proves that the call wrote the
    // amount of memory used.
    std::uint32_t used = 123;
    // An empty result means no load errors, and with no mods loaded nothing is taken from guest
    // memory at 0x81000000.
    EXPECT_TRUE(vantic::mods::load_mods(game, "", nullptr, 0x81000000u, used).empty());
    EXPECT_EQ(used, 0u);
    EXPECT_TRUE(vantic::mods::get_all_mod_details("qvc").empty());
    EXPECT_FALSE(vantic::mods::get_details_for_mod("any").has_value());
    EXPECT_FALSE(vantic::mods::is_mod_enabled("any"));
    vantic::mods::set_latest_game_mode_id("mode");
    // The game mode id is plain stored state and works without any mod system.
    EXPECT_EQ(vantic::mods::get_latest_game_mode_id(), "mode");
    fs::remove_all(folder);
}

TEST(ModFacade, DeprecationMessages) {
    using vantic::mods::DeprecationStatus;
    // The statuses are given as numbers so that 4, which follows the statuses with a message of
    // their own, can be passed too; it gets the same text as 0.
    const std::pair<int, const char*> cases[] = {
        {0, "Reason is unknown"},
        {1, "This mod has already been integrated into the game"},
        {2, "This version of the mod is known to cause issues. Please update it"},
        {3, "This mod is known to cause issues. Please uninstall it"},
        {4, "Reason is unknown"},
    };
    for (auto [status, text] : cases) {
        EXPECT_EQ(vantic::mods::deprecation_status_to_message(static_cast<DeprecationStatus>(status)), text);
    }
}

// Without a mod system every query answers as for an unknown mod.
TEST(RuntimeModQueries, WithoutAModSystemEveryModIsUnknown) {
    using namespace vantic::mods;
    // An empty backend replaces whatever was set earlier in the process, so the queries below see
    // no mod system.
    set_mods_backend({});
    // Registering without a backend must be accepted quietly. The same id "m" is used in the
    // queries below to show that it is still unknown.
    register_embedded_mod("m", {});
    register_deprecated_mod("m", DeprecationStatus::CausesIssues, vantic::Version{1, 0, 0, {}});
    EXPECT_EQ(get_mod_id(0), "");
    EXPECT_EQ(get_mod_display_name(0), "");
    EXPECT_EQ(get_mod_path(0), std::filesystem::path());
    EXPECT_EQ(get_mod_filename("m"), std::filesystem::path());
    // Versions are compared as text, against a default-constructed one that stands for "no
    // version".
    EXPECT_EQ(get_mod_version(0).to_string(), vantic::Version().to_string());
    EXPECT_EQ(get_mod_deprecation_version("m").to_string(), vantic::Version().to_string());
    // Although "m" was registered above as CausesIssues, the answer is that of an unknown mod.
    EXPECT_EQ(get_mod_deprecation_status("m"), DeprecationStatus::NotDeprecated);
    EXPECT_FALSE(is_mod_deprecated("m", vantic::Version{0, 1, 0, {}}));
    EXPECT_EQ(get_mod_order_index("m"), no_mod_position);
    // The explicit type selects the overload that takes a number, next to the one above that takes
    // an id. Both report a missing mod as no_mod_position.
    EXPECT_EQ(get_mod_order_index(std::uint64_t{0}), no_mod_position);
    EXPECT_EQ(game_mode_count("qvc", true), 0u);
    EXPECT_EQ(is_dependency_met(0, "m"), DependencyStatus::NotDeclared);
    EXPECT_EQ(get_mod_import_info(0, 0), (std::pair<std::string, std::string>{}));
}

}  // namespace
