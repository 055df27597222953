// Decoding assets: every kind from the synthetic cartridge against the generator's own pictures, and every
// decoder message from a crafted image.
#include <gtest/gtest.h>

#include <functional>

#include "border_test_support.h"
#include "game/borders/borders.h"
#include "game/borders/texels.h"

namespace qvcws {
namespace {

using testing::CraftedRom;
using testing::pixel;

// Walks the names in the loaded manifest instead of a fixed list, so a new built-in asset is
// picked up here and must also have an expected picture, unless it is a composite.
TEST(BorderAssets, EveryBuiltinAssetDecodesToTheGeneratorsPicture) {
    Borders borders;
    testing::loadBuiltin(borders);
    int compared = 0;
    for (const std::string& name : borders.assetNames()) {
        Image image;
        std::string error;
        // Runs before the composite test below, so composites must decode too, even though their
        // pixels are not compared here.
        ASSERT_TRUE(borders.decodeAsset(testing::syntheticRom(), name, image, error)) << name << ": " << error;
        const Image expected = testing::expectedAsset(name);
        // Composites are left to the next test, which builds its expected picture from the
        // separate parts.
        if (borders.manifest().assets.at(name).kind == "composite") continue;
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(image.width, expected.width) << name;
        EXPECT_EQ(image.height, expected.height) << name;
        EXPECT_TRUE(image.pixels == expected.pixels) << name;
        compared++;
    }
    // Pins how many pictures were really compared, so that a shrunken manifest or a wrongly
    // skipped asset cannot pass unnoticed. Adding or removing a non-composite built-in asset means
    // changing this number.
    EXPECT_EQ(compared, 23);
}

TEST(BorderAssets, CompositeStacksItsPartsFromTheTopLeft) {
    Borders borders;
    testing::loadBuiltin(borders);
    Image full;
    std::string error;
    ASSERT_TRUE(borders.decodeAsset(testing::syntheticRom(), "title_full", full, error)) << error;
    // The four are title_full itself and its parts title_back, title_chars and title_logo.
    EXPECT_EQ(borders.cachedAssets(), 4u) << "the parts are cached under their own names";
    Image expected = testing::expectedAsset("title_back");
    // The order matters: the characters are blended over the back first and the logo last, all
    // aligned at (0, 0). The result starts as the back, so the loops only visit the area of each
    // overlay.
    for (const char* part : {"title_chars", "title_logo"}) {
        const Image over = testing::expectedAsset(part);
        for (int y = 0; y < over.height; y++) {
            for (int x = 0; x < over.width; x++) blendOver(expected.at(x, y), over.at(x, y), 1.0);
        }
    }
    ASSERT_EQ(full.width, 320);
    ASSERT_EQ(full.height, 240);
    EXPECT_TRUE(full.pixels == expected.pixels);
    // Below the 160 rows of the logo, only the back and the characters.
    EXPECT_EQ(pixel(full, 0, 239), pixel(testing::expectedAsset("title_back"), 0, 239));
}

// Adds its own assets to the built-in manifest and works out the expected colours directly from
// the image bytes, following the same pointers by hand. Each bank asset differs in frame or pal=,
// so a wrong palette choice shows up as a wrong colour.
TEST(BorderAssets, BankFramesPalettesAndPacksOfTheSyntheticImage) {
    Borders borders;
    testing::loadBuiltin(borders,
                         "asset six bank bank=27 frame=5\n"
                         "asset slot3 bank bank=27 frame=0\n"
                         "asset slot9 bank bank=27 frame=1\n"
                         "asset slot30 bank bank=27 frame=2\n"
                         "asset cs bank bank=27 frame=1 pal=cs:2:5\n"
                         "asset obj bank bank=27 frame=1 pal=obj:3\n"
                         "asset pack0 pack base=0x140000 item=0\n"
                         "asset pack1 pack base=0x140000 item=1\n"
                         "asset pal1 ui rec=22 pal=1\n");
    const Rom& rom = testing::syntheticRom();
    // The image stores words big-endian. The first byte is widened to unsigned before its shift by
    // 24, which could otherwise overflow a signed int.
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t(rom.bytes[at]) << 24 | rom.bytes[at + 1] << 16 | rom.bytes[at + 2] << 8 |
               rom.bytes[at + 3];
    };
    // Maps a game address to an image offset by the distance between the two starts: 0x800A4D90
    // lies 0x2B850 after 0x80079540, so it is found at 0xA5990.
    const auto toRom = [](std::uint32_t address) { return std::size_t(address - 0x80079540u + 0x7A140u); };
    // Sixteen colours of two bytes make 32 bytes, so palette n of a group lies n * 32 after its
    // start.
    const auto paletteAt = [&](std::size_t at) { return decodePalette(&rom.bytes[at], 16); };
    // The character palettes are reached through a table of pointers, so the address needs two
    // conversions: one to read the table and one for the pointer found there. The object palettes
    // lie directly at their address.
    const std::size_t objPalettes = toRom(0x800A4D90), firstSet = toRom(be32(toRom(0x80089C98)));
    // Eight bytes on is the third 4-byte pointer, which is variant 2, as used by pal=cs:2:5.
    const std::size_t set2 = toRom(be32(toRom(0x80089C98) + 8));

