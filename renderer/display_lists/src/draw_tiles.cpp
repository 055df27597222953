// The texture step of loading the draw state: which tiles a call samples and their shader records.
#include <algorithm>

#include "combiner.h"
#include "renderer/display_lists/state.h"
#include "renderer/display_lists/tile_sampling.h"

namespace PRISMO {
namespace {

// Shifts 0 to 10 divide the coordinate and 11 to 15 multiply it: 1 gives 0.5, 11 gives 32, 15
// gives 2.
float shiftScale(uint8_t shift) { return shift <= 10 ? 1.0f / float(1u << shift) : float(1u << (16 - shift)); }

// Bounds are quarter texels with an inclusive end: 0 to 124 gives (124 + 4) / 4 = 32. An axis that
// wraps or mirrors has no clamp limit and returns 0xFFFF; reversed bounds still give 1.
uint16_t clampExtent(uint8_t mask, uint8_t cm, uint16_t ul, uint16_t lr) {
    if (mask != 0 && (cm & 2) == 0) return 0xFFFF;
    const int32_t extent = (int32_t(lr) - int32_t(ul) + 4) / 4;
    return uint16_t(std::clamp(extent, 1, 0xFFFF));
}

// 2 is clamp, 1 mirror, 0 wrap. Without a mask there is nothing to repeat, so the axis clamps
// whatever its mode bits say.
uint32_t samplerClass(uint8_t mask, uint8_t cm) {
    if (mask == 0 || (cm & 2)) return 2;
    return (cm & 1) ? 1 : 0;
}

// A clamped axis with a mask suits a plain sampler only when the clamp window is exactly one mask
// period: bounds 0 to 124 span 32 texels, which matches mask 5 but not mask 4.
bool nativeAxis(uint8_t mask, uint8_t cm, uint16_t ul, uint16_t lr) {
    if (mask == 0 || (cm & 2) == 0) return true;
    return ((int32_t(lr) + 4) >> 2) - (int32_t(ul) >> 2) == (1 << mask);
}

// A tile whose TMEM words a framebuffer filled samples that framebuffer's tile copy (named by the copy's id instead
// of a texture hash), read as other texels when the pixel size or format differs or a palette is used.
bool useTileCopy(const State& state, DrawCallTile& tile) {
    if (state.framebufferManager == nullptr) return false;
    const LoadTile& t = tile.loadTile;
    const TileCopyMatch match = state.framebufferManager->checkTileCopyTMEM(t.tmem, tile.lineWidth, t.siz, t.fmt);
    // Set even when no copy is taken below: the full sync reads this flag without usesTileCopy as
    // a need for the rows in RDRAM.
    tile.tileCopyUsed = match.overlapsTracked ? 1 : 0;
    if (match.id == 0 || !state.copyWithGPU) return false;
    tile.tileCopyWidth = uint16_t(std::min<uint32_t>(match.width, 0xFFFF));
    tile.tileCopyHeight = uint16_t(std::min<uint32_t>(match.height, 0xFFFF));
    tile.reinterpret = tile.tlut != 0 || match.reinterpret;
    tile.reinterpretSiz = match.siz;
    tile.reinterpretFmt = match.fmt;
    tile.usesTileCopy = true;
    tile.tmemHashOrID = match.id;
    return true;
}

}  // namespace

void State::loadTextureState() {
    Workload& w = workload();
    DrawCall& call = drawCall;
    uint32_t count = 0;
    TexelUse use = combinerTexelUse(call.colorCombiner, call.otherModeH);
    if ((call.otherModeH >> 16) & 1)
        count = call.textureLevels;
    else
        count = use.texel1 ? 2 : (use.texel0 ? 1 : 0);
    call.tileCount = count;
    if (count > 0) {
        auto& tiles = w.drawData.rdpTiles;
        auto& callTiles = w.drawData.callTiles;
        call.tileIndex = uint32_t(tiles.size());
        // Both arrays grow together, so one index finds a tile's shader record and its call
        // record.
        tiles.resize(call.tileIndex + count);
        callTiles.resize(call.tileIndex + count);
        for (uint32_t i = 0; i < count; i++) {
            const LoadTile& t = rdp->tiles[(call.textureTile + i) % 8];
            DrawCallTile& ct = callTiles[call.tileIndex + i];
            interop::RDPTile& rt = tiles[call.tileIndex + i];
            if (t.line == 0) {
                ct.valid = false;
                continue;
            }
            ct = DrawCallTile{};
            ct.loadTile = t;
            ct.valid = true;
            ct.tlut = call.otherModeH & 0xC000;
            const bool rgba32 = t.fmt == 0 && t.siz == 3;
            // A line counts 8-byte words: 8 words hold 32 texels at 16 bits. 32-bit RGBA takes the
            // extra shift because its texels are split over both halves of TMEM, so 8 words give
            // 32 there as well.
            ct.lineWidth = uint16_t(t.line << ((rgba32 ? 5 : 4) - t.siz));
            const uint16_t extS = clampExtent(t.masks, t.cms, t.uls, t.lrs);
            const uint16_t extT = clampExtent(t.maskt, t.cmt, t.ult, t.lrt);
            ct.sampleWidth = std::min<uint32_t>(t.masks ? (1u << std::min<uint8_t>(t.masks, 15)) : 0xFFFF, extS);
            ct.sampleHeight = std::min<uint32_t>(t.maskt ? (1u << std::min<uint8_t>(t.maskt, 15)) : 0xFFFF, extT);
            ct.rawTMEM = readsPastTMEM(t, ct.sampleWidth, ct.sampleHeight);
            ct.tmemHashOrID = rdp->tileReplacementHashes[(call.textureTile + i) % 8];
            rt.fmt = t.fmt;
            rt.siz = t.siz;
            rt.stride = t.line * 8u;
            rt.address = t.tmem * 8u;
            rt.palette = t.palette;
            rt.masks = t.masks ? (1u << std::min<uint8_t>(t.masks, 15)) : 0;
            rt.maskt = t.maskt ? (1u << std::min<uint8_t>(t.maskt, 15)) : 0;
            rt.shifts = shiftScale(t.shifts);
            rt.shiftt = shiftScale(t.shiftt);
            rt.uls = t.uls;
            rt.ult = t.ult;
            rt.cms = t.cms | (t.masks == 0 ? 2u : 0u);
            rt.cmt = t.cmt | (t.maskt == 0 ? 2u : 0u);
            if (call.textureEnabled) {
                rt.lrs = t.lrs;
                rt.lrt = t.lrt;
            } else {
                // With texturing off the tile shrinks to a single clamped texel, whatever the
                // coordinates.
                rt.lrs = rt.uls;
                rt.lrt = rt.ult;
                rt.cms |= 2;
                rt.cmt |= 2;
            }
            const bool native = nativeAxis(t.masks, t.cms, t.uls, t.lrs) && nativeAxis(t.maskt, t.cmt, t.ult, t.lrt);
            // Packs both axis classes into 1 to 9 and leaves 0 for no native sampler: wrap in S
            // with clamp in T gives 1 + 0 + 2 = 3.
            rt.nativeSampler = native ? 1 + 3 * samplerClass(t.masks, t.cms) + samplerClass(t.maskt, t.cmt) : 0;
            // useTileCopy stands first because its writes to the tile are needed whether or not
            // texels are reinterpreted.
            if (useTileCopy(*this, ct) && ct.reinterpret) rt.nativeSampler = 0;
        }
    }
    const uint32_t loads = uint32_t(w.drawData.loadOperations.size());
    // Adds the loads made since the last call noted them: with 5 loads, 3 noted and a zero count,
    // the count becomes 2 and the index 3.
    call.loadCount += loads - w.loadsNoted;
    call.loadIndex = loads - call.loadCount;
    w.loadsNoted = loads;
}

}  // namespace PRISMO
