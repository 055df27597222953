/*
 * Exercises the path from a cartridge file to the text shown to the player: SHA-1 hashing,
 * byte-order normalisation, the status that check_rom_file gives, and the message that
 * rom_check_message builds from it. Most expected digests come from the sha1sum helper, so the
 * hash code is not compared with itself. The fixture tests share one folder and one identity, and
 * they add their own files under names no other test uses. cart.z64 must stay unmodified, because
 * several tests read it or rely on its digest.
 */
#include "game/cartridge/rom_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "game/cartridge/sha1.h"
#include "test_cartridge.h"

namespace {

using qvc::testing::TestFolder;

// The span does not own its bytes. A temporary string made from a literal lives until the end of
// the full expression, which is long enough for a direct hash call but not for storing the span.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Both routes (the SHA extensions where the processor has them, and the portable one) against sha1sum: known
// vectors, every block boundary, and a seeded random image of a few megabytes like a stored cartridge.
TEST(Sha1, KnownVectorsAndBlockBoundariesAgainstSha1sum) {
    using Hash = std::string (*)(std::span<const std::uint8_t>);
    std::vector<std::pair<const char*, Hash>> routes = {{"portable", qvc::sha1_hex_portable}};
    if (qvc::sha1_extensions_available()) {
        // sha1_hex joins the list only where the extensions exist, so the name printed in a
        // failure matches the route that ran.
        routes.emplace_back("extensions", qvc::sha1_hex);
    } else {
        // Makes the smaller coverage visible in the test output, as the test still passes without
        // the second route.
        std::printf("note: this processor has no SHA extensions; only the portable route ran\n");
    }
    // A fixed seed gives mt19937 the same sequence on every run, so a failing digest can be
    // reproduced.
    std::mt19937 random(20261217);
    // 3 MiB is exactly 49152 blocks of 64 bytes; the 17 extra bytes leave a partial last block, so
    // bulk hashing and padding are both exercised.
    std::vector<std::uint8_t> image(3 * 1024 * 1024 + 17);
    for (std::uint8_t& byte : image) byte = static_cast<std::uint8_t>(random());
    TestFolder dir;
    qvc::testing::write_bytes(dir / "image", image);
    const std::string image_sha1 = qvc::testing::sha1sum(dir / "image");
    for (const auto& [name, hash] : routes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(hash(bytes_of("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
        EXPECT_EQ(hash(bytes_of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
        EXPECT_EQ(hash(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
                  "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
        // SHA-1 appends one marker byte and an 8-byte length. 55 bytes therefore just fill one
        // block (55 + 1 + 8 = 64), while 56 spill into a second; 119 and 120 are the same pair one
        // block later.
        for (std::size_t size : {1, 55, 56, 63, 64, 65, 119, 120, 128, 1000}) {
            SCOPED_TRACE(size);
            std::vector<std::uint8_t> data(size);
            for (std::size_t i = 0; i < size; ++i) {
                // The pattern 3, 10, 17 and so on repeats only after 256 bytes, so adjacent
                // 64-byte blocks differ and a repeated or swapped block would change the digest.
                data[i] = static_cast<std::uint8_t>(i * 7 + 3);
            }
            qvc::testing::write_bytes(dir / "data", data);
            EXPECT_EQ(hash(data), qvc::testing::sha1sum(dir / "data"));
        }
        EXPECT_EQ(hash(image), image_sha1);
    }
}

// Googletest runs the static set-up once before the first test of this suite and the tear-down
// after the last, so files written by one test remain visible to the following ones.
class RomCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TestFolder();
        qvc::testing::make_cartridge_in_every_order(dir->path());
        // Must follow the creation of the cartridge files, since the accepted digest is computed
        // from the cart.z64 just written.
        identity = {qvc::testing::sha1sum(*dir / "cart.z64"), 1, "QUORVAN VORNIX", "NQVE"};
    }
    static void TearDownTestSuite() { delete dir; }

    static qvc::RomCheck check(const std::string& name) { return qvc::check_rom_file(*dir / name, identity); }

    // A pointer lets the folder be created and destroyed with the suite instead of during static
    // initialisation and program exit.
    static inline TestFolder* dir = nullptr;
    static inline qvc::CartridgeIdentity identity;
};

// The three files hold one cartridge in different byte orders. The digest and the returned bytes
// must be those of the normalised image, not of the file as stored, so all three match cart.z64.
TEST_F(RomCheckTest, SupportedImageInEveryByteOrder) {
    const auto native = qvc::testing::read_bytes(*dir / "cart.z64");
    for (const char* name : {"cart.z64", "cart.v64", "cart.n64"}) {
        SCOPED_TRACE(name);
        const qvc::RomCheck result = check(name);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.sha1, identity.sha1);
        EXPECT_EQ(result.header_name, "QUORVAN VORNIX");
        EXPECT_EQ(result.game_code, "NQVE");
        EXPECT_EQ(result.bytes, native);
        EXPECT_EQ(qvc::rom_check_message(result, identity), "ROM verified: Quorvan Vornix Trevalle (USA).");
    }
}

TEST_F(RomCheckTest, SizeAndByteOrderTable) {
    qvc::testing::write_bytes(*dir / "empty", {});
    // 4095 and 4096 straddle the smallest accepted size: the first is refused with status 2
    // despite its valid content, the second gets as far as hashing.
    qvc::testing::make_cartridge(*dir / "4095.z64", {.size = 4095});
    qvc::testing::make_cartridge(*dir / "4096.z64", {.size = 4096});
    // 8192 bytes is an acceptable size, so only the unrecognised first word can cause the refusal.
    qvc::testing::write_bytes(*dir / "junk", std::vector<std::uint8_t>(8192, 0x11));
    // Sparse files: the size alone decides above the limit, and the limit itself still passes.
    std::filesystem::copy_file(*dir / "4096.z64", *dir / "limit.z64");
    // Growing a file fills it with zeros, so the header stays valid but the digest differs from
    // the supported one: status 5, not 0.
    std::filesystem::resize_file(*dir / "limit.z64", qvc::max_rom_file_size);
    std::filesystem::copy_file(*dir / "4096.z64", *dir / "over.z64");
    std::filesystem::resize_file(*dir / "over.z64", qvc::max_rom_file_size + 1);
    std::filesystem::create_directory(*dir / "folder");

    const struct {
        std::string file;
        int status;
        // True where the image gets past the size and byte-order checks, so that a digest and
        // bytes are returned.
        bool hashed;
    } cases[] = {
        {"missing", 1, false}, {"empty", 3, false},    {"4095.z64", 2, false}, {"4096.z64", 5, true},
        {"junk", 2, false},    {"limit.z64", 5, true}, {"over.z64", 2, false}, {"folder", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const qvc::RomCheck result = check(c.file);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.sha1.empty(), !c.hashed);
        EXPECT_EQ(result.bytes.empty(), !c.hashed);
        // A refused file must not leave header text behind; for hashed rows these fields are not
        // checked here.
        if (!c.hashed) {
            EXPECT_TRUE(result.header_name.empty());
            EXPECT_TRUE(result.game_code.empty());
        }
    }
    // This image needs neither padding nor swapping, so its digest equals that of the file on
    // disk.
    EXPECT_EQ(check("4096.z64").sha1, qvc::testing::sha1sum(*dir / "4096.z64"));
}

TEST_F(RomCheckTest, OddByteSwappedImageIsPaddedBeforeSwapping) {
    qvc::testing::make_cartridge(*dir / "4097.z64", {.size = 4097});
    qvc::testing::make_v64(*dir / "4097.z64", *dir / "4097.v64");
    // The case depends on the stored file really having an odd length, so there is no point in
    // going on without it.
    ASSERT_EQ(std::filesystem::file_size(*dir / "4097.v64"), 4097u);
    // Rebuilds the expected image with shell tools: three zeros bring 4097 bytes to 4100, then
    // each pair is swapped. A last byte b becomes b 0 0 0 and then 0 b 0 0; swapping first would
    // leave b unpaired in its old place.
    const std::string expected =
        qvc::testing::first_word(qvc::testing::run("(cat " + qvc::testing::quote(*dir / "4097.v64") +
                                                   "; head -c 3 /dev/zero) | dd conv=swab status=none | "
                                                   "sha1sum"));
    const qvc::RomCheck result = check("4097.v64");
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.bytes.size(), 4100u);
    EXPECT_EQ(result.sha1, expected);
}

TEST_F(RomCheckTest, WrongImagesAndTheirTexts) {
    auto changed = qvc::testing::read_bytes(*dir / "cart.z64");
    changed[0x3C] = 'X';  // game code NXVE: right name, wrong middle characters
    qvc::testing::write_bytes(*dir / "nxve.z64", changed);
    // Reads the original again so that the previous change does not carry over.
    changed = qvc::testing::read_bytes(*dir / "cart.z64");
    // 0x3E holds the last character of the game code, so NQVE becomes NQVJ. The middle characters
    // still match, which gives status 5 instead of 4.
    changed[0x3E] = 'J';
    qvc::testing::write_bytes(*dir / "nqvj.z64", changed);
    qvc::testing::make_cartridge(*dir / "other.z64", {.name = "BLOCK PARTY", .code = "NBPE"});
    // A name made only of spaces is trimmed to nothing, and the message then leaves out the
    // "reports itself as" part.
    qvc::testing::make_cartridge(*dir / "blank.z64", {.name = "                    ", .code = "NBPE"});

    const std::string own_sha1 = qvc::testing::sha1sum(*dir / "nqvj.z64");
    const std::string tail = ".\n\nPlease select your own dump of Quorvan Vornix Trevalle for the N64 (USA).";
    const struct {
        std::string file;
        int status;
        std::string message;
    } cases[] = {
        {"other.z64", 4, "That ROM isn't Quorvan Vornix Trevalle (it reports itself as \"BLOCK PARTY\")" + tail},
        {"blank.z64", 4, "That ROM isn't Quorvan Vornix Trevalle" + tail},
        {"nxve.z64", 4, "That ROM isn't Quorvan Vornix Trevalle (it reports itself as \"QUORVAN VORNIX\")" + tail},
        {"nqvj.z64", 5,
         "This is Quorvan Vornix Trevalle, but not the supported version (game code NQVJ).\n\nOnly the North "
         "American (USA, NQVE) cartridge is supported right now. Japanese/European versions, hacks, translations "
         "and bad dumps are not.\n\nExpected SHA1: " +
             identity.sha1 + "\nYour file:     " + own_sha1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const qvc::RomCheck result = check(c.file);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(qvc::rom_check_message(result, identity), c.message);
    }
    EXPECT_EQ(check("blank.z64").header_name, "");
}

// An image that passes with the configured identity gets status 5 with a default-constructed one,
// and the message explains how to configure the build instead of comparing digests.
TEST_F(RomCheckTest, WithoutAnIdentityNothingIsAcceptedButTheDigestIsShown) {
    const qvc::CartridgeIdentity none;
    const qvc::RomCheck result = qvc::check_rom_file(*dir / "cart.z64", none);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(qvc::rom_check_message(result, none),
              "This looks like Quorvan Vornix Trevalle (game code NQVE), but this build of the program has no "
              "supported-cartridge identity, so it accepts no image.\n\nTo configure one, build the program with "
              "the SHA-1 and XXH3-64 of a good North American (NQVE) dump: cmake -S . -B build "
              "-DQVC_CART_SHA1=<40 hex digits> -DQVC_CART_XXH3=<16 hex digits> (see the README).\n\nYour file's "
              "SHA1: " +
                  identity.sha1);
}

// These texts depend on the status alone, so a default result and identity are enough. Status 7
// has no text of its own and reaches the fallback.
TEST(RomCheckMessages, FixedTexts) {
    const struct {
        int status;
        const char* text;
    } cases[] = {
        {1, "That file couldn't be opened. Please check that it exists and isn't in use by another program."},
        {2,
         "That file doesn't look like a Nintendo 64 ROM.\n\nPlease select an uncompressed .z64, .v64 or .n64 dump "
         "(not a .zip/.7z archive)."},
        {3,
         "That file is empty (0 bytes), so it isn't a ROM.\n\nThe copy or download probably failed. Please dump "
         "or copy your ROM again and select the new file."},
        {7, "Unknown error."},
    };
    for (const auto& c : cases) {
        qvc::RomCheck check;
        check.status = c.status;
        EXPECT_EQ(qvc::rom_check_message(check, {}), c.text);
    }
}

TEST(RomByteOrder, NormalisationRules) {
    std::vector<std::uint8_t> small(4095, 0);
    // The first word is already in native order, so only the size can cause the refusal. The
    // vector must also keep its length, which shows that the size check precedes padding.
    small[0] = 0x80, small[1] = 0x37, small[2] = 0x12, small[3] = 0x40;
    EXPECT_FALSE(qvc::normalize_rom_byte_order(small));
    EXPECT_EQ(small.size(), 4095u);

    // Padding to a multiple of four comes before the byte order is examined and is not undone on
    // failure: 4097 becomes 4100 although the call returns false.
    std::vector<std::uint8_t> unknown(4097, 0x11);
    EXPECT_FALSE(qvc::normalize_rom_byte_order(unknown));
    EXPECT_EQ(unknown.size(), 4100u);

    std::vector<std::uint8_t> words(4096, 0);
    // The first word is fully reversed. The second, 1 2 3 4, must come out as 4 3 2 1, which shows
    // that the reversal goes beyond the header word.
    const std::uint8_t start[] = {0x40, 0x12, 0x37, 0x80, 1, 2, 3, 4};
    std::copy(std::begin(start), std::end(start), words.begin());
    EXPECT_TRUE(qvc::normalize_rom_byte_order(words));
    EXPECT_EQ(std::vector<std::uint8_t>(words.begin(), words.begin() + 8),
              (std::vector<std::uint8_t>{0x80, 0x37, 0x12, 0x40, 4, 3, 2, 1}));
}

}  // namespace
