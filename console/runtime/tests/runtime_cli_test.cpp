/*
 * Runs the command-line parser against fake mod services and compares the text it writes and the
 * games it starts with a table of expected results. The suite registers two games once, stores a
 * cartridge image for one of them, and leaves that registry in place for all the cases. Each case
 * then gets its own argument list, a temporary file as the error stream and a list of start
 * requests, so nothing is booted. The listed texts must match character for character, including
 * their order and line ends.
 */
#include "console/runtime/runtime_cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <tuple>

#include "console/runtime/game_registry.h"
#include "console/runtime/rom_image.h"
#include "test_cartridge.h"

namespace {

// Registry: game "ready" (mod id "rdy") has a stored image, game "bare" (mod id "bare") has none.
class RuntimeCliTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. select_rom refers to the game by its id, so the game has to
    // be registered before its image is stored.
    static void SetUpTestSuite() {
        dir = new qvc::testing::TestFolder();
        qvc::testing::make_cartridge(*dir / "cart.z64");
        vantic::register_config_path(dir->path());
        vantic::GameEntry ready;
        ready.rom_hash = vantic::rom_digest(qvc::testing::read_bytes(*dir / "cart.z64"));
        ready.header_name = "QUORVAN VORNIX";
        ready.display_name = "Ready Game";
        ready.game_id = "cli.ready";
        ready.mod_game_id = "rdy";
        vantic::register_game(ready);
        vantic::GameEntry bare = ready;
        // The copy keeps the header name of "ready" but gets a hash of its own, and no image is
        // ever selected for it, which is what yields the "(No ROM)" mark.
        bare.rom_hash = 1;
        bare.display_name = "Bare Game";
        bare.game_id = "cli.bare";
        bare.mod_game_id = "bare";
        vantic::register_game(bare);
        ASSERT_EQ(vantic::select_rom(*dir / "cart.z64", "cli.ready"), 0);
    }
    static void TearDownTestSuite() { delete dir; }

    struct Outcome {
        std::string err;
        std::vector<std::string> started;
    };

    // Takes the arguments by value because the program name is inserted in front, giving the
    // parser the same layout as main's argv. The returned outcome holds the full error text and
    // the starts in call order.
    Outcome run(std::vector<const char*> args) {
        args.insert(args.begin(), "QuorvanBlocks");
        Outcome outcome;
        vantic::CliServices services;
        services.get_all_mod_details = [](const std::string& game) {
            // The mod lookup is keyed by the short mod id, while start_game below receives the
            // full id "cli.ready"; a mix-up of the two fails here or in the expected starts.
            EXPECT_EQ(game, "rdy");
            std::vector<vantic::mods::ModDetails> mods;
            for (auto [id, name, mode] : {std::tuple{"mode_on", "Mode On", true},
                                          {"mode_off", "Mode Off", true},
                                          {"mode_dep", "Mode Dep", true},
                                          {"plain", "Plain Mod", false}}) {
                vantic::mods::ModDetails& mod = mods.emplace_back();
                mod.mod_id = id;
                mod.display_name = name;
                mod.custom_gamemode = mode;
            }
            return mods;
        };
        // "plain" is enabled on purpose, so its refusal as a game mode can come only from its
        // custom_gamemode flag being false. "mode_dep" is not enabled here but is auto-enabled
        // below, which must be enough to start it.
        services.is_mod_enabled = [](const std::string& id) { return id == "mode_on" || id == "plain"; };
        services.is_mod_auto_enabled = [](const std::string& id) { return id == "mode_dep"; };
        services.start_game = [&](const std::string& game, const std::string& mode) {
            outcome.started.push_back(game + "|" + mode);
        };
        std::FILE* err = std::tmpfile();
        vantic::parse_cli(static_cast<int>(args.size()), args.data(), services, err);
        // A stream opened for update needs a repositioning call between writing and reading; this
        // one also goes back to the first byte.
        std::rewind(err);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) {
            outcome.err.append(buffer, n);
        }
        std::fclose(err);
        return outcome;
    }

    static inline qvc::testing::TestFolder* dir = nullptr;
};

TEST_F(RuntimeCliTest, MessagesAndStarts) {
    // "bare" comes first although it was registered second, so the list does not follow
    // registration order.
    const std::string games = "\"bare\" (Bare Game) (No ROM)\n\"rdy\" (Ready Game)\n";
    const std::string modes = "\"mode_on\" (Mode On)\n\"mode_off\" (Mode Off) (Disabled)\n\"mode_dep\" (Mode Dep)\n";
    // When an option is repeated the last one counts: "nope" followed by "rdy" starts "rdy"
    // without a message. The two options may come in either order, and a mode without a game is
    // ignored silently.
    const struct {
        std::vector<const char*> args;
        std::string err;
        std::vector<std::string> started;
    } cases[] = {
        {{}, "", {}},
        {{"--unrelated", "x"}, "", {}},
        {{"--game"}, "No argument was specified for the game. Possible options are:\n" + games, {}},
        {{"--game", "rdy"}, "", {"cli.ready|"}},
        {{"--game", "nope", "--game", "rdy"}, "", {"cli.ready|"}},
        {{"--game", "bare"},
         "Game \"bare\" does not have a valid ROM. Please select a ROM on the launcher first.\n"
         "Game \"bare\" is not available. Possible options are:\n" +
             games,
         {}},
        {{"--game", "zzz"}, "Game \"zzz\" is not available. Possible options are:\n" + games, {}},
        {{"--game-mode"},
         "No argument was specified for the game mode. The game must be specified first to show the options.\n",
         {}},
        {{"--game-mode", "mode_on"}, "", {}},
        {{"--game", "rdy", "--game-mode", "mode_on"}, "", {"cli.ready|mode_on"}},
        {{"--game-mode", "mode_dep", "--game", "rdy"}, "", {"cli.ready|mode_dep"}},
        {{"--game", "rdy", "--game-mode", "mode_off"},
         "Game mode \"mode_off\" is disabled. Please enable it on the mods menu first.\n"
         "Game mode \"mode_off\" is not available. Possible options are:\n" +
             modes,
         {}},
        {{"--game", "rdy", "--game-mode", "plain"},
         "Game mode \"plain\" is not available. Possible options are:\n" + modes,
         {}},
        {{"--game", "rdy", "--game-mode"},
         "No argument was specified for the game mode. Possible options are:\n" + modes,
         {}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const char* a : c.args) {
            joined += std::string(a) + " ";
        }
        // Puts the command line into the failure message, since the rows share the same two
        // checks.
        SCOPED_TRACE(joined);
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.started, c.started);
    }
}

}  // namespace