    std::string error;
    Image image;
    ASSERT_TRUE(borders.decodeAsset(rom, "six", image, error)) << error;
    EXPECT_EQ(image.width, 192);
    EXPECT_EQ(image.height, 128);
    // Tile t holds colour t + 1 inside a frame of colour 15: tile 4 starts at (64, 64).
    EXPECT_EQ(pixel(image, 64 + 10, 64 + 10), paletteAt(objPalettes + 9 * 32)[5]);
    EXPECT_EQ(pixel(image, 64, 64), paletteAt(objPalettes + 9 * 32)[15]);
    // (138, 10) falls in tile 2, the last of the top row of three, so it has colour 3.
    EXPECT_EQ(pixel(image, 128 + 10, 10), paletteAt(objPalettes + 9 * 32)[3]);

    // Where each asset's palette is expected. Without pal=, slot 3 comes from the first character
    // set, while slots 9 and 30 come from the object palettes, slot 30 at index 6. The last two
    // entries name their palette explicitly and override the slot of frame 1, which would
    // otherwise select object palette 9.
    const std::pair<const char*, std::size_t> palettes[] = {
        {"slot3", firstSet + 3 * 32}, {"slot9", objPalettes + 9 * 32}, {"slot30", objPalettes + 6 * 32},
        {"cs", set2 + 5 * 32},        {"obj", objPalettes + 3 * 32},
    };
    for (const auto& [name, at] : palettes) {
        ASSERT_TRUE(borders.decodeAsset(rom, name, image, error)) << error;
        EXPECT_EQ(image.width, 64);
        // These assets show frames 0 to 2, whose first tile has colour 1 at this point, so only
        // the palette tells them apart.
        EXPECT_EQ(pixel(image, 10, 10), paletteAt(at)[1]) << name;
    }

    ASSERT_TRUE(borders.decodeAsset(rom, "pack0", image, error)) << error;
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 16);
    // Both pack items index one palette of 256 colours stored at the base of the pack.
    const Palette pack = decodePalette(&rom.bytes[0x140000], 256);
    EXPECT_EQ(pixel(image, 0, 0), pack[1]);
    // The index works out as 30 % 16 + 1 = 15. Checking the far corner also catches a wrong row
    // length.
    EXPECT_EQ(pixel(image, 31, 15), pack[(15 + 15) % 16 + 1]);
    ASSERT_TRUE(borders.decodeAsset(rom, "pack1", image, error)) << error;
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(pixel(image, 0, 0), pack[2]);

    Image medal;
    ASSERT_TRUE(borders.decodeAsset(rom, "pal1", image, error)) << error;
    ASSERT_TRUE(borders.decodeAsset(rom, "medal_lv3", medal, error)) << error;
    // The built-in medal_lv3 serves as the reference, so pal=1 has to select the second palette
    // and not repeat the first.
    EXPECT_TRUE(image.pixels == medal.pixels) << "record 22's second palette is the gold medal's";
}

