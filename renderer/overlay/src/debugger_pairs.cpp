// The debugger panel's framebuffer pairs, their projections and draw calls with every piece of their state.
#include <cmath>

#include "call_tints.h"
#include "debugger_panel.h"
#include "renderer/frame_interp/call_matching.h"
#include "renderer/overlay/combiner_text.h"

namespace PRISMO {
namespace {

// Divisor for texture steps with ten fractional bits: a stored step of 1024 reads as 1.0 and 512
// as 0.5.
constexpr float kFixedStepOne = 1024.0f;

// The first glm index picks a column, so each printed line holds one glm column, four floats that
// are adjacent in storage.
std::string matrixRow(const glm::mat4& m, int row) {
    return formatLine("%f %f %f %f", m[row][0], m[row][1], m[row][2], m[row][3]);
}

// The title sits at indent level 0 and the four rows at level 1, the nesting that the other line
// lists in the panel use.
PanelLines matrixLines(const char* title, const glm::mat4& m) {
    PanelLines out{{0, title}};
    for (int row = 0; row < 4; row++) out.push_back({1, matrixRow(m, row)});
    return out;
}

int32_t quarterPixels(float value) { return int32_t(std::lround(value * 4.0f)); }

}  // namespace

// Tints a whole pair by way of its projections. The tints are cleared in checkPopup at the start
// of an overlay frame, so a highlight set before that call would be lost.
void DebuggerInspector::Panel::highlightPair(uint32_t pairIndex) {
    const FramebufferPair& pair = workload.fbPairs[pairIndex];
    for (uint32_t j = 0; j < pair.projectionCount; j++) highlightProjection(pairIndex, j);
}

// Stays below gameCallCount because highlightDrawCall asserts that the call exists. Tinting a call
// twice in one frame does no harm: the second write stores the same colour in the same slot.
void DebuggerInspector::Panel::highlightProjection(uint32_t pairIndex, uint32_t projectionIndex) {
    const Projection& projection = workload.fbPairs[pairIndex].projections[projectionIndex];
    for (uint32_t k = 0; k < projection.gameCallCount; k++)
        debugger.highlightDrawCall(workload, {pairIndex, projectionIndex, k});
}

void DebuggerInspector::Panel::framebufferPairs() {
    for (uint32_t p = 0; p < workload.fbPairCount; p++) pair(p);
}

// Draws one pair and hands its hover state down to its projections. The local variable `pair`
// hides the method of the same name inside this body.
void DebuggerInspector::Panel::pair(uint32_t pairIndex) {
    const FramebufferPair& pair = workload.fbPairs[pairIndex];
    // While a focus is requested, this opens the pair that holds the selected call and closes the
    // others. It acts on the next item only, so it has to stay directly before the header.
    if (debugger.focusRequested) ImGui::SetNextItemOpen(debugger.selectedCall.framebufferPairIndex == pairIndex);
    const bool open = header(framebufferPairName(pairIndex));
    const bool hovered = ImGui::IsItemHovered();
    // Runs before the early return so that hovering a closed header still tints the calls of the
    // pair, although none of its projections is drawn then.
    if (hovered) highlightPair(pairIndex);
    if (!open) return;
    // Projection and call headers repeat their labels from pair to pair, so the pair index goes on
    // the ImGui ID stack to keep their open states apart. The push and the indent come after the
    // early return, which therefore has nothing to undo.
    ImGui::PushID(int(pairIndex));
    ImGui::Indent();
    text(formatLine("Display List Address: 0x%08X", pair.displayListAddress));
    text(formatLine("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCounter)));
    text(std::string("Flush Reason: ") + flushReasonText(pair.flushReason));
    lines({
        {0, "Color:"},
        {1, formatLine("Address: %u / 0x%X", pair.colorImage.address, pair.colorImage.address)},
        {1, "Color format: " + imageFormatName(pair.colorImage.fmt)},
        {1, "Pixel size: " + pixelSizeName(pair.colorImage.siz)},
        {1, formatLine("Width: %u", unsigned(pair.colorImage.width))},
        {0, "Depth:"},
        {1, formatLine("Address: %u / 0x%X", pair.depthImage.address, pair.depthImage.address)},
        {1, formatLine("Read: %d", int(pair.depthCompare))},
        {1, formatLine("Write: %d", int(pair.depthUpdate))},
        {0, formatLine("Draw Color Area: %d %d %d %d", pair.drawColorRect.ulx, pair.drawColorRect.uly,
                       pair.drawColorRect.lrx, pair.drawColorRect.lry)},
        {0, formatLine("Draw Depth Area: %d %d %d %d", pair.drawDepthRect.ulx, pair.drawDepthRect.uly,
                       pair.drawDepthRect.lrx, pair.drawDepthRect.lry)},
    });
    // The pair's operations all run before its draws.
    if (!pair.framebufferOperations.empty() && treeNode("Framebuffer Operations(Start)")) {
        // Operations are numbered by their position in the pair, and that number also keeps the
        // tree nodes apart. TreePop is called only for a node that reported itself open, as ImGui
        // requires.
        for (size_t i = 0; i < pair.framebufferOperations.size(); i++) {
            if (treeNode("Operation #" + std::to_string(i))) {
                lines(framebufferOperationLines(pair.framebufferOperations[i]));
                ImGui::TreePop();
            }
        }
        ImGui::TreePop();
    }
    // Passing `hovered` on keeps the calls of open projections tinted while the mouse is on the
    // header of the pair.
    for (uint32_t j = 0; j < pair.projectionCount; j++) projection(pairIndex, j, hovered);
    ImGui::Unindent();
    ImGui::PopID();
}

// Draws one projection: its header, then viewport and matrices where it has them, then its calls.
// It follows the same sequence as pair(): force open, header, hover, early return, push.
void DebuggerInspector::Panel::projection(uint32_t pairIndex, uint32_t projectionIndex, bool pairHovered) {
    const Projection& projection = workload.fbPairs[pairIndex].projections[projectionIndex];
    if (debugger.focusRequested) {
        // Both indices must match, because projection numbers start again at 0 in each pair. With
        // call 2/1/5 selected, projection 1 of pair 0 stays closed and projection 1 of pair 2
        // opens.
        ImGui::SetNextItemOpen(debugger.selectedCall.framebufferPairIndex == pairIndex &&
                               debugger.selectedCall.projectionIndex == projectionIndex);
    }
    const bool open = header(projectionName(workload, pairIndex, projectionIndex));
    const bool hovered = pairHovered || ImGui::IsItemHovered();
    if (hovered) highlightProjection(pairIndex, projectionIndex);
    if (!open) return;
    ImGui::PushID(int(projectionIndex));
    ImGui::Indent();
    const DrawData& d = workload.drawData;
    // One index serves the viewport and the view, projection and merged matrices, so these arrays
    // have to be kept in step. Projections without a viewport skip the whole block and go straight
    // to their calls.
    const uint32_t t = projection.transformsIndex;
    if (projection.usesViewport() && t < d.rspViewports.size() && t < d.viewProjTransforms.size()) {
        const interop::RSPViewport& v = d.rspViewports[t];
        text(formatLine("Viewport Scale: %f %f %f", v.scale.x, v.scale.y, v.scale.z));
        text(formatLine("Viewport Translate: %f %f %f", v.translate.x, v.translate.y, v.translate.z));
        // The viewport is stored as centre and half extent. The absolute value keeps left below
        // right and top below bottom when a scale is negative: translate 160 with scale -160 gives
        // edges 0 and 320, shown as 0 and 1280 quarter pixels.
        text(formatLine("Viewport Rect: %d %d %d %d", quarterPixels(v.translate.x - std::abs(v.scale.x)),
                        quarterPixels(v.translate.y - std::abs(v.scale.y)),
                        quarterPixels(v.translate.x + std::abs(v.scale.x)),
                        quarterPixels(v.translate.y + std::abs(v.scale.y))));
        lines(matrixLines("View (estimate):", d.viewTransforms[t]));
        lines(matrixLines("Projection (estimate):", d.projTransforms[t]));
        lines(matrixLines("Merged projection (RSP):", d.viewProjTransforms[t]));
    }
    for (uint32_t k = 0; k < projection.gameCallCount; k++) call(pairIndex, projectionIndex, k, hovered);
    ImGui::Unindent();
    ImGui::PopID();
}

// Draws one call with its complete state. The geometry, texture and mode sections are split into
// their own methods but share the ID scope pushed here, so equal labels in two open calls do not
// clash.
void DebuggerInspector::Panel::call(uint32_t pairIndex, uint32_t projectionIndex, uint32_t callIndex,
                                    bool parentHovered) {
    const FramebufferPair& pair = workload.fbPairs[pairIndex];
    const Projection& projection = pair.projections[projectionIndex];
    const GameCall& call = projection.gameCalls[callIndex];
    const DrawCall& c = call.callDesc;
    const bool selected = debugger.selectedCall == CallIndices{pairIndex, projectionIndex, callIndex};
    // Opens the selected call and closes its siblings while a focus is requested. Its pair and
    // projection were forced open by the same request, otherwise this code would not be reached
    // for it.
    if (debugger.focusRequested) ImGui::SetNextItemOpen(selected);
    const bool open = header("Call #" + std::to_string(callIndex));
    // Scrolls to the item drawn last, so it has to follow the header at once. Placed after the
    // contents, it would scroll to the end of the call instead.
    if (debugger.focusRequested && selected) ImGui::SetScrollHereY();
    if (parentHovered || ImGui::IsItemHovered())
        debugger.highlightDrawCall(workload, {pairIndex, projectionIndex, callIndex});
    if (!open) return;
    ImGui::PushID(int(callIndex));
    ImGui::Indent();
    if (button("Create draw call mod")) {
        // Both targets are references to state outside the panel, so the key and the request
        // outlive this Panel object. The key is stored before the flag is raised.
        presetKey = drawCallKeyOf(c, workload.drawData);
        presetRequested = true;
    }
    const DrawStatus status(c.changedAttributes);
    if (status.isChanged()) {
        text("Draw Attributes Changed");
        // Walks the attributes by number and lists those whose change flag is set. The title above
        // is printed only if at least one changed, so no empty heading appears.
        for (uint32_t a = 0; a < kDrawAttributeCount; a++) {
            if (status.isChanged(DrawAttribute(a))) lines({{1, drawAttributeName(DrawAttribute(a))}});
        }
    }
    if (projection.type == Projection::Type::Rectangle) {
        const RdpRect& r = c.rect;
        // Corners are shown raw and then in pixels. With two fractional bits, a raw lrx of 1280
        // reads as 320.00.
        text(formatLine("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx / 4.0f,
                        r.uly / 4.0f, r.lrx / 4.0f, r.lry / 4.0f));
        // The cast to 16 bits shows the raw register pattern, while the value in parentheses is
        // the step in texels per pixel. A raw 1024 shows as 1024 (1.000000).
        text(formatLine("Dsdx: %u (%0.6f)", unsigned(uint16_t(c.rectDsdx)), c.rectDsdx / kFixedStepOne));
        text(formatLine("Dtdy: %u (%0.6f)", unsigned(uint16_t(c.rectDtdy)), c.rectDtdy / kFixedStepOne));
    }
    text(formatLine("Triangle count: %u", c.triangleCount));
    callGeometry(projection, call);
    callTextures(c);
    // The pixel size of the colour image belongs to the pair and not to the call, and the fill
    // colour cannot be decoded without it.
    callModes(c, pair.colorImage.siz);
    if (button("Dump Pixel Shader")) dumpShader(call, true);
    if (button("Dump Vertex Shader")) dumpShader(call, false);
    ImGui::Unindent();
    ImGui::PopID();
}

// Lists the vertices of a call in one of two forms. Without a viewport the vertices are read in
// sequence from the raw triangle arrays. With one, they are looked up through the face indices and
// shown with their transformed positions and matrix indices.
void DebuggerInspector::Panel::callGeometry(const Projection& projection, const GameCall& call) {
    const DrawCall& c = call.callDesc;
    const DrawData& d = workload.drawData;
    if (!projection.usesViewport()) {
        if (treeNode("Triangle contents")) {
            for (uint32_t v = 0; v < 3 * c.triangleCount; v++) {
                const size_t i = size_t(call.rdpIndexStart) + v;
                // Tests the last of the four position floats of the vertex. An array of 40 floats
                // holds vertices 0 to 9: vertex 9 ends at element 39 and passes, vertex 10 would
                // need element 43 and ends the loop.
                if (4 * i + 3 >= d.rawTrianglePositions.size()) break;
                // The arrays have different strides, four floats for position and colour and two
                // for texture coordinates. Vertex 10 starts at elements 40, 40 and 20.
                const float* p = &d.rawTrianglePositions[4 * i];
                const float* tc = &d.rawTriangleTexcoords[2 * i];
                const float* col = &d.rawTriangleColors[4 * i];
                text(formatLine("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", v, p[0],
                                p[1], p[2], p[3], tc[0], tc[1], col[0], col[1], col[2], col[3]));
            }
            ImGui::TreePop();
        }
        return;
    }
    text(formatLine("Face Indices Start: %u", call.rspIndexStart));
    if (treeNode("Vertex contents")) {
        // Here `f` is an absolute position in the face index array, three per triangle. A start of
        // 30 with two triangles covers 30 to 35, and these are the numbers printed after the #.
        for (uint32_t f = call.rspIndexStart; f < call.rspIndexStart + 3 * c.triangleCount; f++) {
            // Positions only rise, so the first one past the end finishes the list. A vertex index
            // out of range says nothing about the next one, which is why the test below skips a
            // single entry instead.
            if (f >= d.faceIndices.size()) break;
            const uint32_t v = d.faceIndices[f];
            if (v >= d.vertexCount() || v >= d.interpreterScreenPositions.size()) continue;
            const interop::float4& tf = d.interpreterClipPositions[v];
            const interop::float3& scr = d.interpreterScreenPositions[v];
            text(formatLine(
                "#%u: INDEX %u POS %d %d %d TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u "
                "LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                f, v, d.positions[3 * v], d.positions[3 * v + 1], d.positions[3 * v + 2], d.texcoords[2 * v],
                d.texcoords[2 * v + 1], d.colors[4 * v], d.colors[4 * v + 1], d.colors[4 * v + 2], d.colors[4 * v + 3],
                d.viewProjIndices[v], d.worldIndices[v], d.fogIndices[v], d.lightIndices[v], d.lightCounts[v],
                d.lookAtIndices[v], tf.x, tf.y, tf.z, tf.w, scr.x, scr.y, scr.z));
        }
        ImGui::TreePop();
    }
    if (treeNode("Min/Max model matrix",
                 formatLine("Min/Max model matrix: %u/%u", c.minWorldMatrix, c.maxWorldMatrix))) {
        // The two ends of the matrix range go through the same code. If the call uses a single
        // matrix, both indices are equal and it is listed twice, as Min and as Max.
        const struct {
            const char* name;
            uint32_t index;
        } ends[2] = {{"Min", c.minWorldMatrix}, {"Max", c.maxWorldMatrix}};
        for (const auto& end : ends) {
            if (end.index >= d.worldTransforms.size() || end.index >= d.worldTransformPhysicalAddresses.size())
                continue;
            text(formatLine("%s matrix segmented address: 0x%08X", end.name,
                            d.worldTransformSegmentedAddresses[end.index]));
            text(formatLine("%s matrix physical address: 0x%08X", end.name,
                            d.worldTransformPhysicalAddresses[end.index]));
            // A transform may have no group. The lookup then gives a null pointer and the group
            // lines are left out, while the matrix itself is still shown.
            if (const TransformGroup* g = worldTransformGroup(d, end.index)) {
                text(formatLine("%s matrix group:", end.name));
                lines({{1, formatLine("%u (POS %u ROT %u SCA %u ORDER %u)", g->matrixId,
                                      unsigned(g->settings[kSettingPosition]), unsigned(g->settings[kSettingRotation]),
                                      unsigned(g->settings[kSettingScale]), unsigned(g->settings[kSettingOrdering]))}});
            }
            // The joined title is a temporary that lives until the end of this full statement, so
            // its c_str() stays valid for the whole call. Keeping that pointer in a variable first
            // would leave it dangling.
            lines(matrixLines((std::string(end.name) + " matrix:").c_str(), d.worldTransforms[end.index]));
        }
        ImGui::TreePop();
    }
}

// Shows the texture loads of the call and then the tiles it samples. Both are runs in arrays
// shared by the workload, given by a start index and a count.
void DebuggerInspector::Panel::callTextures(const DrawCall& c) {
    const DrawData& d = workload.drawData;
    for (uint32_t n = 0; n < c.loadCount; n++) {
        const uint32_t index = c.loadIndex + n;
        if (index >= d.loadOperations.size()) break;
        const LoadOperation& load = d.loadOperations[index];
        // Compares the index within the whole workload, not the position within the call. Choosing
        // a call in the popup sets the selected load and tile to -1, so that focus opens the call
        // but none of its loads or tiles.
        const bool focused = debugger.focusRequested && int32_t(index) == debugger.selectedLoadIndex;
        if (debugger.focusRequested) ImGui::SetNextItemOpen(focused);
        const bool open = treeNode(formatLine("Load operation #%d:", int(index)));
        // The scroll comes before the test for a closed node, while the node is still the last
        // item drawn.
        if (focused) ImGui::SetScrollHereY();
        if (!open) continue;
        lines({{0, "Texture"},
               {1, formatLine("Address: %u / 0x%X", load.texture.address, load.texture.address)},
               {1, "Format: " + imageFormatName(load.texture.fmt)},
               {1, "Pixel size: " + pixelSizeName(load.texture.siz)},
               {1, formatLine("Width: %u", unsigned(load.texture.width))},
               {0, "Tile"}});
        ImGui::Indent();
        lines(loadTileLines(load.tile));
        ImGui::Unindent();
        // A block load reuses the lower right T field for its DXT step, so the value is printed
        // whole there instead of being divided by four as a coordinate.
        const bool block = load.type == LoadOperation::Type::Block;
        lines({{0, "Operation"},
               {1, std::string("Type: ") + loadOperationName(load.type)},
               {1, formatLine("Tile #%u", unsigned(load.tileDescriptor))},
               {1, formatLine("Upper left S %u (%0.2f)", unsigned(load.uls), load.uls / 4.0f)},
               {1, formatLine("Upper left T %u (%0.2f)", unsigned(load.ult), load.ult / 4.0f)},
               {1, formatLine("Lower right S %u (%0.2f)", unsigned(load.lrs), load.lrs / 4.0f)},
               {1, block ? formatLine("DXT %u", unsigned(load.lrt))
                         : formatLine("Lower right T %u (%0.2f)", unsigned(load.lrt), load.lrt / 4.0f)}});
        ImGui::TreePop();
    }
    // Filtering with a cycle type other than copy samples replacements shifted by half a texel.
    const bool filtered = ((c.otherModeH >> 12) & 3) != 0 && ((c.otherModeH >> 20) & 3) != 2;
    for (uint32_t n = 0; n < c.tileCount; n++) {
        const uint32_t index = c.tileIndex + n;
        if (index >= d.callTiles.size()) break;
        const DrawCallTile& tile = d.callTiles[index];
        const bool focused = debugger.focusRequested && int32_t(index) == debugger.selectedTileIndex;
        if (debugger.focusRequested) ImGui::SetNextItemOpen(focused);
        const bool open = treeNode(formatLine("Texture tile #%d:", int(index)));
        if (focused) ImGui::SetScrollHereY();
        if (!open) continue;
        lines(loadTileLines(tile.loadTile));
        text(formatLine("Sample Width %u", unsigned(tile.sampleWidth)));
        text(formatLine("Sample Height %u", unsigned(tile.sampleHeight)));
        // Texture coordinates are shown only if the maximum is not below the minimum on either
        // axis. A reversed range holds no usable bounds.
        if (tile.maxTexcoord[0] >= tile.minTexcoord[0] && tile.maxTexcoord[1] >= tile.minTexcoord[1]) {
            text(formatLine("Min Texcoord: %d %d", tile.minTexcoord[0], tile.minTexcoord[1]));
            text(formatLine("Max Texcoord: %d %d", tile.maxTexcoord[0], tile.maxTexcoord[1]));
        }
        if (tile.usesTileCopy) {
            // The same field is a tile copy ID here and a texture hash in the other branch, so the
            // flag has to be tested before the value is used. If the service no longer finds the
            // copy, nothing is listed for it.
            if (const std::optional<ShownTileCopy> copy = services.tileCopy(tile.tmemHashOrID)) {
                lines({{0, formatLine("Tile Copy ID %llu", static_cast<unsigned long long>(tile.tmemHashOrID))},
                       {1, formatLine("Address %u / 0x%X", copy->address, copy->address)},
                       {1, formatLine("Left %u", copy->left)},
                       {1, formatLine("Top %u", copy->top)},
                       {1, formatLine("Width %u", copy->width)},
                       {1, formatLine("Height %u", copy->height)}});
            }
        } else {
            // A high mode word of 0x2000 has filter 2 and cycle type 0, so it counts as filtered
            // and offers Auto. With 0x202000 the cycle type is 2, copy, and the shift is None.
            texturePanel(tile.tmemHashOrID, filtered ? ReplacementShift::Auto : ReplacementShift::None);
            if (button("Dump TMEM")) dumpTMEM(tile.tmemHashOrID);
        }
        ImGui::TreePop();
    }
}

// Shows the combiner, both other mode words and the geometry mode as tree nodes, then the
// remaining call state as plain lines. The numeric words are part of the labels, so the nodes use
// separate fixed ids to stay open when a value changes.
void DebuggerInspector::Panel::callModes(const DrawCall& c, uint8_t colorImageSiz) {
    const ColorCombiner combiner = ColorCombiner::fromCombine(c.colorCombiner);
    if (treeNode("Combine", formatLine("Combine: %u %u", combiner.L, combiner.H))) {
        // Both cycles are printed whatever the cycle type of the call is. The type itself appears
        // under the high mode word.
        for (uint8_t cycle = 0; cycle < 2; cycle++) {
            lines({{0, formatLine("Cycle #%u:", unsigned(cycle))},
                   {1, "Color: " + combiner.cycleColorText(cycle)},
                   {1, "Alpha: " + combiner.cycleAlphaText(cycle)}});
        }
        ImGui::TreePop();
    }
    if (treeNode("Other mode low", formatLine("Other mode low: %u", c.otherModeL))) {
        lines(otherModeLowLines(c.otherModeL));
        lines(
            blenderLines(c.otherModeL, c.otherModeH, Blender::checkEmulationRequirements(c.otherModeL, c.otherModeH)));
        ImGui::TreePop();
    }
    if (treeNode("Other mode high", formatLine("Other mode high: %u", c.otherModeH))) {
        lines(otherModeHighLines(c.otherModeH));
        ImGui::TreePop();
    }
    if (treeNode("Geometry mode", formatLine("Geometry mode: %u", c.geometryMode))) {
        lines(geometryModeLines(c));
        ImGui::TreePop();
    }
    lines(callStateLines(c, colorImageSiz));
}

}  // namespace PRISMO
