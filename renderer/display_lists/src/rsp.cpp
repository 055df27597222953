// Signal-processor geometry state: segments, matrices, viewport and modes.
#include "renderer/display_lists/rsp.h"

#include <cmath>

#include "renderer/display_lists/gbi.h"
#include "renderer/display_lists/row_math.h"
#include "renderer/display_lists/state.h"

namespace PRISMO {

// Reads a 64-byte s15.16 matrix. The sixteen signed integer halves come first and the sixteen
// fraction halves follow 32 bytes later. Integer half 0xFFFF with fraction 0x8000 gives
// 0xFFFF8000, which is -0.5. The first glm index is the console row, so products must go through
// the row helpers rather than glm's own operator. Callers check the 64-byte range before calling.
glm::mat4 readFixedMatrix(const RdramView& rdram, uint32_t address) {
    glm::mat4 m(0.0f);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // The 64-bit sum keeps an address near the top of the 32-bit range from wrapping.
            const int64_t offset = int64_t(address) + r * 8 + c * 2;
            const int16_t integer = int16_t(rdram.half(offset));
            const uint16_t fraction = rdram.half(offset + 32);
            m[r][c] = float(int32_t(uint32_t(uint16_t(integer)) << 16 | fraction)) / 65536.0f;
        }
    return m;
}

RSP::RSP(State* owner) : state(owner) { reset(); }

// Each depth counts live levels, so it starts at 1 and the top of a stack is always at depth - 1.
// No method here lets a depth fall below 1, which is what makes that index valid.
void RSP::reset() {
    modelViewDepth = projDepth = viewportDepth = geometryModeDepth = otherModeDepth = 1;
    modelViewStack.fill(glm::mat4(0.0f));
    viewStack[0] = projStack[0] = viewProjStack[0] = invViewProjStack[0] = glm::mat4(0.0f);
    modelViewProj = glm::mat4(0.0f);
    modelViewSegmented.fill(0);
    modelViewPhysical.fill(0);
    for (auto& v : vertices) v.fill(0);
    vertexSlots.fill(0);
    vertexUsed.reset();
    for (auto& l : lights) l.fill(0);
    lightCount = fogBase = lightBase = lightTotal = lookAtBase = 0;
    lookAt = {};
    fog = {};
    texTile = texLevels = texOn = 0;
    texScaleS = texScaleT = 0;
    segments.fill(0);
    vertexProjIndex = vertexWorldIndex = vertexFogIndex = vertexLightIndex = vertexLookAtIndex = 0;
    vertexLightCount = 0;
    // The -1 in pairProjection makes the next vertex load register a projection even if no matrix
    // or viewport has changed.
    projChanged = invViewProjValid = viewportChanged = modelViewProjChanged = modelViewProjInserted = false;
    pairProjection = -1;
    viewportStack[0] = {};
    // Entries hold the low word first and the high word second, the reverse of the argument order
    // of setOtherMode.
    otherModeStack[0] = {0, 0x00080CFF};
    geometryModeStack[0] = 0x00800000;
    // Fog and look-at start out changed so that their defaults are appended to the workload on
    // first use, giving the vertex indices an entry to refer to.
    fogChanged = lookAtChanged = true;
    lightsChanged = false;
    viewportOrigin = 0x800;
    vertexTestZMode = 0;
    vertexTestZSlot = 0;
    forceBranch = false;
    modelViewGroup = projGroup = TransformGroup{};
    modelViewGroupChanged = projGroupChanged = false;
    modelViewGroupIndex = projGroupIndex = 0;
}

// Copies the values that depend on the active GBI, so the matrix and triangle code can test plain
// members. It has to run again whenever another GBI takes over, or parameter bits would be read
// with the wrong masks.
void RSP::setGBI(const GBI& gbi) {
    noNearClipping = gbi.flags[1];
    hVariant = gbi.flags[3];
    pointLighting = gbi.pointLighting;
    cullBothMask = gbi.constant(G_CULL_BOTH);
    cullFrontValue = gbi.constant(G_CULL_FRONT);
    mtxProjectionMask = gbi.constant(G_MTX_PROJECTION);
    mtxLoadMask = gbi.constant(G_MTX_LOAD);
    mtxPushMask = gbi.constant(G_MTX_PUSH);
    shadingSmoothMask = gbi.constant(G_SHADING_SMOOTH);
}