// Shows the cache from outside by changing the image bytes between decodes. The image is copied,
// because the synthetic one is shared with the other tests and must not be altered.
TEST(BorderAssets, EachAssetIsDecodedOnceUntilTheNextManifest) {
    Rom rom = testing::syntheticRom();
    Borders borders;
    testing::loadBuiltin(borders);
    Image first, again;
    std::string error;
    ASSERT_TRUE(borders.decodeAsset(rom, "bricks", first, error));
    // Overwrites part of the stored asset with 0xFF. The next decode must still return the old
    // picture, which proves that it came from the cache.
    std::fill(rom.bytes.begin() + 0xFE140, rom.bytes.begin() + 0xFE140 + 320, 0xFF);
    ASSERT_TRUE(borders.decodeAsset(rom, "bricks", again, error));
    EXPECT_TRUE(again.pixels == first.pixels);
    // Loading a manifest, even the same one, drops the cached pictures, so the following decode
    // sees the changed bytes: 0xFF throughout gives opaque white.
    testing::loadBuiltin(borders);
    ASSERT_TRUE(borders.decodeAsset(rom, "bricks", again, error));
    EXPECT_EQ(pixel(again, 0, 0), testing::rgba(255, 255, 255, 255));
    EXPECT_NE(again.pixels, first.pixels);

    // Starts with a real picture so that the last check can show that a failed decode leaves the
    // caller's image alone.
    Image kept = first;
    EXPECT_FALSE(borders.decodeAsset(rom, "nothing", kept, error));
    EXPECT_EQ(error, "unknown asset nothing");
    EXPECT_TRUE(kept.pixels == first.pixels);
}

// A crafted 64 KiB image: game addresses 0x80000000.. map to cartridge offsets 0x8000..
constexpr const char* kHead = "manifest 1\ndata vram=0x80000000 rom=0x8000\n";

// Bank 0 with frames at game addresses 0x80000080 (information) and 0x80000100 (offsets); frame 0 is one tile of
// colour 1 at cartridge offset 0x1000, palette slot 9. Object palettes at 0x80000200, character sets at
// 0x80000800 pointing to 0x80000900. Interface record 0 (4 x 2, one palette) and image pack at 0x4000.
CraftedRom craftedGame() {
    // Builds the smallest image in which each kind of asset can decode. The cases below patch
    // single fields of it, so moving or resizing something here changes which check a patch runs
    // into.
    CraftedRom c;
    // The bank's entry holds the offset of its tile data, then the address of the frame offsets,
    // then that of the frame information. The 0x80 bytes between the two tables account for the 16
    // frames that the frame range cases rely on.
    c.put32(0x8000, 0x1000);
    c.put32(0x8004, 0x80000100);
    c.put32(0x8008, 0x80000080);
    // The first byte is the number of tiles, which must equal columns times rows, and the last is
    // the palette slot. Slot 9 picks an object palette, so the plain bank case does not need the
    // character sets.
    c.put(0x8080, {1, 1, 1, 9});
    // The end of frame 0, whose start at 0x8100 stays 0, so its compressed data is the 8 bytes at
    // 0x1000.
    c.put32(0x8104, 8);
    // One literal word 0x1111 followed by a repeat of 0x3FF = 1023 words makes 1024 words, or 2048
    // bytes: exactly a 64 x 64 tile at 4 bits. Lowering the last byte by one, as a case below
    // does, leaves the tile a word short.
    c.put(0x1000, {0x40, 0x00, 0x11, 0x11, 0x00, 0x01, 0x03, 0xFF});
    // Fills 24 palettes of 16 colours, with no two entries alike: red is full, and the index runs
    // through blue and on into green. Entry 145, which is colour 1 of palette 9, gets blue 17 and
    // green 4.
    for (int i = 0; i < 24 * 16; i++) c.put16(0x8200 + 2 * i, std::uint16_t(0xF800 | i << 1 | 1));
    // Variants 0 and 1 point to the same set, which is enough for the cases that name either one.
    c.put32(0x8800, 0x80000900);
    c.put32(0x8804, 0x80000900);
    // The third byte is the number of palettes and the last two pairs are width 4 and height 2.
    c.put(0x9000, {0, 0, 1, 0, 0, 4, 0, 2});
    // The data size has to agree with the dimensions: 4 * 2 texels at 4 bits are 4 bytes.
    c.put32(0x900C, 4);
    c.put32(0x9100, 0);
    // The item table follows the 256-colour palette, 0x200 bytes after the base. An entry is the
    // offset of the texels from the base, then width and height.
    c.put32(0x4200, 0x300);
    c.put32(0x4204, 2);
    c.put32(0x4208, 2);
    return c;
}

