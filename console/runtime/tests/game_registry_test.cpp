/*
 * Checks how a chosen ROM file is recognised, converted to native byte order, stored under its
 * game id and verified again later. The fixture creates the images and registers two games once
 * for the whole suite; the tests then share that registry, the config path and the stored file. A
 * test that changes one of these therefore has to put it back or set up its own starting state.
 * Expected digests come from the external xxhsum tool, so the runtime is not compared with itself.
 */
#include "console/runtime/game_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "console/runtime/rom_image.h"
#include "test_cartridge.h"

namespace {

using qvc::testing::TestFolder;

// strtoull stops at the first character that is not a hex digit and returns 0 when there is none,
// the value the fixture uses for "no known digest".
std::uint64_t parse_hex(const std::string& hex) { return std::strtoull(hex.c_str(), nullptr, 16); }

// One synthetic cartridge in the three byte orders plus a damaged copy and a foreign image; the game registered
// under its own id with the digest that xxhsum reports for the native image.
class RegistryTest : public ::testing::Test {
protected:
    // Runs once per suite because registration is process-wide and a second entry for an id is
    // ignored. The order matters: the images must exist before the digest is taken, and the digest
    // must be known before test.cart is registered.
    static void SetUpTestSuite() {
        dir = new TestFolder();
        qvc::testing::make_cartridge_in_every_order(dir->path());
        auto bytes = qvc::testing::read_bytes(*dir / "cart.z64");
        // Inverting one byte well behind the start of the image leaves it recognisable as the same
        // game but changes its digest, which is how select_rom comes to answer wrong_version and
        // not other_game.
        bytes[0x5000] ^= 0xFF;
        qvc::testing::write_bytes(*dir / "changed.z64", bytes);
        qvc::testing::make_cartridge(*dir / "other.z64", {.name = "SOMETHING ELSE", .code = "NXXE", .seed = 9});
        digest = parse_hex(qvc::testing::xxh3sum(*dir / "cart.z64"));
        std::filesystem::create_directory(*dir / "data");
        vantic::register_config_path(*dir / "data");
        vantic::register_game(entry("test.cart", digest));
        vantic::register_game(entry("test.unknown", 0));
    }
    static void TearDownTestSuite() { delete dir; }

    static vantic::GameEntry entry(const std::string& id, std::uint64_t hash) {
        vantic::GameEntry e;
        e.rom_hash = hash;
        // Both registered games carry this header name, so cart.z64 gets past the name check for
        // test.unknown too and is turned down only for its digest.
        e.header_name = "QUORVAN VORNIX";
        e.display_name = "Test " + id;
        e.game_id = id;
        return e;
    }
    static std::filesystem::path stored() { return *dir / "data" / "test.cart.z64"; }