// Bits 24 to 27 choose a segment and the low 24 bits are added to its base. With segments[6] at
// 0x200000, 0x06001000 becomes 0x201000. With extended RDRAM on, an address with bit 31 set is
// already resolved and passes unchanged.
uint32_t RSP::fromSegmented(uint32_t a) const {
    if ((a & 0x80000000u) && state->extendedRDRAM) return a;
    return (a & 0xFFFFFF) + segments[(a >> 24) & 0xF];
}

// Gives an address usable as an offset into the RDRAM view. Bit 31 is stripped from extended
// addresses. Others are cut to 24 bits and rounded down to 8 bytes, so 0x201004 becomes 0x201000.
uint32_t RSP::fromSegmentedMasked(uint32_t a) const {
    const uint32_t r = fromSegmented(a);
    if ((r & 0x80000000u) && state->extendedRDRAM) return r & 0x7FFFFFFF;
    return r & 0xFFFFF8;
}

namespace {

// In the row-vector layout the last column feeds w. With 0, 0, 0, 1 there, a point's w passes
// through unchanged.
bool isAffine(const glm::mat4& m) { return m[0][3] == 0 && m[1][3] == 0 && m[2][3] == 0 && m[3][3] == 1; }
bool isIdentity(const glm::mat4& m) { return m == glm::mat4(1.0f); }

}  // namespace

// Applies a matrix command to the top of the projection or the model-view stack. Nothing is sent
// to the workload here: the change flags make the next vertex load append the new transforms, so
// several matrices set in a row cost one entry.
void RSP::matrix(uint32_t address, uint8_t params) {
    const uint32_t physical = fromSegmentedMasked(address);
    // A matrix outside the window is ignored whole.
    if (!state->rdram.contains(physical, 64)) return;
    const glm::mat4 m = readFixedMatrix(state->rdram, physical);
    if (params & mtxProjectionMask) {
        const int i = projDepth - 1;
        if (params & mtxLoadMask) {
            viewProjStack[i] = m;
            // A loaded matrix may already combine camera and projection. It is then split so the
            // two parts are recorded apart; otherwise the whole matrix counts as projection and
            // the view is identity.
            if (isMatrixViewProj(m)) {
                matrixDecomposeViewProj(m, viewStack[i], projStack[i]);
            } else {
                projStack[i] = m;
                viewStack[i] = glm::mat4(1.0f);
            }
        } else {
            // The new matrix goes on the left, so with row vectors it acts on a point before what
            // was already there.
            viewProjStack[i] = rowMultiply(m, viewProjStack[i]);
            // An affine factor leaves w alone and is taken as camera movement, so it goes to the
            // view part. Other factors go to the projection part.
            if (isAffine(m) && !isIdentity(m))
                viewStack[i] = rowMultiply(m, viewStack[i]);
            else
                projStack[i] = rowMultiply(m, projStack[i]);
        }
        projSegmented[i] = address;
        projPhysical[i] = physical;
        projChanged = true;
        // The cached inverse belongs to the previous matrix and must not be used to recover a
        // world transform.
        invViewProjValid = false;
    } else {
        // At depth 32 the push is skipped, but the load or multiply below still changes the
        // current top.
        if ((params & mtxPushMask) && modelViewDepth < 32) {
            modelViewStack[modelViewDepth] = modelViewStack[modelViewDepth - 1];
            modelViewDepth++;
        }
        const int t = modelViewDepth - 1;
        modelViewStack[t] = (params & mtxLoadMask) ? m : rowMultiply(m, modelViewStack[t]);
        modelViewSegmented[t] = address;
        modelViewPhysical[t] = physical;
    }
    modelViewProjChanged = true;
}