// One row of the table below: a manifest, a change to the crafted image and the outcome to expect.
struct Crafted {
    const char* what;
    std::string lines;  // the asset under test on line 3, anything else after it
    // Applied to a fresh copy of the crafted image just before the manifest is loaded.
    std::function<void(CraftedRom&)> patch;
    std::string error;  // empty: it decodes
};

const std::string kBank =
    "\nconst bank_table 0x80000000\nconst obj_palettes 0x80000200\nconst char_palsets 0x80000800\n";
const std::string kUi =
    "\nconst ui_records 0x80001000\nconst ui_offsets 0x80001100\nconst ui_base 0x2000\nconst ui_pals 0x3000\n";

// Stands in for the patch when the image is used as built.
void none(CraftedRom&) {}

TEST(BorderAssets, EveryDecoderMessageFromACraftedImage) {
    const std::string A = "line 3: asset x: ";
    // Many values sit right at a limit. The four colours at 0xFFF8 end exactly at 0x10000 and
    // pass, while texels at 0xFFFF with width 2 do not. Others would slip through if arithmetic
    // wrapped: width 0x100000001 is 1 in 32 bits, and item 0x1555555555555556 times 12 bytes is 8
    // in 64 bits. An lzbg at 0xFE00 has room for its 0x200 bytes of palette but none for the
    // stream behind it.
    const Crafted cases[] = {
        {"raw i8", "asset x raw fmt=i8 rom=0x100 w=2 h=2\n", none, ""},
        {"raw no fmt", "asset x raw rom=0x100 w=1 h=1\n", none, A + "bad or missing fmt="},
        {"raw bad fmt", "asset x raw fmt=i16 rom=0x100 w=1 h=1\n", none, A + "bad or missing fmt="},
        {"raw no w", "asset x raw fmt=i8 rom=0x100 h=1\n", none, "line 3: missing w="},
        {"raw past the end", "asset x raw fmt=i8 rom=0xFFFF w=2 h=1\n", none, A + "outside the ROM"},
        {"raw negative rom", "asset x raw fmt=i8 rom=-1 w=1 h=1\n", none, A + "outside the ROM"},
        {"raw huge rom", "asset x raw fmt=rgba32 rom=0x7FFFFFFFFFFFFFFF w=4096 h=4096\n", none, A + "outside the ROM"},
        {"raw zero width", "asset x raw fmt=i8 rom=0x100 w=0 h=1\n", none, A + "decode failed"},
        {"raw too wide", "asset x raw fmt=i8 rom=0x100 w=4097 h=1\n", none, A + "decode failed"},
        {"raw wrapping width", "asset x raw fmt=i8 rom=0x100 w=0x100000001 h=1\n", none, A + "decode failed"},
        {"ci4 without tlut", "asset x raw fmt=ci4 rom=0x100 w=2 h=2\n", none, A + "needs a valid tlut="},
        {"ci4 negative tlut", "asset x raw fmt=ci4 rom=0x100 w=2 h=2 tlut=-32\n", none, A + "needs a valid tlut="},
        {"ci4 tlut past the end", "asset x raw fmt=ci4 rom=0x100 w=2 h=2 tlut=0xFFF0\n", none,
         A + "needs a valid tlut="},
        {"ci4 huge colors", "asset x raw fmt=ci4 rom=0x100 w=2 h=2 tlut=0x200 colors=0x4000000000000000\n", none,
         A + "needs a valid tlut="},
        {"ci8 four colours", "asset x raw fmt=ci8 rom=0x100 w=2 h=2 tlut=0xFFF8 colors=4\n", none, ""},
        {"lzbg", "asset x lzbg rom=0x100 w=2 h=2\n",
         [](CraftedRom& c) {
             // The stream starts 0x200 after rom=, behind the palette. A zero control word marks
             // what follows as literals, and two words supply the four indices.
             c.put(0x300, {0, 0, 1, 2, 3, 4});
         },
         ""},
        {"lzbg no rom", "asset x lzbg w=2 h=2\n", none, "line 3: missing rom="},
        {"lzbg past the end", "asset x lzbg rom=0xFE00 w=2 h=2\n", none, A + "outside the ROM"},
        {"lzbg negative rom", "asset x lzbg rom=-0x200 w=2 h=2\n", none, A + "outside the ROM"},
        {"lzbg short stream", "asset x lzbg rom=0x100 w=2 h=2\n",
         [](CraftedRom& c) {
             // The control word announces one literal and then a repeat, but the repeat is all
             // zeros, so only 2 of the 4 bytes are produced.
             c.put(0x300, {0x40, 0, 1, 2, 0, 0, 0, 0});
         },
         A + "LZ16 stream is malformed or too short"},
        {"lzbg too big", "asset x lzbg rom=0x100 w=4096 h=4097\n", none, A + "decode failed"},
        {"ui", "asset x ui rec=0" + kUi, none, ""},
        {"ui no records", "asset x ui rec=0\n", none, A + "needs const ui_records"},
        {"ui negative record", "asset x ui rec=-1" + kUi, none, A + "unsupported record"},
        {"ui second palette", "asset x ui rec=0 pal=1" + kUi, none, A + "unsupported record"},
        {"ui negative palette", "asset x ui rec=0 pal=-1" + kUi, none, A + "unsupported record"},
        {"ui count 0 is one palette", "asset x ui rec=0 pal=1" + kUi, [](CraftedRom& c) { c.put8(0x9002, 0); },
         A + "unsupported record"},
        {"ui wrong data size", "asset x ui rec=0" + kUi, [](CraftedRom& c) { c.put32(0x900C, 5); },
         A + "unsupported record"},
        {"ui no offsets", "asset x ui rec=0\nconst ui_records 0x80001000\n", none, A + "needs const ui_offsets"},
        {"ui image past the end", "asset x ui rec=0" + kUi, [](CraftedRom& c) { c.put32(0x9100, 0xE000); },
         A + "outside the ROM"},
        {"ui palette past the end",
         "asset x ui rec=0\nconst ui_records 0x80001000\nconst ui_offsets 0x80001100\nconst ui_base 0x2000\n"
         "const ui_pals 0xFFF0\n",
         none, A + "outside the ROM"},
        {"ui empty image", "asset x ui rec=0" + kUi,
         [](CraftedRom& c) {
             // Width, height and data size are all 0 and so agree with each other. The record
             // passes its own check and the refusal comes from the texel decoder.
             c.put(0x9004, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         },
         A + "decode failed"},
        {"ui too wide", "asset x ui rec=0" + kUi,
         [](CraftedRom& c) {
             // Width 0x1388 = 5000 and height 2 at 4 bits are 5000 bytes, matching the size field.
             // The record is consistent, and only the limit on a side rejects it.
             c.put(0x9004, {0x13, 0x88, 0, 2, 0, 0, 0, 0, 0, 0, 0x13, 0x88});
         },
         A + "decode failed"},
        {"bank", "asset x bank bank=0 frame=0" + kBank, none, ""},
        {"bank no table", "asset x bank bank=0 frame=0\n", none, A + "needs const bank_table"},
        {"bank no frame key", "asset x bank bank=0" + kBank, none, "line 3: missing frame="},
        {"bank negative", "asset x bank bank=-1 frame=0" + kBank, none, A + "bank table outside the ROM"},
        {"bank beyond", "asset x bank bank=0x1000 frame=0" + kBank, none, A + "bank table outside the ROM"},
        {"bank empty", "asset x bank bank=1 frame=0" + kBank, none, A + "empty bank"},
        {"bank tables reversed", "asset x bank bank=0 frame=0" + kBank,
         [](CraftedRom& c) { c.put32(0x8004, 0x80000080); }, A + "empty bank"},
        {"frame negative", "asset x bank bank=0 frame=-1" + kBank, none, A + "frame out of range"},
        {"frame 16 of 16", "asset x bank bank=0 frame=16" + kBank, none, A + "frame out of range"},
        {"frame table unmapped", "asset x bank bank=0 frame=0" + kBank,
         [](CraftedRom& c) {
             // Both pointers move below the mapped addresses but keep their distance of 0x80. The
             // bank still appears to have 16 frames, so the case gets past the empty bank check
             // and reaches the address check.
             c.put32(0x8004, 0x70000100);
             c.put32(0x8008, 0x70000080);
         },
         A + "frame table outside the ROM"},
        {"no tiles", "asset x bank bank=0 frame=0" + kBank, [](CraftedRom& c) { c.put8(0x8080, 0); },
         A + "unsupported frame layout"},
        {"tiles not columns x rows", "asset x bank bank=0 frame=0" + kBank, [](CraftedRom& c) { c.put8(0x8080, 2); },
         A + "unsupported frame layout"},
        {"frame data reversed", "asset x bank bank=0 frame=0" + kBank, [](CraftedRom& c) { c.put32(0x8100, 8); },
         A + "frame data outside the ROM"},
        {"frame data past the end", "asset x bank bank=0 frame=0" + kBank,
         [](CraftedRom& c) { c.put32(0x8104, 0xF001); }, A + "frame data outside the ROM"},
        {"frame stream short", "asset x bank bank=0 frame=0" + kBank, [](CraftedRom& c) { c.put8(0x1007, 0xFE); },
         A + "LZ16 failed"},
        {"pal word", "asset x bank bank=0 frame=0 pal=wood" + kBank, none, A + "bad pal=wood"},
        {"pal cs short", "asset x bank bank=0 frame=0 pal=cs:1" + kBank, none, A + "pal=cs:VARIANT:SLOT"},
        {"pal obj long", "asset x bank bank=0 frame=0 pal=obj:1:2" + kBank, none, A + "pal=obj:INDEX"},
        {"pal cs", "asset x bank bank=0 frame=0 pal=cs:1:x" + kBank, none, ""},
        {"pal cs without sets", "asset x bank bank=0 frame=0 pal=cs:0:1\nconst bank_table 0x80000000\n", none,
         A + "needs const char_palsets"},
        {"pal auto character slot without sets", "asset x bank bank=0 frame=0\nconst bank_table 0x80000000\n",
         [](CraftedRom& c) { c.put8(0x8083, 2); }, A + "needs const char_palsets"},
        {"pal obj beyond", "asset x bank bank=0 frame=0 pal=obj:100000" + kBank, none, A + "palette outside the ROM"},
        {"pack", "asset x pack base=0x4000 item=0\n", none, ""},
        {"pack negative base", "asset x pack base=-1 item=0\n", none, A + "outside the ROM"},
        {"pack negative item", "asset x pack base=0x4000 item=-1\n", none, A + "outside the ROM"},
        {"pack huge item", "asset x pack base=0x4000 item=0x1555555555555556\n", none, A + "outside the ROM"},
        {"pack entry past the end", "asset x pack base=0x4000 item=0xFFF\n", none, A + "outside the ROM"},
        {"pack palette past the end", "asset x pack base=0xFF00 item=0\n", none, A + "outside the ROM"},
        {"pack texels past the end", "asset x pack base=0x4000 item=0\n",
         [](CraftedRom& c) { c.put32(0x4200, 0xBFFF); }, A + "outside the ROM"},
        {"pack wide item", "asset x pack base=0x4000 item=0\n", [](CraftedRom& c) { c.put32(0x4204, 1025); },
         A + "empty pack item"},
        {"pack no offset", "asset x pack base=0x4000 item=0\n", [](CraftedRom& c) { c.put32(0x4200, 0); },
         A + "empty pack item"},
        {"composite of itself", "asset x composite of=x\n", none, A + "of= leads back to itself through x"},
        {"composite cycle", "asset x composite of=y\nasset y composite of=x\n", none,
         "line 4: asset y: of= leads back to itself through x"},
        {"composite of a failing part", "asset x composite of=y\nasset y pack base=-1 item=0\n", none,
         "line 4: asset y: outside the ROM"},
    };
    // Each case gets its own image and its own Borders, so neither a patch nor a cached picture
    // carries over to the next.
    for (const Crafted& c : cases) {
        CraftedRom rom = craftedGame();
        c.patch(rom);
        Borders borders;
        std::string error;
        // The manifest has to load even in the failing cases: the errors under test arise when the
        // asset is decoded.
        ASSERT_TRUE(borders.loadManifest(kHead + c.lines, error)) << c.what << ": " << error;
        Image image;
        const bool ok = borders.decodeAsset(rom.rom, "x", image, error);
        // An empty expected error means success, so one loop serves both kinds of case.
        EXPECT_EQ(ok, c.error.empty()) << c.what << ": " << error;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error) << c.what;
            // A failed decode must leave nothing in the cache, neither the asset nor a part of a
            // composite.
            EXPECT_EQ(borders.cachedAssets(), 0u) << c.what;
        }
    }
}