    // Static because SetUpTestSuite runs before any fixture object exists; the folder lives until
    // TearDownTestSuite deletes it.
    static inline TestFolder* dir = nullptr;
    static inline std::uint64_t digest = 0;
};

TEST_F(RegistryTest, DigestMatchesXxhsumIncludingKnownVectors) {
    const std::string abc = "abc";
    // A fixed value for a three-byte input pins the hash function itself, without relying on the
    // tool that supplies the other digest.
    EXPECT_EQ(vantic::rom_digest({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
              0x78af5f94892f3950ull);
    EXPECT_EQ(vantic::rom_digest(qvc::testing::read_bytes(*dir / "cart.z64")), digest);
}

TEST_F(RegistryTest, ThreeByteOrdersStoreTheSameNativeImage) {
    for (const char* name : {"cart.z64", "cart.v64", "cart.n64"}) {
        SCOPED_TRACE(name);
        // Removing the file first makes each pass prove its own store; otherwise the result of the
        // previous byte order would satisfy the checks below.
        std::filesystem::remove(stored());
        ASSERT_EQ(vantic::select_rom(*dir / name, "test.cart"), vantic::select_rom_ok);
        EXPECT_EQ(qvc::testing::sha1sum(stored()), qvc::testing::sha1sum(*dir / "cart.z64"));
        EXPECT_EQ(parse_hex(qvc::testing::xxh3sum(stored())), digest);
        EXPECT_TRUE(vantic::is_rom_valid("test.cart"));
        EXPECT_FALSE(std::filesystem::exists(stored().string() + ".temp"));
    }
}

TEST_F(RegistryTest, SelectResultCodes) {
    // A single byte can be read but is too short to show a byte order, so it counts as not_a_rom,
    // while the empty file counts as unreadable.
    qvc::testing::write_bytes(*dir / "one.bin", {0x80});
    qvc::testing::write_bytes(*dir / "empty.bin", {});
    const struct {
        std::string file;
        std::string game;
        int expected;
    } cases[] = {
        {"missing.z64", "test.cart", vantic::select_rom_unreadable},
        {"empty.bin", "test.cart", vantic::select_rom_unreadable},
        {"one.bin", "test.cart", vantic::select_rom_not_a_rom},
        {"other.z64", "test.cart", vantic::select_rom_other_game},
        {"changed.z64", "test.cart", vantic::select_rom_wrong_version},
        {"cart.z64", "no.such.game", vantic::select_rom_unknown_game},
        // Without a known digest the right image is not accepted either.
        {"cart.z64", "test.unknown", vantic::select_rom_wrong_version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.game);
        EXPECT_EQ(vantic::select_rom(*dir / c.file, c.game), c.expected);
    }
}

TEST_F(RegistryTest, FailedStoreIsReportedAndLeavesNoTemporaryFile) {
    // The stored name is taken by a folder with content, so the final rename fails.
    std::filesystem::remove(stored());
    std::filesystem::create_directories(stored() / "blocker");
    EXPECT_EQ(vantic::select_rom(*dir / "cart.z64", "test.cart"), vantic::select_rom_store_failed);
    EXPECT_FALSE(std::filesystem::exists(stored().string() + ".temp"));
    // The folder has content, so plain remove would fail, and later tests need the name free for a
    // file.
    std::filesystem::remove_all(stored());

    // A data folder that does not exist: nothing can be written.
    vantic::register_config_path(*dir / "absent");
    EXPECT_EQ(vantic::select_rom(*dir / "cart.z64", "test.cart"), vantic::select_rom_store_failed);
    // The config path outlives this test, and stored() assumes the data folder.
    vantic::register_config_path(*dir / "data");
}

TEST_F(RegistryTest, StoredImageVerification) {
    ASSERT_EQ(vantic::select_rom(*dir / "cart.z64", "test.cart"), vantic::select_rom_ok);
    vantic::check_all_stored_roms();
    EXPECT_TRUE(vantic::is_rom_valid("test.cart"));
    EXPECT_TRUE(std::filesystem::exists(stored()));

    // Changed after storing: a complete read proves another digest, so the file goes.
    std::filesystem::copy_file(*dir / "changed.z64", stored(), std::filesystem::copy_options::overwrite_existing);
    // The earlier select marked the game valid, so this pass has to withdraw that mark as well as
    // delete the file.
    vantic::check_all_stored_roms();
    EXPECT_FALSE(vantic::is_rom_valid("test.cart"));
    EXPECT_FALSE(std::filesystem::exists(stored()));

    // A stored path that cannot be read proves nothing and is left alone.
    std::filesystem::create_directory(stored());
    // Called directly for its result; find_game returns a pointer, which is safe to dereference
    // here because the fixture registered this id.
    EXPECT_FALSE(vantic::check_stored_rom(*vantic::find_game("test.cart")));
    EXPECT_TRUE(std::filesystem::is_directory(stored()));
    std::filesystem::remove(stored());

    // Without a known digest a stored file is never valid, and never deleted.
    std::filesystem::copy_file(*dir / "cart.z64", *dir / "data" / "test.unknown.z64");
    EXPECT_FALSE(vantic::check_stored_rom(*vantic::find_game("test.unknown")));
    EXPECT_TRUE(std::filesystem::exists(*dir / "data" / "test.unknown.z64"));
}

TEST_F(RegistryTest, SecondRegistrationKeepsTheFirst) {
    // Hash and display name both differ from the first entry, so the checks below would notice if
    // either field were overwritten.
    vantic::GameEntry again = entry("test.cart", 1234);
    again.display_name = "Another";
    vantic::register_game(again);
    EXPECT_EQ(vantic::find_game("test.cart")->display_name, "Test test.cart");
    EXPECT_EQ(vantic::find_game("test.cart")->rom_hash, digest);
}

TEST(RegistryDeathTest, EmptyDisplayNameEndsTheProcess) {
    vantic::GameEntry nameless;
    nameless.game_id = "test.nameless";
    // The death test runs the call in a child process, so the exit does not end the test program.
    // The text is matched against stderr as a regular expression.
    EXPECT_EXIT(vantic::register_game(nameless), ::testing::ExitedWithCode(1), "Game display name was not set.");
}

// Three threads meet on the same game: one polls its validity, one verifies the stored file again,
// and this one keeps storing it.
TEST_F(RegistryTest, ValidListIsSafeAcrossThreads) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            vantic::is_rom_valid("test.cart");
        }
    });
    std::thread checker([&] {
        for (int i = 0; i < 5; ++i) {
            vantic::check_all_stored_roms();
        }
    });
    for (int i = 0; i < 5; ++i) {
        // EXPECT and not ASSERT: an early return would destroy joinable std::thread objects, which
        // terminates the process.
        EXPECT_EQ(vantic::select_rom(*dir / "cart.z64", "test.cart"), vantic::select_rom_ok);
    }
    checker.join();
    // The checker ends by itself after five rounds, but the reader loops until this flag is set,
    // so joining it earlier would hang.
    stop = true;
    reader.join();
}

TEST(RomImage, ByteOrderHelpers) {
    const struct {
        std::vector<std::uint8_t> start;
        int kind;
    } cases[] = {
        {{0x80, 0x37, 0x12, 0x40}, 0}, {{0x40, 0x12, 0x37, 0x80}, 1}, {{0x37, 0x80, 0x40, 0x12}, 2},
        {{0x80, 0x37, 0x12, 0x41}, 3}, {{0x80, 0x37, 0x12}, 3},
    };
    for (const auto& c : cases) {
        // Result 0 is native order, 1 has the four bytes reversed, 2 has each pair swapped, and 3
        // is anything else, including a start of fewer than four bytes.
        EXPECT_EQ(vantic::check_rom_start(c.start), c.kind);
    }
    std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The second argument is XORed into the byte index: 1 swaps neighbours, 3 reverses each group
    // of four. The ninth byte belongs to no full group and stays where it is.
    vantic::byteswap_data(data, 1);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{2, 1, 4, 3, 6, 5, 8, 7, 9}));
    // Works on the already swapped data, so the first group goes from 2 1 4 3 to 3 4 1 2.
    vantic::byteswap_data(data, 3);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{3, 4, 1, 2, 7, 8, 5, 6, 9}));
}

}  // namespace
