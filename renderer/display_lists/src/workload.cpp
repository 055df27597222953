// The workload record: counted lists that keep their elements across frames, and the upload description.
#include "renderer/display_lists/workload.h"

#include "renderer/interface/render_types.h"

namespace PRISMO {

// gameCalls and pointLights keep their old elements so their storage is reused. Only entries below
// the two counts are valid; anything past them is left from an earlier use.
void Projection::reset() {
    type = Type::None;
    transformsIndex = 0;
    gameCallCount = 0;
    pointLightCount = 0;
    callsRect.reset();
    lightManager.reset();
}

// The list grows only when the count passes its size; otherwise an old element is overwritten.
// Loops must therefore run to gameCallCount and not to gameCalls.size().
void Projection::addGameCall(const GameCall& call) {
    gameCallCount++;
    if (gameCalls.size() < gameCallCount) gameCalls.resize(gameCallCount);
    gameCalls[gameCallCount - 1] = call;
    callsRect.merge(call.callDesc.rect);
}

void Projection::addPointLight(const interop::PointLight& light) {
    pointLightCount++;
    if (pointLights.size() < pointLightCount) pointLights.resize(pointLightCount);
    pointLights[pointLightCount - 1] = light;
}

// The colour and depth images are not touched here, so addFramebufferPair fills them in after this
// call. Old projections stay in the list, and changeProjection resets each one as it is used
// again.
void FramebufferPair::reset() {
    nextDepthClear = 0;
    flushReason = FlushReason::None;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    gameCallCount = 0;
    depthCompare = depthUpdate = syncRequired = false;
    colorSyncNeeded = depthSyncNeeded = false;
    // Starts true because addGameCall can only turn it off.
    fillRectOnly = true;
    startFbDiscards.clear();
    framebufferOperations.clear();
    ditherPatterns.fill(0);
    scissorRect.reset();
    drawColorRect.reset();
    drawDepthRect.reset();
}

void FramebufferPair::addGameCall(const GameCall& call) {
    // A call that arrives before any projection was opened still needs one to hold it, so a None
    // projection on transform 0 is made.
    if (projectionCount == 0) changeProjection(0, Projection::Type::None);
    Projection& last = projections[projectionCount - 1];
    last.addGameCall(call);
    const DrawCall& c = call.callDesc;
    // Bits 4 and 5 are the depth compare and depth update flags. Once one call sets them they stay
    // set for the pair, and State::renderPairs then copies the depth target back as well.
    depthCompare |= (c.otherModeL >> 4) & 1;
    depthUpdate |= (c.otherModeL >> 5) & 1;
    // Cycle type 3 is fill mode. One call that is not a fill-mode rectangle clears the flag until
    // the next reset.
    fillRectOnly = fillRectOnly && last.type == Projection::Type::Rectangle && ((c.otherModeH >> 20) & 3) == 3;
    gameCallCount++;
    // Counts calls by the two-bit dither selection, so the array's four entries add up to
    // gameCallCount.
    ditherPatterns[(c.otherModeH >> 6) & 3]++;
}

// Only the last projection is compared. Going back to an earlier transform gives false even if a
// projection for it exists, because calls can only be added to the last one and must keep their
// draw order.
bool FramebufferPair::inProjection(uint32_t transformsIndex, Projection::Type type) const {
    if (projectionCount == 0) return false;
    const Projection& last = projections[projectionCount - 1];
    return last.transformsIndex == transformsIndex && last.type == type;
}

// Appends without checking for a match; inProjection is the test for that. Growing the list can
// move its elements, so references to earlier projections must not be held across this call.
uint32_t FramebufferPair::changeProjection(uint32_t transformsIndex, Projection::Type type) {
    projectionCount++;
    if (projections.size() < projectionCount) projections.resize(projectionCount);
    Projection& p = projections[projectionCount - 1];
    // A reused element still has the counts and rectangle of its last use, so it is reset before
    // the new type and index are set.
    p.reset();
    p.type = type;
    p.transformsIndex = transformsIndex;
    return projectionCount - 1;
}

const char* FramebufferPair::flushReasonText(FlushReason reason) {
    switch (reason) {
        case FlushReason::SamplingFromColorImage:
            return "The next framebuffer pair samples from this color image.";
        case FlushReason::SamplingFromDepthImage:
            return "The next framebuffer pair samples from this depth image.";
        case FlushReason::ColorImageChanged:
            return "The color image was changed.";
        case FlushReason::DepthImageChanged:
            return "The depth image was changed.";
        case FlushReason::ProcessDisplayListsEnd:
            return "All display lists were processed.";
        default:
            return "No valid reason provided.";
    }
}

// outputAllocated is left alone, since it records buffer sizes that carry over to the next frame.
// Each list that is cleared keeps its capacity.
void Workload::reset() {
    submissionFrame = 0;
    fbPairCount = fbPairSubmitted = gameCallCount = gameFrameRate = 0;
    workloadId = 0;
    testZIndexCount = 0;
    ditherNoiseStrength = 1.0f;
    loadsNoted = 0;
    commandWarnings.clear();
    spriteCommands.clear();
    pointLights.clear();
    transformAddressMap.clear();
    if (fbPairs.capacity() == 0) fbPairs.reserve(2);
    if (fbPairs.empty()) fbPairs.resize(1);
    // Pair 0 exists and is clean even while fbPairCount is 0. Later pairs keep old contents until
    // addFramebufferPair takes them again.
    fbPairs[0].reset();
    resetDrawData();
    // The ranges must go back to zero together with the arrays, or a start left from the last
    // frame could lie past the new end.
    drawRanges.fill({0, 0});
}

// The frame is stored after reset, which would otherwise set it back to 0.
void Workload::begin(uint64_t frame) {
    reset();
    submissionFrame = frame;
}

void Workload::resetDrawData() {
    DrawData& d = drawData;
    d.positions.clear();
    d.velocities.clear();
    d.texcoords.clear();
    d.colors.clear();
    d.viewProjIndices.clear();
    d.worldIndices.clear();
    d.fogIndices.clear();
    d.lightIndices.clear();
    d.lightCounts.clear();
    d.lookAtIndices.clear();
    d.faceIndices.clear();
    d.modifyPositions.clear();
    d.interpreterClipPositions.clear();
    d.interpreterScreenPositions.clear();
    d.rdpParams.clear();
    d.extraParams.clear();
    d.renderParams.clear();
    d.rdpTiles.clear();
    d.gpuTiles.clear();
    d.callTiles.clear();
    d.rspFog.clear();
    d.rspLights.clear();
    d.rspLookAt.clear();
    d.loadOperations.clear();
    d.rawTrianglePositions.clear();
    d.rawTriangleTexcoords.clear();
    d.rawTriangleColors.clear();
    // Each transform list starts with an identity matrix, so index 0 is usable before any matrix
    // is loaded. FramebufferPair::addGameCall relies on such an index when it opens a default
    // projection.
    d.viewTransforms.assign(1, glm::mat4(1.0f));
    d.projTransforms.assign(1, glm::mat4(1.0f));
    d.viewProjTransforms.assign(1, glm::mat4(1.0f));
    d.worldTransforms.assign(1, glm::mat4(1.0f));
    d.rspViewports.assign(1, interop::RSPViewport{{1, 1, 1}, {0, 0, 0}});
    d.viewportOrigins.assign(1, 0);
    d.transformGroups.assign(1, TransformGroup{0xFFFFFFFF, 1, {2, 2, 2, 2, 2, 0, 2, 1}, 0});
    // These lists get one entry too, so that index 0 exists in them as it does in the transform
    // lists. A new list that is looked up by transform index needs the same start.
    d.worldTransformGroups.assign(1, 0);
    d.viewProjTransformGroups.assign(1, 0);
    d.worldTransformSegmentedAddresses.assign(1, 0);
    d.worldTransformPhysicalAddresses.assign(1, 0);
    d.worldTransformVertexStarts.assign(1, 0);
}

// Returns true when a pair was appended and false when the last one, still empty, was taken over
// for the new images. Changing images several times without drawing thus leaves no empty pairs
// behind.
bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint16_t colorWidth,
                                  uint32_t depthAddress) {
    bool appended = true;
    uint32_t index;
    if (fbPairCount != 0 && fbPairs[fbPairCount - 1].isEmpty()) {
        index = fbPairCount - 1;
        appended = false;
        // A reused pair is open again.
        if (fbPairSubmitted > index) fbPairSubmitted = index;
    } else {
        index = fbPairCount++;
        // Room is reserved ahead so that pairs, which own several lists, are moved less often: a
        // third pair at capacity 2 reserves 6. When that happens, references to earlier pairs
        // become invalid.
        if (fbPairs.capacity() < fbPairCount) fbPairs.reserve(2 * size_t(fbPairCount));
        if (fbPairs.size() < fbPairCount) fbPairs.resize(fbPairCount);
    }
    FramebufferPair& pair = fbPairs[index];
    // Done before the images are set, as the element may hold the state of an earlier frame.
    pair.reset();
    pair.colorImage.address = colorAddress;
    pair.colorImage.fmt = colorFmt;
    pair.colorImage.siz = colorSiz;
    pair.colorImage.width = colorWidth;
    pair.depthImage.address = depthAddress;
    return appended;
}

