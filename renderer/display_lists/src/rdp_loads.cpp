// Texture-memory loads: the commands record a load operation; the copy halves move RDRAM bytes (console order,
// read at address ^ 3) into TMEM with the odd-row word swap.
#include <xxhash.h>

#include <algorithm>

#include "renderer/display_lists/rdp.h"
#include "renderer/display_lists/state.h"

namespace PRISMO {
namespace {

// Records texture loads and carries them out as copies from RDRAM into TMEM. loadTile, loadBlock
// and loadTLUT store the corners in the tile, reject sources outside the window, report overlaps
// through checkLoad and queue a LoadOperation; copyLoad and replayLoad run the matching copy from
// such an operation. The source-range helpers repeat the address arithmetic of the copies, so the
// two must change together. fingerprintLoad hashes an operation with its source bytes, and the two
// check methods ask whether a tile could come from a framebuffer or a texture replacement.
uint32_t rowBytes(const LoadTexture& texture) { return (uint32_t(texture.width) << texture.siz) >> 1; }
// Split texels take four bytes, and copyWord puts two of them in each 2 KB half of TMEM. Addresses
// then wrap at 0x7FF, and a source word advances each half by only 4 bytes.
bool isSplit(const LoadTile& tile) { return tile.fmt == 0 && tile.siz == 3; }

// Source bytes outside the window read as 0 instead of reaching past it.
uint8_t source(const RdramView& rdram, int64_t address) { return rdram.byte(address); }

void copyWord(std::array<uint8_t, kTmemBytes>& tmem, const RdramView& rdram, int64_t s, uint32_t t, uint32_t odd,
              bool split) {
    // A word-aligned source inside the window is read straight from its host words, checked once.
    if (!split && (s & 3) == 0 && rdram.contains(s, 8)) {
        const uint8_t* b = rdram.base() + s;
        // The index i ^ 3 equals the byte order of source() only because s is a multiple of 4.
        // With odd = 4 the two 32-bit halves of the TMEM word trade places.
        for (uint32_t i = 0; i < 8; i++) tmem[((t + i) ^ odd) & 0xFFF] = b[i ^ 3];
        return;
    }
    if (!split) {
        for (uint32_t i = 0; i < 8; i++) tmem[((t + i) ^ odd) & 0xFFF] = source(rdram, s + i);
        return;
    }
    static constexpr uint32_t kLow[4] = {0, 1, 4, 5}, kHigh[4] = {2, 3, 6, 7};
    for (uint32_t i = 0; i < 4; i++) {
        // With t and odd at 0, source bytes 0, 1, 4, 5 land at 0 to 3 and bytes 2, 3, 6, 7 at
        // 0x800 to 0x803.
        tmem[((t + i) ^ odd) & 0x7FF] = source(rdram, s + kLow[i]);
        tmem[(((t + i) ^ odd) & 0x7FF) | 0x800] = source(rdram, s + kHigh[i]);
    }
}

LoadOperation record(LoadOperation::Type type, const LoadTile& tile, const LoadTexture& texture, uint8_t index,
                     uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadOperation op;
    op.type = type;
    op.tile = tile;
    op.texture = texture;
    op.tileDescriptor = index;
    op.uls = uls;
    op.ult = ult;
    op.lrs = lrs;
    op.lrt = lrt;
    return op;
}

// The RDRAM bytes a load reads, as [start, start + length); length 0 when the load reads nothing.
struct SourceRange {
    int64_t start = 0;
    uint64_t length = 0;
};

// A tile or TLUT load's source as rows `stride` bytes apart.
struct SourceRows {
    int64_t start = 0, rows = 0, rowLength = 0;
    uint32_t stride = 0;
};

// Corners are in quarter texels and both ends are included. A tile row is rounded to whole 8-byte
// words: at siz 2, texels 0 to 31 give (31 >> 2) + 1 = 8 words, or 64 bytes. A TLUT row has two
// bytes per entry.
SourceRows tileRows(const LoadTile& t, const LoadTexture& tex, bool tlut) {
    const uint32_t R = rowBytes(tex);
    const int64_t S0 = t.uls / 4, T0 = t.ult / 4;
    const int64_t rows = int64_t(t.lrt / 4) - T0 + 1;
    const int64_t rowLength = tlut ? (int64_t(t.lrs / 4) - S0 + 1) * 2
                                   : ((((int64_t(t.lrs / 4) - S0) >> (4 - std::min<uint8_t>(t.siz, 3))) + 1) * 8);
    // Reversed corners give the default result, whose zero rows tileSource turns into an empty
    // range.
    if (rows <= 0 || rowLength <= 0) return {};
    // With address 0x1000, siz 2, S0 = 4, T0 = 2 and 640-byte rows, the start is 4096 + 8 + 1280 =
    // 5384.
    return {int64_t(tex.address) + ((S0 << tex.siz) >> 1) + T0 * R, rows, rowLength, R};
}

SourceRange tileSource(const LoadTile& t, const LoadTexture& tex, bool tlut) {
    const SourceRows r = tileRows(t, tex, tlut);
    if (r.rows == 0) return {};
    // The last row adds only its own bytes, not a full stride: 32 rows of 64 bytes at stride 640
    // span 640 * 31 + 64 = 19904.
    return {r.start, uint64_t(r.stride) * uint64_t(r.rows - 1) + uint64_t(r.rowLength)};
}

SourceRange blockSource(const LoadTile& t, const LoadTexture& tex) {
    // Block corners are whole texels, unlike the quarter texels of tiles. At siz 2, uls 0 and lrs
    // 1023 give 256 words, or 2048 bytes.
    const int64_t words = ((int64_t(t.lrs) - t.uls) >> (4 - std::min<uint8_t>(t.siz, 3))) + 1;
    return {int64_t(tex.address) + ((int64_t(t.uls) << tex.siz) >> 1) + int64_t(t.ult) * rowBytes(tex),
            uint64_t(words) * 8};
}

// Bytes are read at address ^ 3, so whole words are hashed; only the part inside the window is read.
uint64_t hashSource(uint64_t seed, const RdramView& rdram, int64_t start, uint64_t length) {
    // Rounding outwards covers each word that is touched: start 0x1002 with length 4 hashes 0x1000
    // up to 0x1008.
    const int64_t first = std::max<int64_t>(start & ~int64_t{3}, 0);
    const int64_t end = std::min<int64_t>((start + int64_t(length) + 3) & ~int64_t{3}, int64_t(rdram.size()));
    // Returning the seed lets calls be chained, since an empty part leaves the hash as it was.
    if (end <= first) return seed;
    return XXH3_64bits_withSeed(rdram.base() + first, size_t(end - first), seed);
}

// TMEM holds 512 words of 8 bytes; a split load addresses 256 words in each half, so its word
// indices wrap at 255.
uint32_t tmemMask(bool split) { return split ? 255 : 511; }

// The check half every load shares: a read of the drawn image ends the pair, TMEM words filled from a
// framebuffer are recorded (the ones this load overwrites forgotten first).
void checkLoad(RDP& rdp, const LoadTile& t, const SourceRange& range, uint32_t words, uint32_t width, uint32_t height,
               bool tileCopy) {
    if (range.length == 0) return;
    // The end is exclusive. The narrowing relies on the callers having checked the range against
    // the RDRAM window.
    const uint32_t start = uint32_t(range.start), end = uint32_t(range.start + int64_t(range.length));
    // This runs before the null test because the overlap with the drawn image matters even without
    // a framebuffer manager.
    rdp.checkImageOverlap(start, end);
    FramebufferManager* fm = rdp.state->framebufferManager;
    if (fm == nullptr) return;
    const bool split = isSplit(t);
    fm->discardRegionsTMEM(t.tmem, words, tmemMask(split));
    rdp.checkFramebufferOverlap(t.tmem, words, tmemMask(split), start, end, width, height, split, tileCopy);
}

}  // namespace

void loadTileCopy(std::array<uint8_t, kTmemBytes>& tmem, const RdramView& rdram, const LoadTile& tile,
                  const LoadTexture& texture) {
    // These tests keep the unsigned subtractions below from wrapping and the shift by 4 - siz from
    // going negative.
    if (tile.lrs < tile.uls || tile.lrt < tile.ult || tile.siz > 3) return;
    const bool split = isSplit(tile);
    const uint32_t R = rowBytes(texture);
    const uint32_t S0 = tile.uls / 4, T0 = tile.ult / 4;
    const uint32_t W = ((tile.lrs / 4 - S0) >> (4 - tile.siz)) + 1;
    const uint32_t H = tile.lrt / 4 - T0 + 1;
    const uint32_t wrap = split ? 0x7FF : 0xFFF;
    // The tile's tmem counts 8-byte words. For a split load the mask keeps the start in the lower
    // half, and copyWord adds the upper one itself.
    uint32_t rowStart = (uint32_t(tile.tmem) * 8) & (split ? 0x7F8 : 0xFF8);
    int64_t sourceRow = int64_t(texture.address) + ((S0 << texture.siz) >> 1) + int64_t(T0) * R;
    uint32_t odd = 0;
    for (uint32_t row = 0; row < H; row++) {
        uint32_t t = rowStart;
        int64_t s = sourceRow;
        for (uint32_t word = 0; word < W; word++) {
            copyWord(tmem, rdram, s, t, odd, split);
            t = split ? (t + 4) & 0x7FF : (t + 8) & 0xFFF;
            s += 8;
        }
        // The TMEM row advances by the tile's line, in 8-byte words, while the source advances by
        // the image's row, so the two pitches are independent.
        rowStart = (rowStart + tile.line * 8u) & wrap;
        sourceRow += R;
        // Alternating between 0 and 4 makes copyWord swap the word halves on every second row.
        odd ^= 4;
    }
}

void loadBlockCopy(std::array<uint8_t, kTmemBytes>& tmem, const RdramView& rdram, const LoadTile& tile,
                   const LoadTexture& texture) {
    if (tile.lrs < tile.uls || tile.lrs > 2047 || tile.siz > 3) return;
    const bool split = isSplit(tile);
    const uint32_t W = ((uint32_t(tile.lrs) - tile.uls) >> (4 - tile.siz)) + 1;
    int64_t s =
        int64_t(texture.address) + ((uint32_t(tile.uls) << texture.siz) >> 1) + int64_t(tile.ult) * rowBytes(texture);
    uint32_t t = (uint32_t(tile.tmem) * 8) & (split ? 0x7F8 : 0xFF8);
    uint32_t counter = 0, odd = 0;
    for (uint32_t word = 0; word < W; word++) {
        copyWord(tmem, rdram, s, t, odd, split);
        // For blocks lrt holds dxt, the fraction of a row each word covers, with 2048 as a full
        // row: dxt 256 flips odd after every 8 words.
        counter += tile.lrt;
        // A dxt above 2048 can finish several rows in one word, each adding a line and flipping
        // odd.
        while (counter >= 2048) {
            t += tile.line * 8u;
            counter -= 2048;
            odd ^= 4;
        }
        // The mask also wraps whatever the row steps above added to t.
        t = split ? (t + 4) & 0x7FF : (t + 8) & 0xFFF;
        s += 8;
    }
}

void loadTLUTCopy(std::array<uint8_t, kTmemBytes>& tmem, const RdramView& rdram, const LoadTile& tile,
                  const LoadTexture& texture) {
    const int32_t S0 = tile.uls / 4, T0 = tile.ult / 4;
    const int32_t E = int32_t(tile.lrs / 4) - S0 + 1;
    const int32_t H = int32_t(tile.lrt / 4) - T0 + 1;
    // Reversed corners give no entries or rows rather than a count near four billion.
    if (E <= 0 || H <= 0) return;
    const bool split = isSplit(tile);
    const uint32_t R = rowBytes(texture);
    const uint32_t wrap = split ? 0x7FF : 0xFFF;
    uint32_t rowStart = (uint32_t(tile.tmem) * 8) & (split ? 0x7F8 : 0xFF8);
    int64_t sourceRow = int64_t(texture.address) + ((uint32_t(S0) << texture.siz) >> 1) + int64_t(T0) * R;
    uint32_t odd = 0;
    for (int32_t row = 0; row < H; row++) {
        uint32_t t = rowStart;
        int64_t s = sourceRow;
        for (int32_t e = 0; e < E; e++) {
            const uint8_t b0 = source(rdram, s), b1 = source(rdram, s + 1);
            if (!split) {
                // One two-byte entry is repeated four times to fill a TMEM word. XOR with 4 keeps
                // the byte parity, so odd rows hold the same pattern.
                for (uint32_t i = 0; i < 8; i++) tmem[((t + i) ^ odd) & 0xFFF] = (i & 1) ? b1 : b0;
                t = (t + 8) & 0xFFF;
            } else {
                for (uint32_t i = 0; i < 4; i++) {
                    tmem[((t + i) ^ odd) & 0x7FF] = (i & 1) ? b1 : b0;
                    tmem[(((t + i) ^ odd) & 0x7FF) | 0x800] = (i & 1) ? b1 : b0;
                }
                t = (t + 4) & 0x7FF;
            }
            s += 2;
        }
        // Two source bytes become eight in TMEM, so the row step is four times the 8 bytes per
        // line unit of a tile load.
        rowStart = (rowStart + tile.line * 32u) & wrap;
        sourceRow += R;
        odd ^= 4;
    }
}

uint64_t fingerprintLoad(uint64_t seed, const RdramView& rdram, const LoadOperation& op) {
    const LoadTile& t = op.tile;
    const LoadTexture& x = op.texture;
    // Widening each field to 32 bits leaves no padding to hash. The tile index is left out, so
    // equal loads through different tiles get the same fingerprint.
    const uint32_t fields[] = {uint32_t(op.type), t.fmt,   t.siz,    t.line,   t.tmem, t.palette, t.cms, t.cmt,
                               t.masks,           t.maskt, t.shifts, t.shiftt, t.uls,  t.ult,     t.lrs, t.lrt,
                               x.address,         x.fmt,   x.siz,    x.width};
    uint64_t hash = XXH3_64bits_withSeed(fields, sizeof(fields), seed);
    if (op.type == LoadOperation::Type::Block) {
        const SourceRange range = blockSource(t, x);
        return hashSource(hash, rdram, range.start, range.length);
    }
    const SourceRows r = tileRows(t, x, op.type == LoadOperation::Type::TLUT);
    // Rows far apart in a wide image are hashed one by one rather than with the image between them.
    if (r.rows > 1 && int64_t(r.stride) > 2 * r.rowLength) {
        for (int64_t row = 0; row < r.rows; row++)
            hash = hashSource(hash, rdram, r.start + row * r.stride, uint64_t(r.rowLength));
        return hash;
    }
    return hashSource(hash, rdram, r.start,
                      uint64_t(r.stride) * uint64_t(std::max<int64_t>(r.rows - 1, 0)) + uint64_t(r.rowLength));
}

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tile & 7];
    // The tile keeps the new corners even when the load is then ignored.
    t.uls = uls, t.ult = ult, t.lrs = lrs, t.lrt = lrt;
    if (lrs < uls) return;
    // A load whose source leaves the RDRAM window is ignored.
    const SourceRange range = tileSource(t, texture, false);
    if (range.length > 0 && !state->rdram.contains(range.start, range.length)) return;
    // A range of length 0, from lrt above ult by row, is not checked but is still recorded;
    // loadTileCopy returns at once for it.
    if (range.length > 0) {
        const bool split = isSplit(t);
        const uint32_t S0 = uls / 4, T0 = ult / 4, H = lrt / 4 - T0 + 1;
        const uint32_t W = ((lrs / 4 - S0) >> (4 - std::min<uint8_t>(t.siz, 3))) + 1;
        const uint32_t words = (uint32_t(t.line) * 8 * (H - 1) + (W << (split ? 2 : 3))) >> 3;
        const uint32_t width = uint32_t(t.line) << (4 - std::min<uint8_t>(t.siz, 3) + (split ? 1 : 0));
        checkLoad(*this, t, range, words, width, H, true);
    }
    state->workload().drawData.loadOperations.push_back(
        record(LoadOperation::Type::Tile, t, texture, tile, uls, ult, lrs, lrt));
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    LoadTile& t = tiles[tile & 7];
    // dxt takes the place of lrt, where loadBlockCopy and fingerprintLoad read it.
    t.uls = uls, t.ult = ult, t.lrs = lrs, t.lrt = dxt;
    if (lrs < uls || lrs > 2047) return;
    const SourceRange range = blockSource(t, texture);
    if (!state->rdram.contains(range.start, range.length)) return;
    // A split block fills half as many words in each half of TMEM: 256 source words count as 128.
    checkLoad(*this, t, range, uint32_t((range.length / 8) << (isSplit(t) ? 2 : 3)) >> 3, 0, 0, true);
    state->workload().drawData.loadOperations.push_back(
        record(LoadOperation::Type::Block, t, texture, tile, uls, ult, lrs, dxt));
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tile & 7];
    t.uls = uls, t.ult = ult, t.lrs = lrs, t.lrt = lrt;
    const SourceRange range = tileSource(t, texture, true);
    if (range.length > 0 && !state->rdram.contains(range.start, range.length)) return;
    // A positive length proves both corner differences are non-negative, so the unsigned counts
    // below cannot wrap.
    if (range.length > 0) {
        // One TMEM word per entry, rows tile.line * 4 words apart: what the copy writes.
        const uint32_t entries = lrs / 4 - uls / 4 + 1, rows = lrt / 4 - ult / 4 + 1;
        checkLoad(*this, t, range, uint32_t(t.line) * 4 * (rows - 1) + entries, 0, rows, false);
    }
    state->workload().drawData.loadOperations.push_back(
        record(LoadOperation::Type::TLUT, t, texture, tile, uls, ult, lrs, lrt));
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::replayLoad(const LoadOperation& op) {
    // The table is indexed by the load's starting TMEM word, so a later load at the same start
    // replaces the entry. copyLoad alone leaves the table untouched.
    tmemLoadOperations[op.tile.tmem & 511] = op;
    copyLoad(op);
}

