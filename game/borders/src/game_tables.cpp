// The asset kinds read through the game's own tables in its data segment: interface image records and sprite
// banks with their frame tables and palettes.
#include <algorithm>
#include <cstdlib>

#include "asset_decoder.h"

namespace qvcws {

namespace {

constexpr std::uint32_t kUiRecordBytes = 24;
constexpr std::uint64_t kUiOffsetBytes = 4;
constexpr std::uint32_t kBankEntryBytes = 16;
constexpr std::uint32_t kFrameInfoBytes = 8;
constexpr std::uint32_t kFrameOffsetBytes = 4;
constexpr std::int32_t kTileSide = 64;
constexpr std::uint64_t kTileBytes = 2048;  // 64 x 64 texels of 4 bits
constexpr std::uint32_t kPaletteBytes16 = 32;
constexpr std::uint32_t kCharacterSlots = 7;
constexpr std::uint32_t kObjectPalettes = 24;

std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// Decimal the way atoi reads it (text that is not a number is 0), without atoi's overflow.
std::uint32_t atoiLike(const std::string& text) { return std::uint32_t(std::strtol(text.c_str(), nullptr, 10)); }

}  // namespace

// Follows a chain of tables: the record gives an image number, the offsets table turns that into a
// distance from ui_base, and the palette comes from ui_pals. The record and the offset entry are
// reached through map, while the texel and palette positions are used as they are and only checked
// with within.
bool AssetDecoder::ui(Image& image) {
    std::int64_t rec = 0, pal = 0;
    if (!reader_.num("rec", rec, true) || !reader_.num("pal", pal, false)) return false;
    if (rec < 0) return fail("unsupported record");
    std::uint64_t record = 0;
    if (!map(constant("ui_records") + std::uint32_t(rec) * kUiRecordBytes, kUiRecordBytes, record)) {
        return fail("needs const ui_records");
    }
    const std::uint8_t* r = at(record);
    // A palette count of 0 is read as 1, so pal=0 is accepted for such a record and any other
    // value is refused.
    const std::uint32_t imageNumber = r[0], firstPalette = r[1], palettes = r[2] == 0 ? 1 : r[2];
    const std::uint32_t w = be16(r + 4), h = be16(r + 6), dataSize = be32(record + 12);
    // Texels are 4 bits each, two to a byte, so a 32 x 32 image must declare 512 bytes. The
    // product of two 16-bit sizes still fits 32 bits.
    if (pal < 0 || pal >= std::int64_t(palettes) || dataSize != w * h / 2) return fail("unsupported record");
    std::uint64_t offsetEntry = 0;
    if (!map(constant("ui_offsets") + imageNumber * std::uint32_t(kUiOffsetBytes), kUiOffsetBytes, offsetEntry)) {
        return fail("needs const ui_offsets");
    }
    // Both positions are summed in 64 bits, so a large offset cannot wrap round to a small one
    // before the bounds check. With firstPalette 3 and pal 1 the palette starts 4 * 32 = 128 bytes
    // after ui_pals.
    const std::uint64_t data = std::uint64_t(constant("ui_base")) + be32(offsetEntry);
    const std::uint64_t paletteAt =
        std::uint64_t(constant("ui_pals")) + (firstPalette + std::uint64_t(pal)) * kPaletteBytes16;
    if (!within(data, dataSize) || !within(paletteAt, kPaletteBytes16)) return fail("outside the ROM");
    const Palette palette = decodePalette(at(paletteAt), 16);
    if (!decodeTexels(at(data), dataSize, TexelFormat::CI4, std::int32_t(w), std::int32_t(h), &palette, image)) {
        return fail("decode failed");
    }
    return true;
}

// Goes from bank entry to frame tables to one compressed block, then unpacks it into 64 x 64 tiles
// and lays them out row by row. The palette depends on the frame's slot byte, so it is picked only
// after the frame record is read.
bool AssetDecoder::bank(Image& image) {
    std::int64_t bankIndex = 0, frame = 0;
    if (!reader_.num("bank", bankIndex, true) || !reader_.num("frame", frame, true)) return false;
    const auto table = borders_.manifest_.constants.find("bank_table");
    if (table == borders_.manifest_.constants.end()) return fail("needs const bank_table");
    std::uint64_t entry = 0;
    if (bankIndex < 0 || !map(table->second + std::uint32_t(bankIndex) * kBankEntryBytes, kBankEntryBytes, entry)) {
        return fail("bank table outside the ROM");
    }
    const std::uint32_t base = be32(entry), offsets = be32(entry + 4), infos = be32(entry + 8);
    if (base == 0 || offsets <= infos) return fail("empty bank");
    // No frame count is stored; it follows from the frame records lying before the offset table. A
    // gap of 40 bytes holds 5 records, so frames 0 to 4 are valid.
    const std::int64_t frames = (std::int64_t(offsets) - std::int64_t(infos)) / kFrameInfoBytes;
    if (frame < 0 || frame >= frames) return fail("frame out of range");

    std::uint64_t info = 0, offset = 0;
    // Two offsets are read because a frame's data ends where the next one begins; the last frame
    // needs an entry after its own.
    if (!map(infos + std::uint32_t(frame) * kFrameInfoBytes, kFrameInfoBytes, info) ||
        !map(offsets + std::uint32_t(frame) * kFrameOffsetBytes, 2 * kFrameOffsetBytes, offset)) {
        return fail("frame table outside the ROM");
    }
    const std::uint32_t tiles = at(info)[0], columns = at(info)[1], rows = at(info)[2], slot = at(info)[3];
    // A nonzero tile count equal to columns * rows also means that columns is not 0, which the
    // division in the tile loop relies on.
    if (tiles == 0 || tiles != columns * rows) return fail("unsupported frame layout");
    const std::uint32_t begin = base + be32(offset), end = base + be32(offset + kFrameOffsetBytes);
    if (end <= begin || end > rom_.bytes.size()) return fail("frame data outside the ROM");

    std::vector<std::uint8_t> texels;
    const std::uint64_t expected = tiles * kTileBytes;
    // lz16Decompress also succeeds when an end marker stops the stream early, so the size is
    // checked as well; otherwise the tile loop could read past the texels.
    if (!lz16Decompress(at(begin), end - begin, expected, texels) || texels.size() < expected) {
        return fail("LZ16 failed");
    }
    Palette palette;
    if (!bankPalette(slot, palette)) return false;

    image.resize(std::int32_t(columns) * kTileSide, std::int32_t(rows) * kTileSide);
    Image tile;
    for (std::uint32_t t = 0; t < tiles; t++) {
        if (!decodeTexels(texels.data() + t * kTileBytes, kTileBytes, TexelFormat::CI4, kTileSide, kTileSide, &palette,
                          tile)) {
            return fail("decode failed");
        }
        // With 3 columns, tile 4 lands in column 1 of row 1, at x 64, y 64.
        const std::int64_t x0 = (t % columns) * kTileSide, y0 = (t / columns) * kTileSide;
        for (std::int32_t y = 0; y < kTileSide; y++) {
            std::copy_n(tile.at(0, y), kTileSide * 4, image.at(x0, y0 + y));
        }
    }
    return true;
}

// The pal key picks the address: auto goes by the frame's slot, cs names a set and a slot, obj an
// object palette. The three forms share the mapping check at the end.
bool AssetDecoder::bankPalette(std::uint32_t slot, Palette& palette) {
    const std::string value = reader_.str("pal", "auto");
    const std::vector<std::string> parts = split(value, ':');
    // The first palette of a per-character set: a pointer in the table of sets.
    const auto characterSet = [&](std::uint32_t variant, std::uint32_t& address) {
        std::uint64_t pointer = 0;
        if (!map(constant("char_palsets") + variant * 4, 4, pointer)) return fail("needs const char_palsets");
        address = be32(pointer);
        return true;
    };
    std::uint32_t address = 0;
    if (parts[0] == "auto") {
        // Slots 0 to 6 index the first character set; higher ones wrap over the object palettes,
        // so slot 30 takes palette 6, 192 bytes in.
        if (slot < kCharacterSlots) {
            if (!characterSet(0, address)) return false;
            address += slot * kPaletteBytes16;
        } else {
            address = constant("obj_palettes") + (slot % kObjectPalettes) * kPaletteBytes16;
        }
    } else if (parts[0] == "cs") {
        if (parts.size() != 3) return fail("pal=cs:VARIANT:SLOT");
        if (!characterSet(atoiLike(parts[1]), address)) return false;
        address += atoiLike(parts[2]) * kPaletteBytes16;
    } else if (parts[0] == "obj") {
        if (parts.size() != 2) return fail("pal=obj:INDEX");
        address = constant("obj_palettes") + atoiLike(parts[1]) * kPaletteBytes16;
    } else {
        return fail("bad pal=" + value);
    }
    std::uint64_t at16 = 0;
    if (!map(address, kPaletteBytes16, at16)) return fail("palette outside the ROM");
    palette = decodePalette(at(at16), 16);
    return true;
}

}  // namespace qvcws
