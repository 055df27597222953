/*
 * Moves the draw data of a workload into GPU buffers and fills the input and output tables that
 * the vertex passes bind. upload is the entry point: it writes the typed and structured arrays,
 * computes the inverse transposes, sizes the output buffers and then points the tables at the
 * results. Buffers are kept between calls, and the returned table belongs to this object, so the
 * next upload changes it in place.
 */
#include "PRISMO/frame_pipeline/vertex_arrays.h"

#include <algorithm>

#include "PRISMO/frame_interp/frame_processors.h"

namespace PRISMO {

// Writes the values and keeps the formatted views in step with the buffer behind them. After a
// failed write the views are dropped and viewed is cleared, so the next successful write builds
// them again.
template <typename T>
bool WorkloadVertexArrays::writeTyped(Typed& typed, const std::vector<T>& values, RenderFormat format,
                                      RenderFormat secondFormat) {
    if (!typed.array.write(device, values, RenderBufferFlag::FORMATTED)) {
        typed.view.reset();
        typed.second.reset();
        typed.viewed = nullptr;
        return false;
    }
    // A view is bound to one buffer, so views are rebuilt when the array has moved to a different
    // buffer and kept otherwise.
    if (typed.viewed != typed.array.buffer()) {
        typed.view = typed.array.buffer()->createBufferFormattedView(format);
        typed.second.reset();
        if (secondFormat != RenderFormat::UNKNOWN) {
            typed.second = typed.array.buffer()->createBufferFormattedView(secondFormat);
        }
        typed.viewed = typed.array.buffer();
    }
    return typed.view != nullptr;
}

// Makes sure an output holds the given bytes; contents are lost when it is replaced. The final
// zero in computed marks nothing as calculated yet, so the vertex pass starts again from the first
// vertex.
bool WorkloadVertexArrays::grow(Output& output, uint64_t bytes, ComputedBuffer& computed) {
    if (output.buffer == nullptr || output.size < bytes) {
        output.buffer.reset();
        output.size = 0;
        RenderBufferDesc desc;
        // Leaves half as much again for growth and rounds up to 256 bytes: 1000 asks for 1500 and
        // gets 1536. With no vertices the minimum of 256 still gives a real buffer to bind.
        desc.size = std::max<uint64_t>(256, (bytes * 3 / 2 + 255) & ~uint64_t(255));
        desc.heapType = RenderHeapType::DEFAULT;
        // The raster draws read the screen outputs as vertex streams.
        desc.flags = RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS | RenderBufferFlag::VERTEX;
        output.buffer = device->createBuffer(desc);
        if (output.buffer != nullptr) output.size = desc.size;
    }
    computed = {output.buffer.get(), output.size, 0};
    return output.buffer != nullptr;
}

bool WorkloadVertexArrays::writeTransforms(const Workload& workload) {
    const DrawData& data = workload.drawData;
    static_assert(sizeof(glm::mat4) == 64, "matrices go to the GPU as they lie in memory");
    std::vector<glm::mat4> inverses;
    inverses.reserve(data.worldTransforms.size());
    // One inverse transpose per world matrix, in the same order, so a world index selects from
    // both arrays.
    for (const glm::mat4& m : data.worldTransforms) inverses.push_back(inverseTranspose(m));
    bool ok = viewProjTransforms.write(device, data.viewProjTransforms, RenderBufferFlag::STORAGE);
    // The call stands before ok in the expression so that it runs even after an earlier failure;
    // upload follows the same pattern throughout.
    ok = worldTransforms.write(device, data.worldTransforms, RenderBufferFlag::STORAGE) && ok;
    return invTWorldTransforms.write(device, inverses, RenderBufferFlag::STORAGE) && ok;
}

// Returns null if a write or an output allocation fails. The output entries may have changed by
// then, while the input tables below still hold the values of the previous upload, so the caller
// must not use them.
WorkloadGPUBuffers* WorkloadVertexArrays::upload(const Workload& workload) {
    const DrawData& data = workload.drawData;
    using F = RenderFormat;
    bool ok = writeTyped(positions, data.positions, F::R16_SINT);
    ok = writeTyped(velocities, data.velocities, F::R16_SINT) && ok;
    ok = writeTyped(texcoords, data.texcoords, F::R32_FLOAT) && ok;
    // The colour bytes double as signed normals for lit vertices.
    ok = writeTyped(colors, data.colors, F::R8_UINT, F::R8_SINT) && ok;
    ok = writeTyped(viewProjIndices, data.viewProjIndices, F::R16_UINT) && ok;
    ok = writeTyped(worldIndices, data.worldIndices, F::R16_UINT) && ok;
    ok = writeTyped(fogIndices, data.fogIndices, F::R16_UINT) && ok;
    ok = writeTyped(lightIndices, data.lightIndices, F::R16_UINT) && ok;
    ok = writeTyped(lightCounts, data.lightCounts, F::R8_UINT) && ok;
    ok = writeTyped(lookAtIndices, data.lookAtIndices, F::R16_UINT) && ok;
    ok = writeTyped(modifyPositions, data.modifyPositions, F::R32_UINT) && ok;
    ok = viewports.write(device, data.rspViewports, RenderBufferFlag::STORAGE) && ok;
    ok = fogs.write(device, data.rspFog, RenderBufferFlag::STORAGE) && ok;
    ok = lights.write(device, data.rspLights, RenderBufferFlag::STORAGE) && ok;
    ok = lookAts.write(device, data.rspLookAt, RenderBufferFlag::STORAGE) && ok;
    ok = writeTransforms(workload) && ok;
    // Every per-vertex array must cover the vertices the passes read; a shorter one would be read past its end.
    const uint64_t n = data.vertexCount();
    // Counts are in single values: three per position and velocity, two per texture coordinate and
    // four per colour.
    const bool complete = data.positions.size() >= 3 * n && data.velocities.size() >= 3 * n &&
                          data.texcoords.size() >= 2 * n && data.colors.size() >= 4 * n &&
                          data.viewProjIndices.size() >= n && data.fogIndices.size() >= n &&
                          data.lightIndices.size() >= n && data.lightCounts.size() >= n &&
                          data.lookAtIndices.size() >= n;
    // Room for 16 bytes per vertex, or 8 for the screen texture coordinates. VertexProcessor
    // relies on the same 16-byte step for the world outputs.
    ok = grow(screenPos, 16 * n, buffers.screen.screenPos) && ok;
    ok = grow(screenTc, 8 * n, buffers.screen.screenTc) && ok;
    ok = grow(screenCol, 16 * n, buffers.screen.screenCol) && ok;
    ok = grow(worldPos, 16 * n, buffers.worldOutputs.worldPos) && ok;
    ok = grow(worldNorm, 16 * n, buffers.worldOutputs.worldNorm) && ok;
    ok = grow(worldVel, 16 * n, buffers.worldOutputs.worldVel) && ok;
    if (!ok) return nullptr;

    RSPProcessInputs& rsp = buffers.rsp;
    rsp.positions = positions.source();
    rsp.velocities = velocities.source();
    rsp.texcoords = texcoords.source();
    rsp.colors = colors.source();
    // Normals have no array of their own; this is the signed view of the colour buffer.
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
    // Incomplete arrays do not fail the upload. A count of zero makes the vertex passes do
    // nothing, and the world inputs take the same count below.
    rsp.vertexCount = complete ? uint32_t(n) : 0;
    // Each modification takes two values in the array, so 10 values make 5.
    rsp.modifyCount = uint32_t(data.modifyPositions.size() / 2);

    WorldInputs& world = buffers.world;
    world.positions = positions.source();
    world.velocities = velocities.source();
    world.normals = colors.secondSource();
    world.worldIndices = worldIndices.source();
    world.worldTransforms = worldTransforms.buffer();
    world.invTWorldTransforms = invTWorldTransforms.buffer();
    // Matched frames place the previous transforms through the frame processors; the workload alone has only its
    // own, so the world pass sees no movement.
    world.prevWorldTransforms = worldTransforms.buffer();
    world.vertexCount = rsp.vertexCount;
    return &buffers;
}

}  // namespace PRISMO