void RDP::copyLoad(const LoadOperation& op) {
    switch (op.type) {
        case LoadOperation::Type::Tile:
            loadTileCopy(tmem, state->rdram, op.tile, op.texture);
            break;
        case LoadOperation::Type::Block:
            loadBlockCopy(tmem, state->rdram, op.tile, op.texture);
            break;
        case LoadOperation::Type::TLUT:
            loadTLUTCopy(tmem, state->rdram, op.tile, op.texture);
            break;
    }
}

bool RDP::loadTileCopyCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (lrs < uls || !state->copyWithGPU) return false;
    // Working on a copy leaves the real tile's corners as they were, since this only asks a
    // question.
    LoadTile t = tiles[tile & 7];
    t.uls = uls, t.ult = ult, t.lrs = lrs, t.lrt = lrt;
    const SourceRange range = tileSource(t, texture, false);
    if (range.length == 0 || !state->rdram.contains(range.start, range.length)) return false;
    const uint32_t start = uint32_t(range.start), end = uint32_t(range.start + int64_t(range.length));
    checkImageOverlap(start, end);
    FramebufferManager* fm = state->framebufferManager;
    Framebuffer* fb = fm != nullptr ? fm->findMostRecentContaining(start, end) : nullptr;
    if (fb == nullptr) return false;
    const bool split = isSplit(t);
    const uint32_t width = uint32_t(t.line) << (4 - std::min<uint8_t>(t.siz, 3) + (split ? 1 : 0));
    // Only the yes or no of makeFramebufferTile is returned; the tile it fills is dropped.
    FramebufferTile scratch;
    return fm->makeFramebufferTile(*fb, start, end, width, uint32_t(lrt / 4 - ult / 4 + 1), scratch, split);
}

