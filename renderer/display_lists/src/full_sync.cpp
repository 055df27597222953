// The full sync: closes the last call and pair, fills each call's raster-shader key and parameter records, uploads
// the draw data through the seam and hands the workload over.
#include <algorithm>

#include "blender.h"
#include "combiner.h"
#include "renderer/display_lists/call_presets.h"
#include "renderer/display_lists/state.h"
#include "renderer/display_lists/tile_sampling.h"
#include "renderer/interop/key_flags.h"

namespace PRISMO {
namespace {

using namespace interop::key_flags;
using namespace interop::other_mode;

bool isFill(uint32_t otherModeH) { return ((otherModeH >> kCycleTypeShift) & 3) == kCycleFill; }

interop::ExtraParams defaultExtraParams(const DrawCall& call) {
    interop::ExtraParams e{};
    e.uvDetailScale = 1.0f;
    e.reflectionFresnelFactor = 1.0f;
    e.specularColor = {0.5f, 0.5f, 0.5f};
    e.specularExponent = 5.0f;
    e.solidAlphaMultiplier = 1.0f;
    e.shadowAlphaMultiplier = 1.0f;
    e.shadowRayBias = 1.0f;
    e.lightGroupMaskBits = 0xFFFFFFFF;
    // Nothing assigns the material mask; it is written as 0 so the record holds no stale bits.
    e.enabledAttributes = 0;
    if ((call.otherModeL & kZModeMask) == kZModeDecal) {
        e.depthOrderBias = 0.02f;
        e.depthDecalBias = 0.02f;
    } else if ((call.otherModeL & (kZCompare | kZUpdate)) == 0) {
        e.selfLight = {1.0f, 1.0f, 1.0f};
        e.lightGroupMaskBits = 0;
    }
    return e;
}

interop::RDPParams rdpParams(const DrawCall& c) {
    interop::RDPParams p{};
    p.primColor = c.primColor;
    p.primLOD = c.primLOD;
    p.primDepth = c.primDepth;
    p.envColor = c.envColor;
    p.fogColor = c.fogColor;
    p.blendColor = c.blendColor;
    p.keyCenter = c.keyCenter;
    p.keyScale = c.keyScale;
    for (int i = 0; i < 6; i++) p.convertK[i] = c.convertK[i];
    return p;
}

uint32_t tileBits(const interop::RDPTile& t) { return (t.cms & 3) | ((t.cmt & 3) << 2); }

// A tile reading rows of a framebuffer drawn this frame without its GPU copy needs those rows in RDRAM first.
bool readsFramebufferFromRAM(const DrawCall& c, const Workload& w) {
    const size_t end = std::min<size_t>(size_t(c.tileIndex) + c.tileCount, w.drawData.callTiles.size());
    for (size_t i = c.tileIndex; i < end; i++) {
        const DrawCallTile& tile = w.drawData.callTiles[i];
        if (tile.valid && tile.tileCopyUsed == 1 && !tile.usesTileCopy) return true;
    }
    return false;
}

}  // namespace

void State::fillShaderFlags(GameCall& call, const Projection& projection, const Workload& w) const {
    const DrawCall& c = call.callDesc;
    uint32_t f = 0;
    const bool viewport = projection.usesViewport();
    if (projection.type == Projection::Type::Rectangle) f |= kRectangle;
    if (!viewport || c.noNearClipping) f |= kNoNearClipping;
    if (viewport && (c.geometryMode & c.cullBothMask)) f |= kCullBoth;
    if (!viewport || (c.geometryMode & c.shadingSmoothMask)) f |= kSmoothShading;
    const uint32_t trueBilerp = (c.extendedFlags >> TrueBilerpShift) & 3;
    const bool bilinear = (c.otherModeH & kTextureFilterMask) == kTextureFilterBilinear;
    if (trueBilerp == 2 || (trueBilerp == 1 && bilinear) || !threePointFiltering) f |= kLinearFiltering;
    // The blender's code: which approximation the raster shaders use where fixed-function blending falls short.
    f |= (Blender::checkEmulationRequirements(c.otherModeL, c.otherModeH).approximation & 3)
         << kBlenderApproximationShift;
    const bool lod = (c.otherModeH & kTextureLOD) != 0;
    if (c.tileCount > 0) {
        const auto* tiles = &w.drawData.rdpTiles[c.tileIndex];
        bool agree = true;
        if (lod && c.tileCount > 1)
            for (uint32_t i = 1; i < c.tileCount; i++)
                agree &= tileBits(tiles[i]) == tileBits(tiles[0]) && tiles[i].fmt == tiles[0].fmt &&
                         tiles[i].siz == tiles[0].siz;
        if (!agree) {
            f |= kTilesDisagree;
        } else {
            const interop::RDPTile& t0 = tiles[0];
            const interop::RDPTile& t1 = (!lod && c.tileCount > 1) ? tiles[1] : tiles[0];
            f |= tileBits(t0) << kTile0WrapShift | tileBits(t1) << kTile1WrapShift;
            f |= (t0.nativeSampler & 0xF) << kTile0NativeSamplerShift | (t1.nativeSampler & 0xF)
                                                                            << kTile1NativeSamplerShift;
        }
        for (uint32_t i = 0; i < c.tileCount; i++)
            if (w.drawData.callTiles[c.tileIndex + i].rawTMEM) f |= kRawTMEM;
    }
    const TexelUse use = combinerTexelUse(c.colorCombiner, c.otherModeH);
    if (use.texel0) f |= kTexel0;
    if (use.texel1) f |= kTexel1;
    // Rectangles are upscaled as "Upscale 2D Mode" says (Scaled Only: those not drawn 1:1) or when forced.
    const bool rectangle = projection.type == Projection::Type::Rectangle;
    if (!rectangle || upscale2DMode == kUpscale2DAll || (c.extendedFlags & ForceUpscale2D) != 0 ||
        (upscale2DMode == kUpscale2DScaledOnly && !c.identityRectScale()))
        f |= kUpscale;
    if (lod && (scaleLOD || (c.extendedFlags & ForceScaleLOD) != 0)) f |= kScaleLOD;
    if (usesHDR) f |= kHDRTarget;
    f |= (renderFlagSampleCount & 3) << kSampleCountShift;
    call.shaderDesc = {uint32_t(c.colorCombiner), uint32_t(c.colorCombiner >> 32), c.otherModeL, c.otherModeH, f};
}

void State::fullSync() {
    flush();
    submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    Workload& w = workload();
    // Framebuffer work that no pair took goes with the last one, or one on the current colour image.
    if (hasFramebufferOperationsPending()) {
        if (w.fbPairCount == 0)
            w.addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz,
                                 rdp->colorImage.width, rdp->depthImageAddress);
        flushFramebufferOperations(w.currentPair());
    }
    w.ditherNoiseStrength = extDitherNoiseStrength;
    for (DrawCallTile& tile : w.drawData.callTiles)
        if (tile.valid) settleSampledTile(tile);
    uint32_t rspIndex = 0, rdpIndex = 0;
    for (uint32_t p = 0; p < w.fbPairCount; p++) {
        FramebufferPair& pair = w.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                GameCall& call = projection.gameCalls[k];
                call.interpolationEnabled = true;
                call.interpolationValue = 0.0f;
                uint32_t& index = projection.usesViewport() ? rspIndex : rdpIndex;
                (projection.usesViewport() ? call.rspIndexStart : call.rdpIndexStart) = index;
                index += 3 * call.callDesc.triangleCount;
                fillShaderFlags(call, projection, w);
                if (readsFramebufferFromRAM(call.callDesc, w)) pair.syncRequired = true;
                if (!isFill(call.callDesc.otherModeH)) seam->submitShaderKey(call.shaderDesc);
                w.drawData.rdpParams.push_back(rdpParams(call.callDesc));
                w.drawData.renderParams.push_back(call.shaderDesc);
                call.callDesc.extraParams = defaultExtraParams(call.callDesc);
                w.drawData.extraParams.push_back(call.callDesc.extraParams);
            }
        }
    }
    w.drawData.gpuTiles.resize(w.drawData.callTiles.size());
    w.updateDrawDataRanges();
    seam->uploadDrawData(w, w.uploadRecords(false));
    w.updateOutputBuffers();
    w.nextDrawDataRanges();
    prepareTextures(w);
    // Presets match calls by their texture hashes, which the texture preparation settles.
    applyCallPresets(presets, w);
    w.gameFrameRate = extRefreshRate != 0xFFFF ? extRefreshRate : viHistory.logicalRateFromFactors();
    inspectedWorkloadCursor = seam->workloadWriteCursor();
    inspected = &w;
    if (developerMode) inspect();
    appendPresetLights(presets.lights, w);
    w.workloadId = ++workloadCounter;
    w.presentId = presentCounter;
    w.paused = false;
    seam->advanceWorkload();
    // The queue keeps the workload just handed over intact until the next one is published.
    presentEarlyFrom(w);
    seam->currentWorkload().begin(nextWorkloadId++);
    if (framebufferManager != nullptr) {
        framebufferManager->clearUsedTileCopies();
        framebufferManager->resetTracking();
    }
    // Routing and overrides live for one frame.
    disableExtendedGBI();
    clearExtended();
    // Records the next workload refers to by index start over: hand them over again at their next use.
    rsp->pairProjection = -1;
    rsp->projChanged = rsp->viewportChanged = true;
    rsp->fogChanged = rsp->lookAtChanged = rsp->lightsChanged = true;
    if (!rsp->modelViewProjInserted) rsp->modelViewProjChanged = true;
    fullSyncCount++;
}

}  // namespace PRISMO