// The table above checks only whether decoding succeeds; this test checks the colours, with the
// emphasis on palettes that are shorter or longer than the format can index.
TEST(BorderAssets, CraftedDecodesGiveTheRightPixels) {
    CraftedRom rom = craftedGame();
    // Serves twice: as the four indices of the ci8 assets and as the first two palette colours of
    // the background.
    rom.put(0x100, {0x00, 0x10, 0xF0, 0xFF});
    // Opaque red, green, blue and white, in the last 8 bytes of the image, so reading a full
    // 256-colour palette from here would run past the end.
    rom.put(0xFFF8, {0xF8, 0x01, 0x07, 0xC1, 0x00, 0x3F, 0xFF, 0xFF});
    // A zero control word and two literal words, which unpack to the indices 1, 0, 3 and 2.
    rom.put(0x300, {0x00, 0x00, 0x01, 0x00, 0x03, 0x02});
    Borders borders;
    std::string error;
    ASSERT_TRUE(borders.loadManifest(
        std::string(kHead) +
            "asset ci8 raw fmt=ci8 rom=0x100 w=2 h=2 tlut=0xFFF8 colors=4\n"
            "asset over raw fmt=ci8 rom=0x100 w=2 h=2 tlut=0x8200 colors=300\n"
            "asset bg lzbg rom=0x100 w=2 h=2\n"
            "asset tile bank bank=0 frame=0\n"
            "asset deep0 composite of=deep1\n" +
            [] {
                // Builds deep1 to deep69, each made of the next, down to a plain raw asset.
                // Together with deep0 that is 70 nested composites without a cycle, so only the
                // depth limit can reject it.
                std::string chain;
                for (int i = 1; i < 70; i++) {
                    chain += "asset deep" + std::to_string(i) + " composite of=deep" + std::to_string(i + 1) + "\n";
                }
                // The end of the chain is a valid 1 x 1 asset, so the failure cannot be blamed on
                // a broken part.
                return chain + "asset deep70 raw fmt=i8 rom=0 w=1 h=1\n";
            }() +
            kBank,
        error))
        << error;
    Image image;
    ASSERT_TRUE(borders.decodeAsset(rom.rom, "ci8", image, error)) << error;
    // Indices 0x00 0x10 0xF0 0xFF: the 4-entry palette, then transparent black beyond it.
    EXPECT_EQ(pixel(image, 0, 0), testing::rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(image, 1, 0), 0u);
    EXPECT_EQ(pixel(image, 0, 1), 0u);
    ASSERT_TRUE(borders.decodeAsset(rom.rom, "over", image, error)) << error;
    // Asking for 300 colours, more than an 8-bit index can reach, is accepted. Index 0 gives the
    // first crafted palette entry, 0xF801, opaque red.
    EXPECT_EQ(pixel(image, 0, 0), testing::rgba(255, 0, 0, 255));
    // A background's palette sits at "rom", its indices (LZ16) 0x200 further on: indices 1 0 3 2.
    ASSERT_TRUE(borders.decodeAsset(rom.rom, "bg", image, error)) << error;
    // The first index is 1, so the colour is read from the second palette entry, the bytes at
    // 0x102.
    EXPECT_EQ(pixel(image, 0, 0), decodePalette(&rom.rom.bytes[0x100], 2)[1]);
    ASSERT_TRUE(borders.decodeAsset(rom.rom, "tile", image, error)) << error;
    EXPECT_EQ(image.width, 64);
    // The last pixel of the tile is right only if the repeat ran its full length. Its palette is
    // object palette 9, from the slot in the frame information.
    EXPECT_EQ(pixel(image, 63, 63), decodePalette(&rom.rom.bytes[0x8200 + 9 * 32], 2)[1]);
    EXPECT_FALSE(borders.decodeAsset(rom.rom, "deep0", image, error));
    // Looks for the phrase alone, because the line and asset in the message depend on the depth at
    // which the decoder gives up.
    EXPECT_NE(error.find("composites nested too deeply"), std::string::npos) << error;
}

}  // namespace
}  // namespace qvcws
