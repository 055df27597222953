/*
 * Keeps the geometry side of an interpreted display list as running state: setters change
 * matrices, modes, lights and vertices, and triangles are later drawn from whatever is current.
 * Vertices go into a 256-entry cache first, and drawIndexedTri then picks three by index, so
 * matrices, lights and fog have to be set before the vertices that use them. Changed flags
 * separate updating a value from recording it, which lets several commands alter one value before
 * it is appended to the workload. Everything outside the struct, including guest memory and the
 * workload, is reached through the hub it points back to.
 */
#pragma once
// The signal processor's geometry state: segments, matrix stacks, viewport, modes, the 256-entry vertex cache,
// lights, fog and look-at, and the triangle path that appends to the workload.
#include <array>
#include <bitset>
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "renderer/display_lists/display_list.h"
#include "renderer/display_lists/rdram.h"
#include "renderer/display_lists/workload.h"
#include "renderer/interop/rsp_records.h"

namespace PRISMO {

// Forward declarations suffice for a pointer and a reference. The hub's header includes this one,
// so including it here would be circular.
struct State;
struct GBI;

inline constexpr uint32_t kVertexCacheSize = 256;
inline constexpr uint32_t kLightSlots = 8;
// Directional lights at most; the ambient light takes the last slot.
inline constexpr uint32_t kMaxLightCount = kLightSlots - 1;

// Reads a console s15.16 matrix (integer halves in the first 32 bytes, fractions in the last 32) into row form.
glm::mat4 readFixedMatrix(const RdramView& rdram, uint32_t address);

struct RSP {
    explicit RSP(State* state);

    // Not owned: the hub holds this object in a unique_ptr and cannot be copied, so the pointer
    // stays good while the hub lives.
    State* state;
    std::array<glm::mat4, 32> modelViewStack{};
    // Kept per level in both forms, because a segmented address changes meaning once its segment
    // is set again while the physical one does not.
    std::array<uint32_t, 32> modelViewSegmented{}, modelViewPhysical{};
    // Counts the levels in use, so the top is entry depth - 1: depth 1 means entry 0 and a full
    // stack of 32 means entry 31. It must never fall to 0, which would index before the array; the
    // other depth counters here follow the same rule.
    int32_t modelViewDepth = 1;
    std::array<glm::mat4, 16> viewStack{}, projStack{}, viewProjStack{}, invViewProjStack{};
    std::array<uint32_t, 16> projSegmented{}, projPhysical{};
    int32_t projDepth = 1;
    // These are 16 bits wide, so a value past 65535 wraps when stored.
    uint16_t vertexProjIndex = 0, vertexWorldIndex = 0, vertexFogIndex = 0, vertexLightIndex = 0, vertexLookAtIndex = 0;
    uint8_t vertexLightCount = 0;
    // A single flag covers the cached inverse although the stack has 16 levels, so any load, push
    // or pop that changes the current view-projection makes the inverse stale.
    bool projChanged = false, invViewProjValid = false, viewportChanged = false;
    glm::mat4 modelViewProj{0.0f};
    // Two separate conditions: the product may be out of date, or it may hold values that did not
    // come from the stacks. Recomputing it from the stacks would overwrite the second kind.
    bool modelViewProjChanged = false, modelViewProjInserted = false;
    int32_t pairProjection = -1;
    std::array<interop::RSPViewport, 16> viewportStack{};
    int32_t viewportDepth = 1;
    // One cache entry is four words, 16 bytes. The slot numbers and used bits below run parallel
    // to it, so one index below 256 addresses all three.
    std::array<std::array<uint32_t, 4>, kVertexCacheSize> vertices{};
    std::array<uint32_t, kVertexCacheSize> vertexSlots{};
    std::bitset<kVertexCacheSize> vertexUsed;
    std::array<std::array<uint32_t, 4>, kLightSlots> lights{};
    int32_t lightCount = 0, fogBase = 0, lightBase = 0, lightTotal = 0, lookAtBase = 0;
    // Fog and look-at start as changed, so their default records count as pending even if the game
    // never sets them. Lights start unchanged with a count of 0.
    bool fogChanged = true, lightsChanged = false, lookAtChanged = true;
    interop::RSPLookAt lookAt{};
    interop::RSPFog fog{};
    std::array<std::array<uint32_t, 2>, 16> otherModeStack{};  // {low, high}
    int32_t otherModeDepth = 1;
    std::array<uint32_t, 16> geometryModeStack{};
    int32_t geometryModeDepth = 1;
    uint8_t texTile = 0, texLevels = 0, texOn = 0;
    uint16_t texScaleS = 0, texScaleT = 0;
    uint32_t objRenderMode = 0;
    // Object state of the 2D sprite microcodes (records in console byte order); the task's reset hooks clear it.
    std::array<uint8_t, 256> objScratch{};
    std::array<uint32_t, 4> objStatus{};
    uint8_t objState = 0x80;
    // Raw record for S2DEXObj::decodeMatrix: four 32-bit and four 16-bit values, 16 + 8 = 24
    // bytes. The exact array type matters, since S2DEXObj::resetMatrix takes a reference to it.
    std::array<uint8_t, 24> objMatrix{};
    std::array<uint32_t, 2> rdpHalf0Command{};
    uint32_t pdColorBase = 0;
    bool noNearClipping = false;
    // Microcodes place these flags at different bits, so the masks are data instead of constants.
    // A mask left at 0 selects no bit.
    uint32_t cullBothMask = 0, cullFrontValue = 0, mtxProjectionMask = 0, mtxLoadMask = 0, mtxPushMask = 0,
             shadingSmoothMask = 0;
    bool pointLighting = false;
    bool hVariant = false;
    std::array<uint32_t, 16> segments{};
    uint16_t viewportOrigin = 0x800;
    uint16_t viewportAlignOrigin = 0x800;
    int16_t viewportAlignOffsetX = 0, viewportAlignOffsetY = 0;
    // Groups below the top of the two group stacks (256 levels each).
    std::vector<TransformGroup> modelViewGroupsBelow, projGroupsBelow;
    uint8_t vertexTestZMode = 0;
    uint32_t vertexTestZSlot = 0;
    bool forceBranch = false;
    // The current groups live here and not in the vectors above, so an empty vector still means
    // one active level, unlike the matrix stacks, whose top is inside the array.
    TransformGroup modelViewGroup, projGroup;
    bool modelViewGroupChanged = false, projGroupChanged = false;
    int32_t modelViewGroupIndex = 0, projGroupIndex = 0;

