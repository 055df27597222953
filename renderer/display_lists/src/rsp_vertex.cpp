// Vertex loading, lights, fog and look-at, triangles and branches of the signal-processor state.
#include <cmath>
#include <cstring>

#include "renderer/display_lists/row_math.h"
#include "renderer/display_lists/rsp.h"
#include "renderer/display_lists/state.h"
#include "renderer/interop/key_flags.h"

namespace PRISMO {
namespace {

// Geometry-mode bits with fixed positions, unlike the cull masks, which setGBI takes from the
// active GBI.
constexpr uint32_t kLighting = 0x20000;
constexpr uint32_t kFog = 0x10000;
constexpr uint32_t kTextureGen = 0x40000;
constexpr uint32_t kTextureGenLinear = 0x80000;
constexpr uint32_t kPointLighting = 0x400000;

// Console byte i of a 16-byte record kept as four host-order words.
uint8_t recordByte(const std::array<uint32_t, 4>& r, uint32_t i) { return uint8_t(r[i / 4] >> (24 - 8 * (i % 4))); }
// The offset must be even. Offset 10 reads the low half of word 2; an offset of 3 would give a
// negative shift.
int16_t recordHalf(const std::array<uint32_t, 4>& r, uint32_t i) { return int16_t(r[i / 4] >> (16 - 8 * (i % 4))); }

}  // namespace

// Makes vertexWorldIndex refer to a transform matching the current matrices. An entry is appended
// only if the combined matrix was marked changed or was inserted; otherwise vertices go on using
// the previous index. The world arrays grow together, so one index serves them all.
void RSP::appendWorldTransform(Workload& w) {
    DrawData& d = w.drawData;
    if (modelViewGroupChanged) {
        modelViewGroupIndex = int32_t(d.transformGroups.size());
        d.transformGroups.push_back(modelViewGroup);
        modelViewGroupChanged = false;
    }
    bool appended = false;
    // Recomputing takes priority and clears both flags, so a matrix change made after forceMatrix
    // replaces the forced product.
    if (modelViewProjChanged) {
        computeModelViewProj();
        vertexWorldIndex = uint16_t(d.worldTransforms.size());
        d.worldTransforms.push_back(modelViewStack[modelViewDepth - 1]);
        appended = true;
    } else if (modelViewProjInserted) {
        modelViewProjInserted = false;
        if (!invViewProjValid) {
            // The inverse is costly and is kept until the projection changes, so a run of inserted
            // matrices under one projection computes it once.
            invViewProjStack[projDepth - 1] = glm::inverse(viewProjStack[projDepth - 1]);
            invViewProjValid = true;
        }
        vertexWorldIndex = uint16_t(d.worldTransforms.size());
        // Only the combined matrix is known here. Multiplying it by the inverse view-projection
        // leaves a world transform that reproduces it under the current projection.
        d.worldTransforms.push_back(rowMultiply(modelViewProj, invViewProjStack[projDepth - 1]));
        appended = true;
    }
    if (!appended) return;
    const uint32_t top = modelViewDepth - 1;
    w.transformAddressMap.emplace(modelViewPhysical[top], uint32_t(d.worldTransformGroups.size()));
    d.worldTransformGroups.push_back(uint32_t(modelViewGroupIndex));
    d.worldTransformSegmentedAddresses.push_back(modelViewSegmented[top]);
    d.worldTransformPhysicalAddresses.push_back(modelViewPhysical[top]);
    // Records the first vertex that can use this transform, which is why this runs before the load
    // appends its vertices.
    d.worldTransformVertexStarts.push_back(uint32_t(d.vertexCount()));
}

// Appends the lights if they changed and points the coming vertices at them. Unchanged lights
// reuse the range appended before.
void RSP::appendLights(Workload& w) {
    if (lightsChanged) {
        lightBase = int32_t(w.drawData.rspLights.size());
        // The ambient light sits in the slot after the last counted light, hence one more entry: a
        // count of 2 sends slots 0, 1 and 2.
        lightTotal = lightCount + 1;
        const bool positional = (geometryMode() & kPointLighting) && pointLighting;
        for (int32_t i = 0; i <= lightCount; i++) {
            const auto& l = lights[i];
            interop::RSPLight out{};
            out.col = {recordByte(l, 0) / 255.0f, recordByte(l, 1) / 255.0f, recordByte(l, 2) / 255.0f};
            out.colc = {recordByte(l, 4) / 255.0f, recordByte(l, 5) / 255.0f, recordByte(l, 6) / 255.0f};
            const uint8_t kc = recordByte(l, 3);
            // Byte 3 decides the light's kind when point lighting is active. Nonzero means a
            // position in three 16-bit halves with attenuation factors; zero means a direction in
            // three signed bytes at offset 8.
            if (positional && kc != 0) {
                out.posDir = {float(recordHalf(l, 8)), float(recordHalf(l, 10)), float(recordHalf(l, 12))};
                out.kc = kc;
                out.kl = recordByte(l, 7);
                out.kq = recordByte(l, 14);
            } else {
                out.posDir = {float(int8_t(recordByte(l, 8))), float(int8_t(recordByte(l, 9))),
                              float(int8_t(recordByte(l, 10)))};
            }
            w.drawData.rspLights.push_back(out);
        }
        state->updateDrawStatusAttribute(DrawAttribute::Lights);
        lightsChanged = false;
    }
    vertexLightIndex = uint16_t(lightBase);
    vertexLightCount = uint8_t(lightTotal);
}

// Copies 16-byte vertices into the cache, then hands them to setVertexCommon. A range that does
// not fit is dropped whole: index 250 with count 10 would end at 260.
void RSP::setVertex(uint32_t address, uint32_t count, uint32_t index) {
    count &= 0xFF;
    // Testing index by itself first keeps index + count from wrapping around.
    if (index > 255 || index + count > kVertexCacheSize) return;
    const uint32_t a = fromSegmentedMasked(address);
    const RdramView& r = state->rdram;
    // A load whose source leaves the window is ignored whole.
    if (!r.contains(a, uint64_t(count) * 16)) return;
    for (uint32_t i = 0; i < count; i++)
        for (uint32_t k = 0; k < 4; k++) vertices[index + i][k] = r.word(int64_t(a) + i * 16 + k * 4);
    setVertexCommon(count, index);
}

// Sets the base of the colour table that setVertexPD reads, so it has to come before the vertices
// that use it.
void RSP::setVertexColorPD(uint32_t address) { pdColorBase = fromSegmentedMasked(address); }

// Expands 12-byte vertices into the same 16-byte cache layout that setVertex fills, so everything
// after loading can treat both alike.
void RSP::setVertexPD(uint32_t address, uint32_t count, uint32_t index) {
    count &= 0xFF;
    if (index > 255 || index + count > kVertexCacheSize) return;
    // Twelve-byte records need only 4-byte alignment. The usual masked form would round down to 8
    // and could start in the middle of a record.
    const uint32_t a = fromSegmented(address) & 0xFFFFFC;
    const RdramView& r = state->rdram;
    if (!r.contains(a, uint64_t(count) * 12)) return;
    for (uint32_t i = 0; i < count; i++) {
        const int64_t v = int64_t(a) + i * 12;
        auto& rec = vertices[index + i];
        // x, y | z, flag (kept) | s, t | colour word from the table.
        rec[0] = uint32_t(r.half(v)) << 16 | r.half(v + 2);
        rec[1] = uint32_t(r.half(v + 4)) << 16 | (rec[1] & 0xFFFF);
        rec[2] = uint32_t(r.half(v + 8)) << 16 | r.half(v + 10);
        // A colour outside the window reads as 0 rather than dropping the vertex.
        rec[3] = r.word(int64_t(pdColorBase) + r.byte(v + 7));
    }
    setVertexCommon(count, index);
}

// Turns the loaded cache entries into workload vertices. The shared state is settled first, since
// each vertex stores the indices of the transform, projection, lights, fog and look-at in force
// now. Later state changes do not alter vertices already appended.
void RSP::setVertexCommon(uint32_t count, uint32_t index) {
    Workload& w = state->workload();
    DrawData& d = w.drawData;
    appendWorldTransform(w);
    // Pending work is flushed before the projection changes. A framebuffer pair is created if the
    // workload has none, because addCurrentProjection needs a current one.
    if (pairProjection < 0 || projChanged || viewportChanged) {
        state->flush();
        if (w.fbPairCount == 0) state->rdp->checkFramebufferPair();
        addCurrentProjection(getCurrentProjectionType());
    }
    const uint32_t g = geometryMode();
    if (g & kLighting)
        appendLights(w);
    else
        vertexLightIndex = vertexLightCount = 0;
    if (g & kFog) {
        if (fogChanged) {
            fogBase = int32_t(d.rspFog.size());
            d.rspFog.push_back(fog);
            fogChanged = false;
        }
        // Stored one higher than the array position so that 0 can mean no fog; the first fog entry
        // is index 1.
        vertexFogIndex = uint16_t(fogBase + 1);
    } else {
        vertexFogIndex = 0;
    }
    // Generated coordinates need lighting and texture generation together; either bit alone leaves
    // the loaded coordinates in use.
    const bool texGen = (g & (kLighting | kTextureGen)) == (kLighting | kTextureGen);
    if (texGen) {
        if (lookAtChanged) {
            lookAtBase = int32_t(d.rspLookAt.size());
            d.rspLookAt.push_back(lookAt);
            lookAtChanged = false;
        }
        // Packs three things: bit 0 marks generation as on, bit 1 selects the linear form and the
        // rest is the look-at position. Position 3 with linear gives 3 * 4 + 1 + 2 = 15.
        vertexLookAtIndex = uint16_t(lookAtBase * 4 + 1 + ((g & kTextureGenLinear) ? 2 : 0));
    } else {
        vertexLookAtIndex = 0;
    }
    const interop::RSPViewport& vp = viewportStack[viewportDepth - 1];
    for (uint32_t v = index; v < index + count; v++) {
        const auto& rec = vertices[v];
        // The slot is the vertex's position in all the parallel arrays. They must grow in step,
        // with three values per position and velocity, four per colour and two per texture
        // coordinate.
        const uint32_t slot = uint32_t(d.vertexCount());
        const int16_t x = recordHalf(rec, 0), y = recordHalf(rec, 2), z = recordHalf(rec, 4);
        d.positions.insert(d.positions.end(), {x, y, z});
        d.velocities.insert(d.velocities.end(), {0, 0, 0});
        for (uint32_t c = 12; c < 16; c++) d.colors.push_back(recordByte(rec, c));
        d.viewProjIndices.push_back(vertexProjIndex);
        d.worldIndices.push_back(vertexWorldIndex);
        d.fogIndices.push_back(vertexFogIndex);
        d.lightIndices.push_back(vertexLightIndex);
        d.lightCounts.push_back(vertexLightCount);
        d.lookAtIndices.push_back(vertexLookAtIndex);
        vertexSlots[v] = slot;
        // No triangle refers to the new slot yet, so modifyVertex may change it in place.
        vertexUsed[v] = false;
        const glm::vec4 p = rowTransform(glm::vec4(x, y, z, 1.0f), modelViewProj);
        d.interpreterClipPositions.push_back({p.x, p.y, p.z, p.w});
        // The divide by w and the viewport give CPU-side screen positions for bounds and branchZ.
        // Y is negated because clip space points up and the screen down. With translate and scale
        // both 160, x / w = 0.5 lands at 240. A zero w gives non-finite values, which widenBounds
        // filters out.
        d.interpreterScreenPositions.push_back({vp.translate.x + vp.scale.x * p.x / p.w,
                                                vp.translate.y + vp.scale.y * (-p.y / p.w),
                                                vp.translate.z + vp.scale.z * p.z / p.w});
        const int16_t s = recordHalf(rec, 8), t = recordHalf(rec, 10);
        if (texGen) {
            // With generation on, the loaded s and t are not used, and the texture scale travels
            // in their place.
            d.texcoords.insert(d.texcoords.end(), {float(texScaleS), float(texScaleT)});
        } else {
            // The divisor is 32 * 65536: s counts 1/32 texels and the scale is a 16-bit fraction.
            // An s of 1024 with scale 0x8000 gives 16 texels. The extreme products still fit in 32
            // signed bits.
            d.texcoords.push_back(float(int32_t(s) * int32_t(texScaleS)) / 2097152.0f);
            d.texcoords.push_back(float(int32_t(t) * int32_t(texScaleT)) / 2097152.0f);
        }
    }
}

// Changes one attribute of a loaded vertex for the triangles that follow. Triangles already drawn
// must keep the old value, so a used vertex is first copied to a new slot.
void RSP::modifyVertex(uint32_t index, uint32_t where, uint32_t value) {
    if (index > 255) return;
    DrawData& d = state->workload().drawData;
    uint32_t s = vertexSlots[index];
    // A slot past the end is not a vertex of the current workload, so the request is ignored.
    if (s >= d.vertexCount()) return;
    if (vertexUsed[index]) {
        const uint32_t n = uint32_t(d.vertexCount());
        // Every per-vertex array must be copied here. Leaving one out would shift the indices of
        // all later vertices in that array.
        for (int k = 0; k < 3; k++) d.positions.push_back(d.positions[s * 3 + k]);
        for (int k = 0; k < 3; k++) d.velocities.push_back(d.velocities[s * 3 + k]);
        for (int k = 0; k < 4; k++) d.colors.push_back(d.colors[s * 4 + k]);
        for (int k = 0; k < 2; k++) d.texcoords.push_back(d.texcoords[s * 2 + k]);
        d.viewProjIndices.push_back(d.viewProjIndices[s]);
        d.worldIndices.push_back(d.worldIndices[s]);
        d.fogIndices.push_back(d.fogIndices[s]);
        d.lightIndices.push_back(d.lightIndices[s]);
        d.lightCounts.push_back(d.lightCounts[s]);
        d.lookAtIndices.push_back(d.lookAtIndices[s]);
        d.interpreterClipPositions.push_back(d.interpreterClipPositions[s]);
        d.interpreterScreenPositions.push_back(d.interpreterScreenPositions[s]);
        // The cache entry now names the copy, which no triangle uses yet, so further changes need
        // no second copy.
        vertexSlots[index] = s = n;
        vertexUsed[index] = false;
    }
    switch (where & 0xFFFF) {
        case 0x10:
            for (int k = 0; k < 4; k++) d.colors[s * 4 + k] = uint8_t(value >> (24 - 8 * k));
            // Dropping the fog and light references lets the written colour stand instead of being
            // computed from lighting.
            d.fogIndices[s] = d.lightIndices[s] = 0;
            d.lightCounts[s] = 0;
            break;
        case 0x14:
            // These coordinates are in 1/32 texels and the texture scale is not applied: 0x0040
            // becomes 2. Clearing the look-at index turns generation off for this vertex.
            d.texcoords[s * 2] = float(int16_t(value >> 16)) / 32.0f;
            d.texcoords[s * 2 + 1] = float(int16_t(value)) / 32.0f;
            d.lookAtIndices[s] = 0;
            break;
        case 0x18:
            // Edits are stored as pairs of a key and the raw value. The key is twice the slot for
            // x and y, plus 1 for depth, so slot 5 uses 10 and 11.
            d.modifyPositions.insert(d.modifyPositions.end(), {s * 2, value});
            // The CPU copy follows the edit, in quarter pixels, so later bounds use the new place.
            // The clip position is left alone, and branchW still sees the loaded w.
            d.interpreterScreenPositions[s].x = float(int16_t(value >> 16)) * 0.25f;
            d.interpreterScreenPositions[s].y = float(int16_t(value)) * 0.25f;
            break;
        case 0x1C:
            d.modifyPositions.insert(d.modifyPositions.end(), {s * 2 + 1, value});
            d.interpreterScreenPositions[s].z = float(value) / 65536.0f;
            break;
        default:
            break;
    }
}

// Copies the raw 16 bytes. They are decoded only in appendLights, because their meaning depends on
// the geometry mode at that time.
void RSP::setLight(uint32_t index, uint32_t address) {
    // Eight slots hold the lights and the ambient light; higher indices name nothing.
    if (index >= kLightSlots) return;
    const uint32_t a = fromSegmentedMasked(address);
    if (!state->rdram.contains(a, 16)) return;
    for (uint32_t k = 0; k < 4; k++) lights[index][k] = state->rdram.word(int64_t(a) + k * 4);
    lightsChanged = true;
}

// Writes the colour to both colour words and keeps the direction or position. The low byte of the
// value also lands in bytes 3 and 7, which appendLights reads as attenuation for point lights.
void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= kLightSlots) return;
    lights[index][0] = color;
    lights[index][1] = color;
    lightsChanged = true;
}