namespace {

// Element counts of the arrays each range tracks, in range order. Flat arrays count scalars.
std::array<uint64_t, kDrawDataRangeCount> rangeSizes(const DrawData& d) {
    // Results are matched to ranges by position alone, so this order must agree with the
    // draw_range constants. An array inserted in the middle shifts every range after it.
    return {d.positions.size(),
            d.velocities.size(),
            d.texcoords.size(),
            d.colors.size(),
            d.viewProjIndices.size(),
            d.worldIndices.size(),
            d.fogIndices.size(),
            d.lightIndices.size(),
            d.lightCounts.size(),
            d.lookAtIndices.size(),
            d.faceIndices.size(),
            d.modifyPositions.size(),
            d.rdpParams.size(),
            d.extraParams.size(),
            d.renderParams.size(),
            d.viewProjTransforms.size(),
            d.worldTransforms.size(),
            d.rdpTiles.size(),
            d.gpuTiles.size(),
            d.callTiles.size(),
            d.rspViewports.size(),
            d.rspFog.size(),
            d.rspLights.size(),
            d.rspLookAt.size(),
            d.loadOperations.size(),
            d.rawTrianglePositions.size(),
            d.rawTriangleTexcoords.size(),
            d.rawTriangleColors.size()};
}

constexpr uint32_t viewFormat(RenderFormat f) { return uint32_t(f); }

// Upload table: array, range, element stride, usage, view formats, target buffer (GPU side's order).
struct UploadEntry {
    uint32_t range;
    // Bytes per counted element, so it must follow the way rangeSizes counts. Positions are
    // counted as single 16-bit scalars and have stride 2, while a light is counted as one 48-byte
    // struct.
    uint32_t stride;
    uint32_t usage;
    // Empty for buffers that are not read through a typed view. Colors has two formats, so the
    // same bytes can be read as unsigned or signed.
    std::vector<uint32_t> formats;
    uint32_t target;
};

const std::vector<UploadEntry>& uploadTable() {
    // Built on the first call and shared afterwards. Some tracked ranges, such as the load
    // operations and call tiles, have no entry and so get no upload record.
    static const std::vector<UploadEntry> table = {
        {draw_range::Positions, 2, Formatted, {viewFormat(RenderFormat::R16_SINT)}, draw_buffer::Positions},
        {draw_range::Velocities, 2, Formatted, {viewFormat(RenderFormat::R16_SINT)}, draw_buffer::Velocities},
        {draw_range::Texcoords, 4, Formatted | Vertex, {viewFormat(RenderFormat::R32_FLOAT)}, draw_buffer::Texcoords},
        {draw_range::Colors,
         1,
         Formatted | Storage,
         {viewFormat(RenderFormat::R8_UINT), viewFormat(RenderFormat::R8_SINT)},
         draw_buffer::Colors},
        {draw_range::ViewProjIndices,
         2,
         Formatted | Storage,
         {viewFormat(RenderFormat::R16_UINT)},
         draw_buffer::ViewProjIndices},
        {draw_range::WorldIndices,
         2,
         Formatted | Storage,
         {viewFormat(RenderFormat::R16_UINT)},
         draw_buffer::WorldIndices},
        {draw_range::FogIndices, 2, Formatted | Storage, {viewFormat(RenderFormat::R16_UINT)}, draw_buffer::FogIndices},
        {draw_range::LightIndices,
         2,
         Formatted | Storage,
         {viewFormat(RenderFormat::R16_UINT)},
         draw_buffer::LightIndices},
        {draw_range::LightCounts,
         1,
         Formatted | Storage,
         {viewFormat(RenderFormat::R8_UINT)},
         draw_buffer::LightCounts},
        {draw_range::LookAtIndices,
         2,
         Formatted | Storage,
         {viewFormat(RenderFormat::R16_UINT)},
         draw_buffer::LookAtIndices},
        {draw_range::FaceIndices, 4, Index | Storage, {}, draw_buffer::FaceIndices},
        {draw_range::ModifyPositions, 4, Formatted, {viewFormat(RenderFormat::R32_UINT)}, draw_buffer::ModifyPositions},
        {draw_range::RdpParams, 128, Storage, {}, draw_buffer::RdpParams},
        {draw_range::RenderParams, 20, Storage, {}, draw_buffer::RenderParams},
        {draw_range::RdpTiles, 64, Storage, {}, draw_buffer::RdpTiles},
        {draw_range::RspViewports, 24, Storage, {}, draw_buffer::RspViewports},
        {draw_range::RspFog, 8, Storage, {}, draw_buffer::RspFog},
        {draw_range::RspLights, 48, Storage, {}, draw_buffer::RspLights},
        {draw_range::RspLookAt, 24, Storage, {}, draw_buffer::RspLookAt},
        {draw_range::RawTrianglePositions, 4, Vertex, {}, draw_buffer::RawTrianglePositions},
        {draw_range::RawTriangleTexcoords, 4, Vertex, {}, draw_buffer::RawTriangleTexcoords},
        {draw_range::RawTriangleColors, 4, Vertex, {}, draw_buffer::RawTriangleColors},
    };
    return table;
}

// Each range in the upload table needs a case here, or its record would carry a null pointer. The
// pointers hold only until the array next grows.
const void* rangeData(const DrawData& d, uint32_t range) {
    switch (range) {
        case draw_range::Positions:
            return d.positions.data();
        case draw_range::Velocities:
            return d.velocities.data();
        case draw_range::Texcoords:
            return d.texcoords.data();
        case draw_range::Colors:
            return d.colors.data();
        case draw_range::ViewProjIndices:
            return d.viewProjIndices.data();
        case draw_range::WorldIndices:
            return d.worldIndices.data();
        case draw_range::FogIndices:
            return d.fogIndices.data();
        case draw_range::LightIndices:
            return d.lightIndices.data();
        case draw_range::LightCounts:
            return d.lightCounts.data();
        case draw_range::LookAtIndices:
            return d.lookAtIndices.data();
        case draw_range::FaceIndices:
            return d.faceIndices.data();
        case draw_range::ModifyPositions:
            return d.modifyPositions.data();
        case draw_range::RdpParams:
            return d.rdpParams.data();
        case draw_range::RenderParams:
            return d.renderParams.data();
        case draw_range::RdpTiles:
            return d.rdpTiles.data();
        case draw_range::RspViewports:
            return d.rspViewports.data();
        case draw_range::RspFog:
            return d.rspFog.data();
        case draw_range::RspLights:
            return d.rspLights.data();
        case draw_range::RspLookAt:
            return d.rspLookAt.data();
        case draw_range::RawTrianglePositions:
            return d.rawTrianglePositions.data();
        case draw_range::RawTriangleTexcoords:
            return d.rawTriangleTexcoords.data();
        case draw_range::RawTriangleColors:
            return d.rawTriangleColors.data();
        default:
            return nullptr;
    }
}

}  // namespace

