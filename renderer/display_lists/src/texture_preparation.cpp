// The full sync's texture step: TMEM is replayed call by call so each call's textures are hashed from what TMEM
// held when it drew; with render to RAM the pairs are also rendered and written back, earlier pairs first where a
// later one reads what they drew.
#include "renderer/display_lists/state.h"

namespace PRISMO {
namespace {

bool drewAnything(const FramebufferPair& pair) { return pair.gameCallCount > 0; }
bool usesDepth(const FramebufferPair& pair) { return pair.depthCompare || pair.depthUpdate; }

// A rectangle that steps a whole power of two of texels per pixel over a copy of larger pixels read as smaller ones
// samples only every step-th texel: the copy is read with that offset and mask from a whole-texel uls.
void fixRectangleStep(const DrawCall& call, const LoadTile& tile, uint8_t copySiz, TileReinterpretation& r) {
    const int32_t dsdx = call.rectDsdx;
    if (tile.siz >= copySiz || dsdx < 2048 || dsdx % 1024 != 0 || tile.uls % 4 != 0) return;
    const uint32_t step = uint32_t(dsdx / 1024);
    if ((step & (step - 1)) != 0) return;
    r.texelShift[0] = (uint32_t(tile.uls) / 4) % step;
    r.texelMask[0] = ~(step - 1);
}

}  // namespace

// A tile reading a framebuffer's copy in another pixel size or format (or through a palette) reads a second copy
// that a reinterpretation operation of its pair fills from the first; the tile is named by that second copy.
void State::reinterpretTileCopy(Workload& w, FramebufferPair& pair, const DrawCall& call, DrawCallTile& t) {
    if (framebufferManager == nullptr) return;
    const LoadTile& tile = t.loadTile;
    uint64_t tlutHash = 0;
    if (t.tlut != 0 && textureCache != nullptr) {
        // Palettes of 4-bit texels start at their palette's entries.
        const uint16_t start = uint16_t(2048 + (tile.siz == 0 ? (tile.palette & 15) * 128 : 0));
        const uint16_t size = tile.siz == 0 ? 256 : 2048;
        tlutHash = textureManager.uploadTMEM(this, tile, textureCache, w.submissionFrame, start, size, size, 1, 0);
    }
    const uint64_t id = framebufferManager->findTileCopyId(t.tileCopyWidth, t.tileCopyHeight);
    if (id == 0) return;
    TileReinterpretation r;
    r.srcId = t.tmemHashOrID;
    r.srcSiz = t.reinterpretSiz;
    r.srcFmt = t.reinterpretFmt;
    r.dstId = id;
    r.dstSiz = tile.siz;
    r.dstFmt = tile.fmt;
    fixRectangleStep(call, tile, t.reinterpretSiz, r);
    const uint32_t sizeShift = t.reinterpretSiz > tile.siz ? t.reinterpretSiz - tile.siz : 0;
    r.ulScaleS = !(reinterpretationFixULS && (1u << sizeShift) >= uint32_t(tile.uls) / 4);
    r.ulScaleT = true;
    r.tlutHash = tlutHash;
    r.tlutFormat = t.tlut;
    pair.framebufferOperations.push_back(FramebufferManager::makeTileReinterpretation(r));
    t.tmemHashOrID = id;
}

void State::fullSyncFramebufferPairTiles(Workload& w, FramebufferPair& pair, uint32_t& loadCursor,
                                         uint32_t& tileCursor) {
    auto& loads = w.drawData.loadOperations;
    auto& tiles = w.drawData.callTiles;
    const uint64_t frame = w.submissionFrame;
    for (uint32_t j = 0; j < pair.projectionCount; j++) {
        const Projection& projection = pair.projections[j];
        for (uint32_t k = 0; k < projection.gameCallCount; k++) {
            const DrawCall& call = projection.gameCalls[k].callDesc;
            const size_t loadEnd = std::min<size_t>(size_t(call.loadIndex) + call.loadCount, loads.size());
            for (; loadCursor < loadEnd; loadCursor++) tmemReplay.load(*rdp, loads[loadCursor]);
            const size_t tileEnd = std::min<size_t>(size_t(call.tileIndex) + call.tileCount, tiles.size());
            for (; tileCursor < tileEnd; tileCursor++) {
                DrawCallTile& t = tiles[tileCursor];
                // Tiles read from a framebuffer copy are named by the copy, not by TMEM.
                if (!t.valid) continue;
                if (t.usesTileCopy) {
                    if (t.reinterpret) reinterpretTileCopy(w, pair, call, t);
                    continue;
                }
                if (textureCache == nullptr) continue;
                if (t.tmemHashOrID != 0)
                    textureManager.uploadEmpty(this, textureCache, frame, t.sampleWidth, t.sampleHeight,
                                               t.tmemHashOrID);
                else if (t.rawTMEM)
                    t.tmemHashOrID = textureManager.uploadTMEM(this, t.loadTile, textureCache, frame, 0, kTmemBytes,
                                                               t.sampleWidth, t.sampleHeight, t.tlut);
                else
                    t.tmemHashOrID = textureManager.uploadTexture(this, t.loadTile, textureCache, frame, t.sampleWidth,
                                                                  t.sampleHeight, t.tlut);
            }
        }
    }
}

void State::prepareFrameTiles(Workload& w) {
    tmemReplay.begin(*rdp);
    uint32_t loadCursor = 0, tileCursor = 0;
    for (uint32_t p = 0; p < w.fbPairCount; p++) fullSyncFramebufferPairTiles(w, w.fbPairs[p], loadCursor, tileCursor);
    tmemReplay.finish(*rdp);
}

void State::prepareTextures(Workload& w) {
    const bool toRAM = extRenderToRAM == 0xFF ? renderToRAM : extRenderToRAM != 0;
    if (toRAM && renderToRAMSeam != nullptr) {
        renderToRAMFrame(w);
    } else {
        prepareFrameTiles(w);
        if (textureCache != nullptr) textureCache->waitForGPUUploads();
    }
    evictedHashes.clear();
    if (textureCache != nullptr && textureCache->evict(nextWorkloadId, evictedHashes))
        textureManager.removeHashes(evictedHashes);
    if (toRAM && renderToRAMSeam != nullptr) {
        if (textureCache != nullptr) textureCache->decrementLock();
        renderToRAMSeam->endFrame();
        checkRDRAMPending = true;
    }
}

void State::renderToRAMFrame(Workload& w) {
    RenderToRAMSeam& seam = *renderToRAMSeam;
    seam.processVertices(w);
    for (uint32_t p = 0; p < w.fbPairCount; p++)
        if (drewAnything(w.fbPairs[p])) seam.prepareTargets(w, p);
    seam.dropResizedFramebuffers();
    if (textureCache != nullptr) textureCache->incrementLock();
    seam.beginCommands();
    tmemReplay.begin(*rdp);
    uint32_t rendered = 0, loadCursor = 0, tileCursor = 0;
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        FramebufferPair& pair = w.fbPairs[p];
        if (p == 0 && !copyWithGPU) pair.syncRequired = false;
        if (p > 0 && !copyWithGPU) pair.syncRequired = true;
        if (pair.syncRequired && rendered < p) {
            renderPairs(w, rendered, p);
            rendered = p;
            seam.beginCommands();
        }
        fullSyncFramebufferPairTiles(w, pair, loadCursor, tileCursor);
    }
    tmemReplay.finish(*rdp);
    renderPairs(w, rendered, w.fbPairCount);
}

void State::renderPairs(Workload& w, uint32_t first, uint32_t end) {
    if (first >= end) return;
    RenderToRAMSeam& seam = *renderToRAMSeam;
    seam.setupPairs(w, first, end);
    for (uint32_t p = first; p < end; p++) {
        seam.recordPair(w, p);
        if (!drewAnything(w.fbPairs[p])) continue;
        seam.copyTargetToNative(w, p, false, nativeCopyCounter++);
        if (usesDepth(w.fbPairs[p])) seam.copyTargetToNative(w, p, true, nativeCopyCounter++);
    }
    seam.executeAndWait();
    for (uint32_t p = first; p < end; p++) {
        if (!drewAnything(w.fbPairs[p])) continue;
        seam.copyNativeToRAM(w, p, false);
        if (usesDepth(w.fbPairs[p])) seam.copyNativeToRAM(w, p, true);
    }
}

}  // namespace PRISMO