void RSP::setLightCount(uint32_t count) {
    // appendLights also reads the slot numbered lightCount, so the cap has to leave room for one
    // light beyond the count.
    lightCount = int32_t(std::min<uint32_t>(count & 0xFF, kMaxLightCount));
    lightsChanged = true;
}

// Stores one look-at axis from signed direction bytes, scaled to unit length. Index 1 sets y and
// any other index sets x.
void RSP::setLookAt(uint32_t index, uint32_t address) {
    const uint32_t a = fromSegmentedMasked(address);
    if (!state->rdram.contains(a, 16)) return;
    const float x = float(int8_t(state->rdram.byte(a + 8))), y = float(int8_t(state->rdram.byte(a + 9))),
                z = float(int8_t(state->rdram.byte(a + 10)));
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero direction has no length to divide by and is stored as a zero vector.
    const interop::float3 v = length > 0 ? interop::float3{x / length, y / length, z / length} : interop::float3{};
    (index == 1 ? lookAt.y : lookAt.x) = v;
    lookAtChanged = true;
}

// Takes both axes as given, without the scaling to unit length that setLookAt does.
void RSP::setLookAtVectors(interop::float3 x, interop::float3 y) {
    lookAt.x = x;
    lookAt.y = y;
    lookAtChanged = true;
}