bool RDP::loadTileReplacementCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t a,
                                   uint8_t b, uint16_t c, uint16_t d, uint64_t& hash) {
    if (lrs < uls) return false;
    const LoadTile& t = tiles[tile & 7];
    const uint32_t R = rowBytes(texture);
    const int64_t start = int64_t(texture.address) + ((int64_t(uls / 4) << texture.siz) >> 1) + int64_t(ult / 4) * R;
    // The span runs from the first row to the end of the last, including bytes between rows.
    // Reversed rows can make it negative, which the test below turns into a null pointer.
    const int64_t length =
        (int64_t(lrt / 4) - ult / 4) * R + ((int64_t(lrs / 4) - uls / 4) >> (4 - std::min<uint8_t>(t.siz, 3))) * 8 + 8;
    // A range leaving the window names nothing: no bytes outside it are hashed.
    const uint8_t* bytes = length > 0 ? state->rdram.bytes(start, uint64_t(length)) : nullptr;
    if (bytes == nullptr) {
        hash = 0;
        return false;
    }
    XXH3_state_t* xs = XXH3_createState();
    XXH3_64bits_reset(xs);
    XXH3_64bits_update(xs, bytes, size_t(length));
    // The extra values follow the texture bytes, low byte first (c = 0x1234 adds 0x34, 0x12), so
    // equal pixels with different values here hash differently.
    const uint8_t tail[6] = {a, b, uint8_t(c), uint8_t(c >> 8), uint8_t(d), uint8_t(d >> 8)};
    XXH3_64bits_update(xs, tail, sizeof(tail));
    // The caller receives the hash even when no replacement exists for it.
    hash = XXH3_64bits_digest(xs);
    XXH3_freeState(xs);
    return state->textureCache != nullptr && state->textureCache->hasReplacement(hash);
}

}  // namespace PRISMO