// The bottom level is never removed, so a count larger than the stack stops at depth 1. The
// product is marked stale only when a level was really dropped.
void RSP::popMatrix(uint32_t count) {
    for (uint32_t i = 0; i < count && modelViewDepth > 1; i++) {
        modelViewDepth--;
        modelViewProjChanged = true;
    }
}

// Overwrites 32 bits inside a matrix in its console layout. Adding 0x80 in 16 bits maps offsets
// 0xFF80 to 0xFFBF to the model-view matrix, 0xFFC0 to 0xFFFF to the view-projection matrix and 0
// to 0x3F to their product. Other offsets are ignored.
void RSP::insertMatrix(uint32_t offset, uint32_t value) {
    const uint16_t w = uint16_t(offset + 0x80);
    if (w > 0xBF) return;
    glm::mat4* target;
    uint32_t k;
    if (w >= 0x80) {
        target = &modelViewProj;
        modelViewProjInserted = true;
        k = w - 0x80;
    } else if (w >= 0x40) {
        target = &viewProjStack[projDepth - 1];
        projChanged = true;
        invViewProjValid = false;
        k = w - 0x40;
    } else {
        target = &modelViewStack[modelViewDepth - 1];
        k = w;
    }
    // The first 32 bytes hold integer halves and the rest fractions. For k = 0x24, kk is 4, which
    // selects the fraction halves of row 0, columns 2 and 3.
    const uint32_t kk = k < 32 ? k : k - 32;
    const uint32_t row = kk / 8, column = (kk / 2) & 3;
    auto patch = [&](uint32_t c, uint16_t half) {
        // A write starting at column 3 has no second element in its row, so that half is dropped.
        if (c > 3) return;
        float& e = (*target)[row][c];
        // The element goes back to fixed point so one half can change while the other survives:
        // 1.5 is 0x00018000, and a new integer half of 2 gives 0x00028000, or 2.5.
        const int32_t fixed = int32_t(std::lround(double(e) * 65536.0));
        const uint32_t bits =
            k < 32 ? (uint32_t(half) << 16) | (uint32_t(fixed) & 0xFFFF) : (uint32_t(fixed) & 0xFFFF0000u) | half;
        e = float(int32_t(bits)) / 65536.0f;
    };
    patch(column, uint16_t(value >> 16));
    patch(column + 1, uint16_t(value));
}

// Replaces the combined matrix directly. Clearing the changed flag stops the next vertex load from
// recomputing over it, and the inserted flag makes that load derive a matching world transform.
void RSP::forceMatrix(uint32_t address) {
    const uint32_t physical = fromSegmentedMasked(address);
    if (!state->rdram.contains(physical, 64)) return;
    modelViewProj = readFixedMatrix(state->rdram, physical);
    modelViewProjChanged = false;
    modelViewProjInserted = true;
}

void RSP::computeModelViewProj() {
    modelViewProj = rowMultiply(modelViewStack[modelViewDepth - 1], viewProjStack[projDepth - 1]);
    modelViewProjChanged = false;
    modelViewProjInserted = false;
}

// A zero in the last diagonal element means w has no constant term, as in a perspective matrix.
// The check on the y scale keeps an all-zero matrix, such as the one reset leaves, from counting
// as perspective.
Projection::Type RSP::getCurrentProjectionType() const {
    const glm::mat4& p = projStack[projDepth - 1];
    return (p[3][3] == 0.0f && std::fabs(p[1][1]) > 1e-6f) ? Projection::Type::Perspective
                                                           : Projection::Type::Orthographic;
}