// Values are appended at the next vertex load that has fog enabled, so vertices loaded earlier
// keep their fog entry.
void RSP::setFog(int16_t multiplier, int16_t offset) {
    fog = {float(multiplier), float(offset)};
    fogChanged = true;
}

// Adds one triangle to the current draw call. Pair, projection and draw state are brought up to
// date before any index is written, so the triangle joins a call whose state matches. With
// rawSlots the arguments are workload slots and skip the cache lookup.
void RSP::drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool rawSlots) {
    const uint32_t g = geometryMode();
    // Both cull bits must be set for the triangle to vanish; with just one, it is still submitted.
    if ((g & cullBothMask) == cullBothMask) return;
    // Cache indices come from 7- and 8-bit fields; anything past the cache names no vertex.
    if (!rawSlots && (a >= kVertexCacheSize || b >= kVertexCacheSize || c >= kVertexCacheSize)) return;
    state->rdp->checkFramebufferPair();
    Workload& w = state->workload();
    const Projection::Type type = getCurrentProjectionType();
    // The vertices may have been loaded under a projection the current pair is not using, for
    // instance after the pair changed. A new projection is then opened for the triangle.
    if (!w.currentPair().inProjection(vertexProjIndex, type)) {
        state->flush();
        addCurrentProjection(type);
    }
    DrawCall& call = state->drawCall;
    // Texture settings reach the draw call only here, so setTexture has no effect on calls until a
    // triangle needs it.
    if (call.textureEnabled != texOn || call.textureTile != texTile || call.textureLevels != texLevels) {
        call.textureEnabled = texOn;
        call.textureTile = texTile;
        call.textureLevels = texLevels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (state->checkDrawState()) state->loadDrawState();
    // Front culling is expressed by reversing the winding. The bounds test at the end can then use
    // the same sign for both culling modes.
    if ((g & cullBothMask) == cullFrontValue) std::swap(a, c);
    uint32_t idx[3] = {a, b, c};
    DrawData& d = w.drawData;
    for (uint32_t& i : idx) {
        if (!rawSlots) {
            // From here modifyVertex must copy this vertex rather than edit it, since the triangle
            // refers to its slot.
            vertexUsed[i] = true;
            i = vertexSlots[i];
        }
    }
    // Slots of vertices never loaded in this workload name nothing: the triangle is dropped.
    for (uint32_t i : idx)
        if (i >= d.vertexCount()) return;
    interop::float3 corners[3];
    for (int k = 0; k < 3; k++) {
        const uint32_t s = idx[k];
        state->rdp->updateCallTexcoords(d.texcoords[s * 2], d.texcoords[s * 2 + 1]);
        d.faceIndices.push_back(s);
        const uint16_t world = d.worldIndices[s];
        // Keeps the range of world transforms that the call's vertices refer to.
        call.minWorldMatrix = std::min(call.minWorldMatrix, world);
        call.maxWorldMatrix = std::max(call.maxWorldMatrix, world);
        corners[k] = d.interpreterScreenPositions[s];
    }
    const float cross = (corners[1].y - corners[0].y) * (corners[2].x - corners[0].x) -
                        (corners[2].y - corners[0].y) * (corners[1].x - corners[0].x);
    // Culled triangles stay in the call but do not widen the drawn area. Corners (0,0), (0,10),
    // (10,0) give 100 and count. The negated comparison also rejects NaN, which would pass a plain
    // test for below zero.
    if (!((g & cullBothMask) != 0 && !(cross >= 0))) widenBounds(corners);
    call.triangleCount++;
}

// Grows the pair's colour and depth rectangles by the part of the triangle inside the scissor. The
// scissor itself is merged first, even when the corners turn out to be unusable.
void RSP::widenBounds(const interop::float3 (&corners)[3]) {
    const RdpRect& scissor = state->rdp->scissorRect;
    if (scissor.isNull()) return;
    FramebufferPair& pair = state->workload().currentPair();
    pair.scissorRect.merge(scissor);
    // Non-finite corners (w = 0, a zero projection) have no integer bounds: the triangle widens nothing.
    for (const auto& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e8f || std::fabs(p.y) > 1e8f) return;
    RdpRect bounds;
    // Rectangles are in quarter pixels. The lower edges are truncated to a quarter, while the
    // upper edges are rounded up to a whole pixel first: 10.3 gives 41 as a minimum and 44 as a
    // maximum. The 1e8 limit above keeps these conversions within 32 bits.
    bounds.ulx = int32_t(std::trunc(std::min({corners[0].x, corners[1].x, corners[2].x}) * 4.0f));
    bounds.uly = int32_t(std::trunc(std::min({corners[0].y, corners[1].y, corners[2].y}) * 4.0f));
    bounds.lrx = int32_t(std::ceil(std::max({corners[0].x, corners[1].x, corners[2].x})) * 4.0f);
    bounds.lry = int32_t(std::ceil(std::max({corners[0].y, corners[1].y, corners[2].y})) * 4.0f);
    const RdpRect r = scissor.intersection(bounds);
    if (r.isNull()) return;
    pair.drawColorRect.merge(r);
    // The depth area grows only if the current mode writes depth.
    if (state->rdp->otherModeL & interop::other_mode::kZUpdate) pair.drawDepthRect.merge(r);
}

// Moves the display-list position if the vertex is nearer than the given depth, or without any
// test when forceBranch is set. Otherwise the position is left alone.
void RSP::branchZ(uint32_t address, uint32_t vertexIndex, uint32_t zValue, DLPosition* position) {
    const uint16_t index = uint16_t(vertexIndex);
    bool branch = forceBranch;
    // The cache holds 256 vertices; a larger index names none and never branches.
    if (!branch && index < kVertexCacheSize) {
        const auto& screen = state->workload().drawData.interpreterScreenPositions;
        const uint32_t s = vertexSlots[index];
        // Multiplying by 1024 undoes the division made when the viewport was read. A screen z of
        // 0.5 is 512, so a zValue of 0x02010000, which is 513, branches. The comparison is strict,
        // and a slot outside the workload never branches.
        branch = s < screen.size() && float(zValue) / 65536.0f > screen[s].z * 1024.0f;
    }
    // The position is set one 8-byte command before the target, so advancing past the current
    // command arrives at it.
    if (branch) *position = DLPosition(fromSegmentedMasked(address)) - 8;
}

// Works like branchZ but compares the whole number wValue with the clip-space w from vertex
// loading, which needs no scaling.
void RSP::branchW(uint32_t address, uint32_t vertexIndex, uint32_t wValue, DLPosition* position) {
    const uint16_t index = uint16_t(vertexIndex);
    bool branch = forceBranch;
    if (!branch && index < kVertexCacheSize) {
        const auto& clip = state->workload().drawData.interpreterClipPositions;
        const uint32_t s = vertexSlots[index];
        branch = s < clip.size() && float(wValue) > clip[s].w;
    }
    if (branch) *position = DLPosition(fromSegmentedMasked(address)) - 8;
}

}  // namespace PRISMO
