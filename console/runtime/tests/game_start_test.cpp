// One boot attempt of the Game Start Thread: a stored image that fails to load, a short image, boot values.
#include "console/runtime/game_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/os/error_handling.h"
#include "console/os/lifecycle.h"
#include "console/os/rdram.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/overlays.h"
#include "console/runtime/rom_image.h"
#include "console/runtime/saves.h"

namespace {

namespace fs = std::filesystem;

// File-scope because record_message and entry are plain functions that receive no pointer to test
// data.
std::vector<std::string> g_messages;
void record_message(const char* text) { g_messages.emplace_back(text); }

int g_entry_calls = 0;
std::uint32_t g_first_word = 0;
// Plays the game's own code. It saves the first word at the load address, which shows that the
// image was already in RDRAM when the entry point was called.
void entry(std::uint8_t* rdram, vantic_context* ctx) {
    g_entry_calls++;
    g_first_word = vantic_load_word(rdram, 0x80000400u);
    EXPECT_EQ(ctx->fr_mode, 0);
    // The test never prepares the context itself, so f_odd pointing 260 bytes into this very
    // object shows that the boot did so before the call.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(ctx->f_odd) - reinterpret_cast<std::uint8_t*>(ctx), 260);
}

FuncEntry functions[] = {{&entry, 0, 4}};
SectionTableEntry sections[] = {{0x1000, 0x80000400u, 0x100000, 0, functions, 1, nullptr, 0, 0}};

TEST(GameStart, FailedImageLoadAbortsTheBootAndAShortImageIsClipped) {
    const fs::path folder = fs::temp_directory_path() / ("qvc-game-start-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    vantic::register_config_path(folder);
    palimon::error_handling::set_callbacks({&record_message});

    // Behind offset 0x1000 only 0x800 bytes remain, so the image fills 0x80000400 up to 0x80000BFF
    // and everything after that lies past its end.
    std::vector<std::uint8_t> image(0x1800, 0xAB);
    image[0] = 0x80;
    image[1] = 0x37;
    image[2] = 0x12;
    image[3] = 0x40;
    // These four bytes land at 0x80000400 and read there as the big-endian word 0x12345678.
    image[0x1000] = 0x12;
    image[0x1001] = 0x34;
    image[0x1002] = 0x56;
    image[0x1003] = 0x78;
    vantic::GameEntry game;
    // Taken after the last change to the image, since the digest covers all of its bytes.
    game.rom_hash = vantic::rom_digest(image);
    game.header_name = "BOOT";
    game.display_name = "Boot Test";
    game.game_id = "boot.test";
    game.entry_address = static_cast<std::int32_t>(0x80000400u);
    game.entry = &entry;
    vantic::register_game(game);
    static std::uint32_t ids[] = {0};
    vantic::overlays::register_overlays({sections, 1, 1}, {ids, 1});

    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    // Leftovers in RDRAM past the image's end must not survive the boot copy.
    vantic_store_word(rdram, 0x80000400u + 0x900u, 0xDEADBEEFu);
    vantic_context ctx{};

    // No stored image: reported, and the thread goes back to waiting.
    vantic::start_game("boot.test", "");
    // False means the attempt failed and the caller has to wait again; the entry point must not
    // have run.
    EXPECT_FALSE(vantic::wait_for_game_started(rdram, &ctx));
    EXPECT_EQ(g_messages, std::vector<std::string>{"Error opening stored ROM! Please restart this program."});
    EXPECT_EQ(palimon::get_game_status(), palimon::GameStatus::Waiting);
    EXPECT_EQ(g_entry_calls, 0);

    {
        // The enclosing block closes the stream, so all bytes are in the file before the next
        // start opens it.
        std::ofstream out(folder / "boot.test.z64", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // The failed attempt put the status back to Waiting, so the game has to be started anew.
    vantic::start_game("boot.test", "");
    EXPECT_TRUE(vantic::wait_for_game_started(rdram, &ctx));
    EXPECT_EQ(g_entry_calls, 1);
    EXPECT_EQ(g_first_word, 0x12345678u);
    // Offset 0x7FC is the last word the image supplies. Offset 0x900 held 0xDEADBEEF before the
    // boot and must now read 0, so the missing part is cleared and not just skipped.
    EXPECT_EQ(vantic_load_word(rdram, 0x80000400u + 0x7FCu), 0xABABABABu);
    EXPECT_EQ(vantic_load_word(rdram, 0x80000400u + 0x900u), 0u);
    EXPECT_EQ(vantic_load_word(rdram, 0x80000300u), 1u);
    EXPECT_EQ(vantic_load_word(rdram, 0x80000308u), 0xB0000000u);
    EXPECT_EQ(vantic_load_word(rdram, 0x8000030Cu), 0u);
    EXPECT_EQ(vantic_load_word(rdram, 0x80000318u), 0x800000u);
    EXPECT_EQ(vantic::current_mod_game_id(), "");

    palimon::quit();
    palimon::join_saving_thread();
    vantic::reset_game_start();
    // The reset leaves no current game, and asking for its id then throws instead of returning an
    // empty string.
    EXPECT_THROW(vantic::current_game_id(), std::bad_optional_access);
    palimon::reset_saving();
    palimon::reset_lifecycle();
    // Drops record_message again, so errors in later tests do not end up in g_messages.
    palimon::error_handling::set_callbacks({});
    fs::remove_all(folder);
}

TEST(GameStart, QuitWhileWaitingReturnsWithoutBooting) {
    palimon::reset_lifecycle();
    palimon::RdramWindow window;
    vantic_context ctx{};
    palimon::quit();
    // Quitting also counts as started, which is what releases the waiting thread. A true result
    // from wait_for_game_started therefore does not prove that a game ran.
    EXPECT_TRUE(palimon::is_game_started());
    EXPECT_TRUE(vantic::wait_for_game_started(window.get(), &ctx));
    palimon::reset_lifecycle();
}

}  // namespace
