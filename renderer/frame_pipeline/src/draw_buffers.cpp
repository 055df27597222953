/*
 * Copies a workload's recorded draw data from CPU vectors into GPU buffers and hands the buffers
 * and their views to the passes. Upload-heap arrays are refilled in place and replaced only when
 * they are too small or their flags change; output arrays are only reserved here, for the passes
 * to fill. Indices are checked on the CPU before a pass may follow them. The vertex upload has to
 * come before the placed transforms are applied, because applying them only redirects some buffers
 * in the input records which that upload filled.
 */
#include "renderer/frame_pipeline/draw_buffers.h"

#include <algorithm>
#include <cstring>

namespace PRISMO {

namespace {

// Floor for each allocation, so that an empty array still gets a real buffer to bind: for 0 bytes
// the size formula gives 0, which this raises to 256.
constexpr uint64_t MinimumBytes = 256;

}  // namespace

// Reuses the buffer while it is large enough and has the same flags. A new one gets half as much
// again, rounded up to 256: 1000 bytes ask for 1500, which becomes 1536. The bytes are overwritten
// in place and an outgrown buffer is dropped at once, so the GPU must be done with the previous
// contents before the next write.
bool HostArray::write(RenderDevice* device, const void* data, uint64_t bytes, RenderBufferFlags flags) {
    if (buffer_ == nullptr || capacity_ < bytes || flags_ != flags) {
        buffer_.reset();
        // Cleared before the allocation, so that a failure leaves an array that claims no bytes
        // and no room, and the next write tries to allocate again.
        written = capacity_ = 0;
        RenderBufferDesc desc;
        desc.size = std::max(MinimumBytes, (bytes * 3 / 2 + 255) & ~uint64_t(255));
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = flags;
        buffer_ = device->createBuffer(desc);
        if (buffer_ == nullptr) return false;
        capacity_ = desc.size;
        flags_ = flags;
    }
    // An empty vector may hand over a null pointer, so nothing is mapped or copied for 0 bytes;
    // the buffer itself still exists afterwards.
    if (bytes > 0) {
        void* mapped = buffer_->map();
        if (mapped == nullptr) return false;
        std::memcpy(mapped, data, bytes);
        buffer_->unmap();
    }
    written = bytes;
    return true;
}

bool WorkloadDrawBuffers::upload(RenderDevice* device, const DrawData& data,
                                 const std::vector<interop::RDPTile>* placedTiles) {
    using namespace RenderBufferFlag;
    // Placed tiles stand in for the recorded ones one for one. A list of another length cannot be
    // matched up by position, so the recorded tiles are uploaded instead.
    const bool placed = placedTiles != nullptr && placedTiles->size() == data.rdpTiles.size();
    // In the lines below the write stands before `&& ok`, so each array is still written after an
    // earlier one failed, and a single failure is enough to make the result false.
    bool ok = rdpParams.write(device, data.rdpParams, STORAGE);
    ok = rdpTiles.write(device, placed ? *placedTiles : data.rdpTiles, STORAGE) && ok;
    ok = gpuTiles.write(device, data.gpuTiles, STORAGE) && ok;
    ok = renderParams.write(device, data.renderParams, STORAGE) && ok;
    ok = rawPositions.write(device, data.rawTrianglePositions, VERTEX) && ok;
    ok = rawTexcoords.write(device, data.rawTriangleTexcoords, VERTEX) && ok;
    ok = rawColors.write(device, data.rawTriangleColors, VERTEX) && ok;
    // The vertex depth tests read the face indices as a storage array.
    return faceIndices.write(device, boundedFaces(data), INDEX | STORAGE) && ok;
}

// Returns either the recorded faces themselves or the repaired copy in clippedFaces, which the
// next call may overwrite. With 4 vertices the faces 0 1 2, 2 3 4 become 0 1 2, 0 0 0: the second
// triangle names vertex 4 and loses all three indices, while the index count stays 6.
const std::vector<uint32_t>& WorkloadDrawBuffers::boundedFaces(const DrawData& data) {
    indexedVertices = data.vertexCount();
    const std::vector<uint32_t>& faces = data.faceIndices;
    const bool inside = std::all_of(faces.begin(), faces.end(), [&](uint32_t i) { return i < indexedVertices; });
    if (inside) return faces;
    // A face naming a vertex the workload does not have would read past the vertex arrays: it collapses onto
    // vertex 0, which draws nothing, and the faces after it keep their places.
    clippedFaces.assign(faces.begin(), faces.end());
    for (size_t f = 0; f < clippedFaces.size(); f += 3) {
        // Keeps the last group inside the array when the index count is no multiple of three: with
        // 7 indices the third group is just index 6.
        const size_t end = std::min(f + 3, clippedFaces.size());
        if (std::any_of(clippedFaces.begin() + f, clippedFaces.begin() + end,
                        [&](uint32_t i) { return i >= indexedVertices; })) {
            std::fill(clippedFaces.begin() + f, clippedFaces.begin() + end, 0u);
        }
    }
    return clippedFaces;
}

// Adds formatted views to the array, because the shaders read these inputs as typed elements. A
// second format gives another reading of the same bytes, and UNKNOWN means that none is wanted.
// Views belong to one buffer, so `viewed` remembers which buffer they were made for, and they are
// kept as long as neither it nor the formats change.
bool TypedHostArray::write(RenderDevice* device, const void* data, uint64_t bytes, RenderFormat format,
                           RenderFormat second) {
    const bool ok = array.write(device, data, bytes, RenderBufferFlag::FORMATTED);
    RenderBuffer* buffer = array.buffer();
    if (!ok || buffer == nullptr) {
        view.reset();
        secondView.reset();
        // With no buffer remembered, the next successful write makes the views again even if the
        // array kept its buffer.
        viewed = nullptr;
        return false;
    }
    // Views of a buffer that was replaced, or of other formats, are made again.
    if (buffer != viewed || formats[0] != format || formats[1] != second) {
        view = buffer->createBufferFormattedView(format);
        secondView = second != RenderFormat::UNKNOWN ? buffer->createBufferFormattedView(second) : nullptr;
        viewed = buffer;
        formats[0] = format;
        formats[1] = second;
    }
    return view != nullptr;
}

// Makes room for results a pass will write; nothing is copied over when the buffer grows, so
// earlier contents are lost then. The flags count only when a buffer is created, so an array has
// to be reserved with the same flags each time.
bool OutputArray::reserve(RenderDevice* device, uint64_t bytes, RenderBufferFlags flags) {
    if (buffer != nullptr && capacity >= bytes) return true;
    buffer.reset();
    capacity = 0;
    RenderBufferDesc desc;
    desc.size = std::max(MinimumBytes, (bytes * 3 / 2 + 255) & ~uint64_t(255));
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = flags;
    buffer = device->createBuffer(desc);
    if (buffer == nullptr) return false;
    capacity = desc.size;
    return true;
}

namespace {

// Every record a vertex names exists: the pass reads them without bounds.
bool recordsExist(const DrawData& d, uint64_t vertices) {
    for (uint64_t v = 0; v < vertices; v++) {
        const uint32_t viewProj = d.viewProjIndices[v], fog = d.fogIndices[v], lookAt = d.lookAtIndices[v];
        // End of the vertex's run of lights: a first light of 5 with a count of 2 needs at least 7
        // records. A vertex with a count of 0 may hold any first index, since it reads no light.
        const uint64_t lights = uint64_t(d.lightIndices[v]) + d.lightCounts[v];
        // One index picks both the view-projection and the viewport, so it must fit both lists.
        // Fog indices count from one, with 0 for no fog, so 3 is still valid for three records. A
        // look-at index is in use when bit 0 is set and has its record from bit 2 up: 9 means
        // record 2.
        if (viewProj >= d.viewProjTransforms.size() || viewProj >= d.rspViewports.size() ||
            d.worldIndices[v] >= d.worldTransforms.size() || (fog > 0 && fog > d.rspFog.size()) ||
            (d.lightCounts[v] > 0 && lights > d.rspLights.size()) ||
            ((lookAt & 1u) != 0 && (lookAt >> 2) >= d.rspLookAt.size())) {
            return false;
        }
    }
    // Position overrides write the vertex they name.
    for (size_t m = 0; m + 1 < d.modifyPositions.size(); m += 2) {
        // Overrides are pairs of values, and the first of each pair holds the vertex above its
        // lowest bit, so 7 names vertex 3. A lone value at the end is not looked at, which agrees
        // with the halved count given to the pass.
        if ((d.modifyPositions[m] >> 1) >= vertices) return false;
    }
    return true;
}

}  // namespace

// Uploads everything, then validates, and only then fills the four records. When it returns false
// they are left as the caller passed them, so they must not be used for a dispatch.
bool WorkloadVertexBuffers::upload(RenderDevice* device, const DrawData& data, RSPProcessInputs& rsp,
                                   RSPOutputs& screen, WorldInputs& world, WorldOutputs& worldOutputs) {
    using namespace RenderBufferFlag;
    bool ok = positions.write(device, data.positions, RenderFormat::R16_SINT);
    // Vertices without recorded velocities stand still.
    const bool moving = data.velocities.size() == data.positions.size();
    // One zero for each position component, so that the velocity view covers as many elements as
    // the position view.
    if (!moving) stillVelocities.assign(data.positions.size(), 0);
    ok = velocities.write(device, moving ? data.velocities : stillVelocities, RenderFormat::R16_SINT) && ok;
    ok = texcoords.write(device, data.texcoords, RenderFormat::R32_FLOAT) && ok;
    // Normals share the colour bytes, read signed.
    ok = colors.write(device, data.colors, RenderFormat::R8_UINT, RenderFormat::R8_SINT) && ok;
    ok = viewProjIndices.write(device, data.viewProjIndices, RenderFormat::R16_UINT) && ok;
    ok = worldIndices.write(device, data.worldIndices, RenderFormat::R16_UINT) && ok;
    ok = fogIndices.write(device, data.fogIndices, RenderFormat::R16_UINT) && ok;
    ok = lightIndices.write(device, data.lightIndices, RenderFormat::R16_UINT) && ok;
    ok = lightCounts.write(device, data.lightCounts, RenderFormat::R8_UINT) && ok;
    ok = lookAtIndices.write(device, data.lookAtIndices, RenderFormat::R16_UINT) && ok;
    ok = modifyPositions.write(device, data.modifyPositions, RenderFormat::R32_UINT) && ok;
    ok = viewports.write(device, data.rspViewports, STORAGE) && ok;
    ok = fogs.write(device, data.rspFog, STORAGE) && ok;
    ok = lights.write(device, data.rspLights, STORAGE) && ok;
    ok = lookAts.write(device, data.rspLookAt, STORAGE) && ok;
    ok = viewProjTransforms.write(device, data.viewProjTransforms, STORAGE) && ok;
    ok = worldTransforms.write(device, data.worldTransforms, STORAGE) && ok;
    // Normals are carried by the inverse transposes; the workload alone has no previous transforms, so its
    // vertices stand still in the world pass until the frame processors place them.
    inverses.clear();
    for (const glm::mat4& m : data.worldTransforms) inverses.push_back(inverseTranspose(m));
    ok = invTWorldTransforms.write(device, inverses, STORAGE) && ok;
    const uint64_t n = data.vertexCount();
    const RenderBufferFlags written = STORAGE | UNORDERED_ACCESS;
    // The screen results are also bound as vertex buffers by the draws, hence the extra flag; the
    // world results are only read as storage. For 100 vertices the positions need 1600 bytes and
    // the texture coordinates 800, before the growth margin is added.
    ok = screenPos.reserve(device, 16 * n, written | VERTEX) && ok;
    ok = screenTc.reserve(device, 8 * n, written | VERTEX) && ok;
    ok = screenCol.reserve(device, 16 * n, written | VERTEX) && ok;
    ok = worldPos.reserve(device, 16 * n, written) && ok;
    ok = worldNorm.reserve(device, 16 * n, written) && ok;
    ok = worldVel.reserve(device, 16 * n, written) && ok;
    // A vertex whose attributes are missing, or that names records the workload does not have, would make the pass
    // read past the arrays: the workload's vertices are not processed (nor drawn) then.
    const uint64_t complete = std::min({uint64_t(data.positions.size() / 3), uint64_t(data.texcoords.size() / 2),
                                        uint64_t(data.colors.size() / 4), uint64_t(data.viewProjIndices.size()),
                                        uint64_t(data.fogIndices.size()), uint64_t(data.lightIndices.size()),
                                        uint64_t(data.lightCounts.size()), uint64_t(data.lookAtIndices.size())});
    // The length test stands before recordsExist because that function indexes the counted arrays
    // by vertex and would itself run past a short one.
    if (!ok || complete < n || !recordsExist(data, n)) return false;
    rsp = RSPProcessInputs{};
    rsp.positions = positions.source();
    rsp.velocities = velocities.source();
    rsp.texcoords = texcoords.source();
    rsp.colors = colors.source();
    rsp.normals = colors.secondSource();
    rsp.viewProjIndices = viewProjIndices.source();
    rsp.worldIndices = worldIndices.source();
    rsp.fogIndices = fogIndices.source();
    rsp.lightIndices = lightIndices.source();
    rsp.lightCounts = lightCounts.source();
    rsp.lookAtIndices = lookAtIndices.source();
    rsp.modifyPositions = modifyPositions.source();
    rsp.viewports = viewports.buffer();
    rsp.fogs = fogs.buffer();
    rsp.lights = lights.buffer();
    rsp.lookAts = lookAts.buffer();
    rsp.viewProjTransforms = viewProjTransforms.buffer();
    rsp.worldTransforms = worldTransforms.buffer();
    rsp.vertexCount = uint32_t(n);
    // Two values make one override, so 6 values give a count of 3.
    rsp.modifyCount = rsp.vertexCount > 0 ? uint32_t(data.modifyPositions.size() / 2) : 0;
    screen = {screenPos.computed(), screenTc.computed(), screenCol.computed()};
    world = WorldInputs{};
    world.positions = positions.source();
    world.velocities = velocities.source();
    world.normals = colors.secondSource();
    world.worldIndices = worldIndices.source();
    world.worldTransforms = world.prevWorldTransforms = worldTransforms.buffer();
    world.invTWorldTransforms = invTWorldTransforms.buffer();
    world.vertexCount = rsp.vertexCount;
    worldOutputs = {worldPos.computed(), worldNorm.computed(), worldVel.computed()};
    return true;
}

// Redirects the records to transforms placed for a sub-frame. The camera part and the world part
// are independent, and a part that is not wanted, has no transforms, does not match in length or
// fails to upload leaves the records on the buffers they already name.
void PlacedTransforms::apply(RenderDevice* device, const DrawData& data, const ProcessedWorkload& placed, bool viewProj,
                             bool world, RSPProcessInputs& rsp, WorldInputs& worldInputs) {
    using namespace RenderBufferFlag;
    const size_t projections = data.viewProjTransforms.size();
    if (viewProj && projections > 0 && placed.interpViewProjTransforms.size() == projections &&
        viewProjTransforms.write(device, placed.interpViewProjTransforms, STORAGE)) {
        rsp.viewProjTransforms = viewProjTransforms.buffer();
    }
    const size_t transforms = data.worldTransforms.size();
    // The vertices' world indices were checked against the recorded list, so only lists of exactly
    // that length keep them in range.
    if (!world || transforms == 0 || placed.interpWorldTransforms.size() != transforms ||
        placed.prevWorldTransforms.size() != transforms || placed.invTWorldTransforms.size() != transforms) {
        return;
    }
    // The three lists are switched together, after all of them have been written. Otherwise the
    // world pass could combine placed transforms with previous ones or inverses that belong to
    // other matrices.
    if (worldTransforms.write(device, placed.interpWorldTransforms, STORAGE) &&
        prevWorldTransforms.write(device, placed.prevWorldTransforms, STORAGE) &&
        invTWorldTransforms.write(device, placed.invTWorldTransforms, STORAGE)) {
        rsp.worldTransforms = worldInputs.worldTransforms = worldTransforms.buffer();
        worldInputs.prevWorldTransforms = prevWorldTransforms.buffer();
        worldInputs.invTWorldTransforms = invTWorldTransforms.buffer();
    }
}

}  // namespace PRISMO
