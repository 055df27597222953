// The state hub: interrupts, the return-address stack and the draw call being assembled.
#include "renderer/display_lists/state.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "combiner.h"

namespace PRISMO {
namespace {

// Collects register changes and triangles into one draw call and hands it to the workload when
// state changes. Changes are marked in drawStatus; checkDrawState flushes the triangles gathered
// under the old state, and loadDrawState then copies just the marked values from the RSP and RDP
// into the call. Sprite commands bracket a run of flushed calls so that it can be recorded under a
// replacement hash. The rest raises interrupts, keeps display list return addresses and serves the
// paused editor.
constexpr uint32_t kLightingBit = 0x20000;
// Point lighting needs this geometry bit and the RSP's own pointLighting flag together.
constexpr uint32_t kPointLightingBit = 0x400000;

}  // namespace

State::State(RdramView rdramView, uint32_t* miRegister, std::function<void()> check)
    : rdram(rdramView), miInterrupt(miRegister), checkInterrupts(std::move(check)) {
    // Both processors must exist before reset, which calls into them.
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    reset();
}

void State::reset() {
    dlStartAddress = 0;
    dlCounter = 0;
    nextWorkloadId = 0;
    checkRDRAMPending = true;
    lastVIFramebufferHash = 0;
    viRepeatCount = 0;
    inspectedWorkloadCursor = 0;
    inspected = nullptr;
    lightsActive = false;
    spriteCommand = 0;
    rsp->reset();
    rdp->reset();
    resetDrawCall();
}

void State::dpInterrupt() {
    // Bit 0x20 is the DP interrupt in the MI register. It is set before the callback so that the
    // callback can see it.
    if (miInterrupt != nullptr) *miInterrupt |= 0x20;
    if (checkInterrupts) checkInterrupts();
}

void State::spInterrupt() {
    if (miInterrupt != nullptr) *miInterrupt |= 0x01;
    if (checkInterrupts) checkInterrupts();
}

void State::pushReturnAddress(DLPosition position) {
    // Deeper nesting than any microcode allows is ignored rather than grown without bound.
    if (returnAddressStack.size() < kReturnStackDepth) returnAddressStack.push_back(position);
}

DLPosition State::popReturnAddress() {
    // Returning with nothing on the stack ends the display list.
    if (returnAddressStack.empty()) return kEndOfList;
    DLPosition position = returnAddressStack.back();
    returnAddressStack.pop_back();
    return position;
}

// Has to run before loadDrawState, or the pending triangles would be drawn with the new state. It
// leaves the marks in place: flush records them in the call and loadDrawState consumes them.
bool State::checkDrawState() {
    if (drawStatus == 0) return false;
    flush();
    return true;
}

void State::loadDrawState() {
    const uint32_t s = drawStatus;
    auto marked = [s](DrawAttribute a) { return (s >> a) & 1u; };
    DrawCall& call = drawCall;
    if (marked(DrawAttribute::Combine)) call.colorCombiner = rdp->combine;
    if (marked(DrawAttribute::OtherMode)) {
        call.otherModeL = rdp->otherModeL;
        call.otherModeH = rdp->otherModeH;
    }
    if (marked(DrawAttribute::GeometryMode)) call.geometryMode = rsp->geometryMode();
    if (marked(DrawAttribute::PrimColor)) {
        call.primColor = rdp->primColor;
        call.primLOD = rdp->primLOD;
    }
    if (marked(DrawAttribute::PrimDepth)) call.primDepth = rdp->primDepth;
    if (marked(DrawAttribute::EnvColor)) call.envColor = rdp->envColor;
    if (marked(DrawAttribute::FogColor)) call.fogColor = rdp->fogColor;
    if (marked(DrawAttribute::BlendColor)) call.blendColor = rdp->blendColor;
    if (marked(DrawAttribute::FillColor)) call.fillColor = rdp->fillColor;
    if (marked(DrawAttribute::Convert))
        for (int i = 0; i < 6; i++) call.convertK[i] = rdp->convertK[i];
    if (marked(DrawAttribute::Key)) {
        call.keyCenter = rdp->keyCenter;
        call.keyScale = rdp->keyScale;
    }
    if (marked(DrawAttribute::Scissor)) {
        call.scissorRect = rdp->scissorRect;
        call.scissorMode = rdp->scissorMode;
    }
    // Comes after the combiner and other modes are copied, as a change to either reloads the
    // texture state too.
    if (marked(DrawAttribute::Combine) || marked(DrawAttribute::OtherMode) || marked(DrawAttribute::Texture))
        loadTextureState();
    if (marked(DrawAttribute::Lights)) lightsActive = rsp->lightCount > 0;
    if (marked(DrawAttribute::ObjRenderMode)) call.objRenderMode = rsp->objRenderMode;
    if (marked(DrawAttribute::Extended)) {
        call.vertexTestZ = rsp->vertexTestZMode;
        call.vertexTestZIndex = rsp->vertexTestZSlot;
    }
    if (marked(DrawAttribute::ExtendedFlags)) call.extendedFlags = rdp->extendedFlags;
    drawStatus = 0;
}

void State::flush() {
    // Without triangles nothing is emitted, so several state changes in a row cost no empty calls.
    if (drawCall.triangleCount == 0) return;
    Workload& w = workload();
    if (w.fbPairCount == 0) return;
    FramebufferPair& pair = w.currentPair();
    drawCall.cullBothMask = rsp->cullBothMask;
    drawCall.shadingSmoothMask = rsp->shadingSmoothMask;
    drawCall.noNearClipping = rsp->noNearClipping;
    drawCall.changedAttributes = drawStatus;
    drawCall.callIndex = w.gameCallCount++;
    if (spriteCommand != 0) {
        // The first call of a sprite command notes where it will land. This must precede
        // addGameCall: the projection's call count at this point is the index the new call
        // receives.
        if (spriteCallCount == 0) {
            spriteFirstPair = int32_t(w.currentFramebufferPairIndex());
            spriteFirstProjection = pair.projectionCount == 0 ? 0 : int32_t(pair.projectionCount - 1);
            spriteFirstCall =
                pair.projectionCount == 0 ? 0 : int32_t(pair.projections[pair.projectionCount - 1].gameCallCount);
        }
        spriteCallCount++;
    }
    GameCall call;
    call.callDesc = drawCall;
    pair.addGameCall(call);
    // Lit calls feed the light summary of the projection they landed in.
    if (drawCall.geometryMode & kLightingBit) {
        LightManager& lights = pair.projections[pair.projectionCount - 1].lightManager;
        const bool pointLighting = rsp->pointLighting && (drawCall.geometryMode & kPointLightingBit);
        // The ambient light sits in the entry right after the counted lights, which is why it is
        // read at index count.
        const int32_t count = std::min<int32_t>(rsp->lightCount, int32_t(kMaxLightCount));
        for (int32_t i = 0; i < count; i++) lights.processLight(rsp->lights[i], pointLighting);
        lights.processAmbientLight(rsp->lights[count]);
    }
    // The calls drawn under a vertex depth test take indices from its output, which is sized by their count.
    if (drawCall.vertexTestZ == 1) {
        extTriangleCounting = 1;
    } else if (drawCall.vertexTestZ == 2) {
        extTriangleCounting = 0;
    } else if (extTriangleCounting != 0) {
        w.testZIndexCount += 3 * drawCall.triangleCount;
    }
    // Only per-call data is cleared; colours, modes and the like carry over to the next call. The
    // matrix range is reset inverted, so the first index that widens it sets both ends.
    drawCall.rectDsdx = drawCall.rectDtdy = 0;
    drawCall.loadIndex = drawCall.loadCount = 0;
    drawCall.minWorldMatrix = 0xFFFF;
    drawCall.maxWorldMatrix = 0;
    drawCall.triangleCount = 0;
    drawCall.rect.reset();
}

// Starts a fresh call without flushing, so pending triangles are discarded. Key, convert, vertex
// test index and extra parameters are carried over, and every attribute is marked so that the next
// loadDrawState fetches them all.
void State::resetDrawCall() {
    DrawCall fresh;
    fresh.keyCenter = drawCall.keyCenter;
    fresh.keyScale = drawCall.keyScale;
    for (int i = 0; i < 6; i++) fresh.convertK[i] = drawCall.convertK[i];
    fresh.vertexTestZIndex = drawCall.vertexTestZIndex;
    fresh.extraParams = drawCall.extraParams;
    drawCall = fresh;
    drawStatus = kAllDrawAttributes;
}

void State::clearExtended() {
    extRefreshRate = 0xFFFF;
    extRenderToRAM = 0xFF;
    extTriangleCounting = 0;
    extDitherNoiseStrength = 1.0f;
    extendedRDRAM = false;
    rsp->clearExtended();
    rdp->clearExtended();
}

void State::startSpriteCommand(uint64_t replacementHash) {
    // Repeating the open command's hash continues it. For another hash the flush runs while the
    // old one is still set, so earlier triangles are not counted towards the new command.
    if (replacementHash == spriteCommand) return;
    flush();
    spriteCallCount = 0;
    spriteCommand = replacementHash;
}

void State::endSpriteCommand() {
    if (spriteCommand == 0) return;
    // Flushing first lets the last pending call enter the count. A command that drew nothing
    // leaves no entry, and hash 0 means that none is open.
    flush();
    if (spriteCallCount != 0)
        workload().spriteCommands.push_back(
            {spriteFirstPair, spriteFirstProjection, spriteFirstCall, spriteCallCount, spriteCommand});
    spriteCommand = 0;
}

void State::updateMultisampling(uint32_t sampleCount, bool sampleLocationsSupported) {
    if (multisampling != nullptr) {
        multisampling->generatePattern(sampleCount, sampleLocationsSupported);
        multisampling->destroyAllFramebuffers();
        multisampling->destroyAllTargets();
        multisampling->setTargetMultisampling();
        multisampling->releaseDummyDepthTarget();
        multisampling->updateRendererMultisampling();
    }
    updateRenderFlagSampleCount(sampleCount);
}

void State::inspect() {
    if (gameEditor) gameEditor(*this);
}

void State::inspect(Workload& workload) {
    // Set before the editor runs, because inspectedWorkload asserts that it is not null.
    inspected = &workload;
    inspect();
}

Workload& State::inspectedWorkload() {
    assert(inspected != nullptr);
    return *inspected;
}

bool State::skipWhilePaused(bool highLevel) {
    if (!debuggerPaused) return false;
    // The list is skipped, but its interrupts are still raised so that a game waiting on them can
    // go on; the SP one is added for high-level lists.
    dpInterrupt();
    if (highLevel) spInterrupt();
    return true;
}

void State::updateRenderFlagSampleCount(uint32_t sampleCount) {
    // Stores the base-2 logarithm, so 8 samples become 3. Any other count keeps the previous
    // value.
    switch (sampleCount) {
        case 1:
            renderFlagSampleCount = 0;
            break;
        case 2:
            renderFlagSampleCount = 1;
            break;
        case 4:
            renderFlagSampleCount = 2;
            break;
        case 8:
            renderFlagSampleCount = 3;
            break;
        default:
            break;
    }
}

}  // namespace PRISMO