// Moves only the ends, so each range covers what was added since nextDrawDataRanges last ran. Call
// it after appending and before uploadRecords, which reads the stored ranges and not the arrays'
// sizes.
void Workload::updateDrawDataRanges() {
    const auto sizes = rangeSizes(drawData);
    for (size_t i = 0; i < kDrawDataRangeCount; i++) drawRanges[i].second = sizes[i];
}

// Closes the current ranges. If 300 face indices were covered and 60 more follow, the next update
// gives the range 300 to 360.
void Workload::nextDrawDataRanges() {
    for (auto& range : drawRanges) range.first = range.second;
}

// One record is made per table entry, in table order, even when its range is empty. The records
// point into drawData, so they must be used before the arrays change.
std::vector<UploadRecord> Workload::uploadRecords(bool rayTracing) const {
    std::vector<UploadRecord> records;
    for (const UploadEntry& e : uploadTable()) {
        UploadRecord r;
        // This is the start of the whole array, not of the new part; first and second say which
        // elements are new.
        r.data = rangeData(drawData, e.range);
        r.first = drawRanges[e.range].first;
        r.second = drawRanges[e.range].second;
        r.stride = e.stride;
        // Range 10 is the face indices, which a ray tracing build also reads as geometry input.
        // The number depends on the order in rangeSizes.
        r.usage = e.usage | ((rayTracing && e.range == 10) ? uint32_t(AccelerationInput) : 0u);
        r.formats = e.formats;
        r.target = e.target;
        records.push_back(std::move(r));
    }
    return records;
}

std::array<OutputBufferSize, 7> Workload::updateOutputBuffers() {
    // Widened to 64 bits so that the products below cannot overflow.
    const uint64_t n = uint32_t(drawData.vertexCount());
    const uint64_t t = testZIndexCount;
    // These are total bytes for each buffer: six sized by the vertex count and the last by
    // testZIndexCount.
    const uint64_t perElement[7] = {16 * n, 8 * n, 16 * n, 16 * n, 16 * n, 16 * n, 4 * t};
    std::array<OutputBufferSize, 7> sizes{};
    for (size_t i = 0; i < 7; i++) {
        sizes[i].required = perElement[i];
        sizes[i].newSize = outputAllocated[i];
        if (outputAllocated[i] < perElement[i]) {
            // Adds half as much again and rounds up to 256 bytes, so slow growth does not force a
            // new buffer each frame. A need of 1600 bytes becomes 2400 and then 2560.
            sizes[i].newSize = (perElement[i] * 3 / 2 + 255) / 256 * 256;
            // The new size counts as allocated from here on, so the caller has to create the
            // buffer at that size; the next call will not report the growth again. Sizes never
            // shrink here.
            outputAllocated[i] = sizes[i].newSize;
        }
    }
    return sizes;
}

}  // namespace PRISMO
