// The signal processor's extended state: viewport anchors, save-and-restore levels, matrix groups for frame
// interpolation and the vertex depth test.
#include "renderer/display_lists/rdp.h"
#include "renderer/display_lists/rsp.h"
#include "renderer/display_lists/state.h"

namespace PRISMO {
namespace {

// Counts the current group as well as the saved ones, so at most 255 lie below it.
constexpr size_t kGroupLevels = 256;

}  // namespace

// Only stores the values. They apply from the next viewport load without explicit alignment; the
// viewport already on the stack is not moved.
void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportAlignOrigin = origin;
    viewportAlignOffsetX = offsetX;
    viewportAlignOffsetY = offsetY;
}

// Copies the top level, so the active viewport is unchanged and no change flag is needed. A push
// at depth 16 does nothing.
void RSP::pushViewport() {
    if (viewportDepth > 15) return;
    viewportStack[viewportDepth] = viewportStack[viewportDepth - 1];
    viewportDepth++;
}

void RSP::popViewport() {
    if (viewportDepth <= 1) return;
    viewportDepth--;
    // The restored viewport may differ from the last one appended, so the next vertex load must
    // register it again.
    viewportChanged = true;
}

void RSP::pushOtherMode() {
    if (otherModeDepth > 15) return;
    otherModeStack[otherModeDepth] = otherModeStack[otherModeDepth - 1];
    otherModeDepth++;
}

// The RDP is handed the mode words rather than reading this stack, so the restored pair has to be
// sent again. The bottom level stays.
void RSP::popOtherMode() {
    if (otherModeDepth < 2) return;
    otherModeDepth--;
    const auto& top = otherModeStack[otherModeDepth - 1];
    state->rdp->setOtherMode(top[1], top[0]);
}

void RSP::pushGeometryMode() {
    if (geometryModeDepth > 15) return;
    geometryModeStack[geometryModeDepth] = geometryModeStack[geometryModeDepth - 1];
    geometryModeDepth++;
}

void RSP::popGeometryMode() {
    if (geometryModeDepth < 2) return;
    geometryModeDepth--;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

// Copies every array that describes a projection level, including its source addresses. The
// inverse is copied too because invViewProjValid is a single flag for the whole stack: if it is
// set before the push, it must still be true of the new top.
void RSP::pushProjectionMatrix() {
    if (projDepth > 15) return;
    const int i = projDepth - 1;
    viewStack[i + 1] = viewStack[i];
    projStack[i + 1] = projStack[i];
    viewProjStack[i + 1] = viewProjStack[i];
    invViewProjStack[i + 1] = invViewProjStack[i];
    projSegmented[i + 1] = projSegmented[i];
    projPhysical[i + 1] = projPhysical[i];
    projDepth++;
}

// Uncovers an older projection. The combined matrix has to be rebuilt, the projection registered
// again and the inverse recomputed, since the one validity flag described the level just dropped.
void RSP::popProjectionMatrix() {
    if (projDepth <= 1) return;
    projDepth--;
    modelViewProjChanged = true;
    projChanged = true;
    invViewProjValid = false;
}

void RSP::setNoN(bool noNearClip) {
    // The flush comes before the assignment so that pending work is closed while the old clipping
    // setting is still in force. Setting the same value again costs no flush.
    if (noNearClip != noNearClipping) state->flush();
    noNearClipping = noNearClip;
}

// Works in two ways. Normally it makes a group current, and later transforms record it. With
// editMode and byAddress both set, id is instead a matrix address, and groups already recorded in
// this workload for that address are changed in place; push has no effect then.
void RSP::matrixId(uint32_t id, bool push, bool proj, bool decompose, const uint8_t (&settings)[8], bool editable,
                   bool editMode, bool byAddress) {
    TransformGroup group;
    group.matrixId = id;
    group.decompose = decompose ? 1 : 0;
    for (int i = 0; i < 8; i++) group.settings[i] = settings[i];
    group.editable = editable ? 1 : 0;
    if (!(editMode && byAddress)) {
        TransformGroup& top = proj ? projGroup : modelViewGroup;
        std::vector<TransformGroup>& below = proj ? projGroupsBelow : modelViewGroupsBelow;
        // At the level limit nothing is saved, and the new group simply replaces the current one.
        if (push && below.size() + 1 < kGroupLevels) below.push_back(top);
        top = group;
        (proj ? projGroupChanged : modelViewGroupChanged) = true;
        return;
    }
    const uint32_t physical = fromSegmentedMasked(id);
    Workload& w = state->workload();
    DrawData& d = w.drawData;
    // One address can have been recorded several times in a workload, so every match is visited.
    auto [first, last] = w.transformAddressMap.equal_range(physical);
    for (auto it = first; it != last; ++it) {
        const uint32_t v = it->second;
        uint32_t index;
        if (proj && v < d.viewProjTransformGroups.size())
            index = d.viewProjTransformGroups[v];
        else if (v < d.worldTransformGroups.size())
            index = d.worldTransformGroups[v];
        else
            continue;
        // Only groups recorded as editable are touched. The edit also writes the editable flag, so
        // passing false locks the group against later edits. Its matrixId is left as it was.
        if (index >= d.transformGroups.size() || d.transformGroups[index].editable != 1) continue;
        TransformGroup& target = d.transformGroups[index];
        target.decompose = group.decompose;
        for (int i = 0; i < 8; i++) target.settings[i] = group.settings[i];
        target.editable = group.editable;
    }
}

// Stops quietly when no saved group is left, keeping the current one. Each restored group is
// marked changed and will be appended as a new entry, even if an equal one was written earlier.
void RSP::popMatrixId(uint8_t count, bool proj) {
    TransformGroup& top = proj ? projGroup : modelViewGroup;
    std::vector<TransformGroup>& below = proj ? projGroupsBelow : modelViewGroupsBelow;
    for (uint32_t i = 0; i < count && !below.empty(); i++) {
        top = below.back();
        below.pop_back();
        (proj ? projGroupChanged : modelViewGroupChanged) = true;
    }
}

// Draws a triangle with all three corners on one vertex while the test mode is 1. The status
// updates on both sides give that triangle a draw state of its own, apart from its neighbours.
void RSP::vertexTestZ(uint8_t index) {
    vertexTestZMode = 1;
    // The workload slot is kept, not the cache index, because the cache entry may be reloaded
    // before endVertexTestZ.
    vertexTestZSlot = vertexSlots[index];
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTri(index, index, index);
    vertexTestZMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::endVertexTestZ() {
    vertexTestZMode = 2;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    // The last argument says the values are already workload slots and must not be looked up in
    // the cache again.
    drawIndexedTri(vertexTestZSlot, vertexTestZSlot, vertexTestZSlot, true);
    vertexTestZMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

// Returns the extended state to its defaults, dropping all saved groups. The depths of the matrix,
// viewport and mode stacks are not touched.
void RSP::clearExtended() {
    viewportAlignOrigin = 0x800;
    viewportAlignOffsetX = viewportAlignOffsetY = 0;
    viewportOrigin = 0x800;
    vertexTestZMode = 0;
    vertexTestZSlot = 0;
    modelViewGroup = projGroup = TransformGroup{};
    modelViewGroupsBelow.clear();
    projGroupsBelow.clear();
    modelViewGroupChanged = projGroupChanged = false;
    modelViewGroupIndex = projGroupIndex = 0;
    forceBranch = false;
}

}  // namespace PRISMO