    void reset();
    void setGBI(const GBI& gbi);

    uint32_t fromSegmented(uint32_t address) const;
    uint32_t fromSegmentedMasked(uint32_t address) const;
    // The mask keeps the index within the 16 entries: 0x16 selects segment 6. Addresses translated
    // earlier keep their old result.
    void setSegment(uint32_t index, uint32_t value) { segments[index & 0xF] = value; }

    void matrix(uint32_t address, uint8_t params);
    void popMatrix(uint32_t count);
    void insertMatrix(uint32_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void computeModelViewProj();
    void specialComputeModelViewProj() { computeModelViewProj(); }
    void setModelViewProjChanged(bool changed) { modelViewProjChanged = changed; }
    Projection::Type getCurrentProjectionType() const;
    void addCurrentProjection(Projection::Type type);

    void setViewport(uint32_t address);
    void setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void pushOtherMode();
    void popOtherMode();
    void pushGeometryMode();
    void popGeometryMode();
    void pushProjectionMatrix();
    void popProjectionMatrix();
    void setNoN(bool noNearClip);
    // Matrix groups for frame interpolation: set or push the current group, or (edit and byAddress) change the
    // editable groups recorded for matrices loaded from an address.
    void matrixId(uint32_t id, bool push, bool proj, bool decompose, const uint8_t (&settings)[8], bool editable,
                  bool editMode, bool byAddress);
    void popMatrixId(uint8_t count, bool proj);
    void vertexTestZ(uint8_t index);
    void endVertexTestZ();
    void clearExtended();
    void resetObjectState();
    void setObjRenderMode(uint32_t mode);
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t keepMask, uint32_t setBits);
    // Takes the high word first, while the stack entries store the low word first; swapping them
    // would compile without complaint.
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    void setTexture(uint8_t tile, uint8_t levels, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);

    void setVertex(uint32_t address, uint32_t count, uint32_t firstIndex);
    // The 12-byte vertex format whose colours come from a table set by setVertexColorPD.
    void setVertexPD(uint32_t address, uint32_t count, uint32_t firstIndex);
    // Has to precede the setVertexPD calls that take colours from the table.
    void setVertexColorPD(uint32_t address);
    void modifyVertex(uint32_t index, uint32_t where, uint32_t value);
    void setLight(uint32_t index, uint32_t address);
    void setLightColor(uint32_t index, uint32_t color);
    void setLightCount(uint32_t count);
    void setLookAt(uint32_t index, uint32_t address);
    void setLookAtVectors(interop::float3 x, interop::float3 y);
    void setFog(int16_t multiplier, int16_t offset);

    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool rawSlots = false);
    // The list position is passed by pointer so that a taken branch can move the caller's reading
    // place.
    void branchZ(uint32_t address, uint32_t vertexIndex, uint32_t zValue, DLPosition* position);
    void branchW(uint32_t address, uint32_t vertexIndex, uint32_t wValue, DLPosition* position);

    // Reads the top of the stack, so the bits change with every push, pop or edit; with depth 3 it
    // returns entry 2.
    uint32_t geometryMode() const { return geometryModeStack[geometryModeDepth - 1]; }

private:
    void setVertexCommon(uint32_t count, uint32_t firstIndex);
    void appendWorldTransform(Workload& workload);
    void appendLights(Workload& workload);
    // Being const and returning nothing, it can only leave its result outside this struct's own
    // fields, through the hub.
    void widenBounds(const interop::float3 (&corners)[3]);
};

}  // namespace PRISMO