// Appends the current projection state if it changed, then makes the framebuffer pair use it. A
// current pair must exist before this is called.
void RSP::addCurrentProjection(Projection::Type type) {
    Workload& w = state->workload();
    DrawData& d = w.drawData;
    // The group has to be appended first, because the projection entry below stores its index.
    if (projGroupChanged) {
        projGroupIndex = int32_t(d.transformGroups.size());
        d.transformGroups.push_back(projGroup);
        projGroupChanged = false;
    }
    if (projChanged || viewportChanged) {
        vertexProjIndex = uint16_t(d.viewTransforms.size());
        // The address leads to the position the next entry will take, so matrixId can later find
        // the group by address. The value must be read before the push.
        w.transformAddressMap.emplace(projPhysical[projDepth - 1], uint32_t(d.viewProjTransformGroups.size()));
        d.viewTransforms.push_back(viewStack[projDepth - 1]);
        d.projTransforms.push_back(projStack[projDepth - 1]);
        d.viewProjTransforms.push_back(viewProjStack[projDepth - 1]);
        d.viewProjTransformGroups.push_back(uint32_t(projGroupIndex));
        d.rspViewports.push_back(viewportStack[viewportDepth - 1]);
        d.viewportOrigins.push_back(viewportOrigin);
        projChanged = viewportChanged = false;
    }
    pairProjection = int32_t(w.currentPair().changeProjection(vertexProjIndex, type));
}

void RSP::setViewport(uint32_t address) {
    setViewport(address, viewportAlignOrigin, viewportAlignOffsetX, viewportAlignOffsetY);
}

// Reads a 16-byte viewport record: scale in the first half, translation in the second. X and y are
// in quarter pixels, so 640 becomes 160. The offsets are added before the scaling and are
// therefore quarter pixels too.
void RSP::setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint32_t a = fromSegmentedMasked(address);
    if (!state->rdram.contains(a, 16)) return;
    const RdramView& r = state->rdram;
    interop::RSPViewport& v = viewportStack[viewportDepth - 1];
    v.scale = {float(int16_t(r.half(a))) * 0.25f, float(int16_t(r.half(a + 2))) * 0.25f,
               float(int16_t(r.half(a + 4))) / 1024.0f};
    const int32_t tx = state->rdp->movedFromOrigin(int16_t(r.half(a + 8)), origin) + offsetX;
    const int32_t ty = int16_t(r.half(a + 10)) + offsetY;
    v.translate = {float(tx) * 0.25f, float(ty) * 0.25f, float(int16_t(r.half(a + 12))) / 1024.0f};
    viewportOrigin = origin;
    viewportChanged = true;
}

void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeDepth - 1] |= bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeDepth - 1] &= ~bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

// Bits are cleared before others are set, so a bit missing from keepMask but present in setBits
// ends up on.
void RSP::modifyGeometryMode(uint32_t keepMask, uint32_t setBits) {
    uint32_t& top = geometryModeStack[geometryModeDepth - 1];
    top = (top & keepMask) | setBits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::setOtherMode(uint32_t high, uint32_t low) {
    otherModeStack[otherModeDepth - 1] = {low, high};
    state->rdp->setOtherMode(high, low);
}

namespace {
// Replaces one bit field. The data must already be shifted into place, since it is ORed in
// unmasked: word 0xFF, length 4, shift 4 and data 0x30 give 0x3F. The mask is built in 64 bits so
// that a field running past bit 31 loses only its upper part.
uint32_t replaceBits(uint32_t word, uint32_t length, uint32_t shift, uint32_t data) {
    if (length >= 32) return data;
    if (shift >= 32) return word;
    const uint32_t mask = uint32_t(((uint64_t(1) << length) - 1) << shift);
    return (word & ~mask) | data;
}
}  // namespace

void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    auto& top = otherModeStack[otherModeDepth - 1];
    top[0] = replaceBits(top[0], length, shift, data);
    state->rdp->setOtherMode(top[1], top[0]);
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    auto& top = otherModeStack[otherModeDepth - 1];
    top[1] = replaceBits(top[1], length, shift, data);
    state->rdp->setOtherMode(top[1], top[0]);
}

void RSP::setTexture(uint8_t tile, uint8_t levels, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    texTile = tile;
    // The command carries one less than the stored level count, so 0 becomes 1.
    texLevels = uint8_t(levels + 1);
    texOn = on;
    texScaleS = scaleS;
    texScaleT = scaleT;
}

// Image addresses use the unmasked form, so bit 31 and the low three bits still reach the RDP.
void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setColorImage(fmt, siz, width, fromSegmented(address));
}
void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(fromSegmented(address)); }
void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmented(address));
}

}  // namespace PRISMO
