#pragma once
// The arrays the raster draws of one workload read, copied from the workload's CPU-side arrays into buffers the GPU
// reads straight from host-visible memory. Each workload is drawn and waited for before the next is copied, so
// one set of buffers serves them all.
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/display_lists/workload.h"
#include "renderer/frame_interp/frame_processors.h"
#include "renderer/frame_pipeline/vertex_processor.h"
#include "renderer/interface/render_interface.h"

namespace PRISMO {

// One array rewritten whole for each workload. It grows by half when outgrown and is never empty (at least 256
// bytes), so a binding of it is valid even when the array is.
class HostArray {
public:
    // False when the device could not make the buffer; the previous contents are then gone too.
    bool write(RenderDevice* device, const void* data, uint64_t bytes, RenderBufferFlags flags);
    template <typename T>
    bool write(RenderDevice* device, const std::vector<T>& values, RenderBufferFlags flags) {
        return write(device, values.data(), uint64_t(values.size()) * sizeof(T), flags);
    }
    RenderBuffer* buffer() const { return buffer_.get(); }
    // Bytes of the last write, and bytes the buffer holds.
    uint64_t size() const { return written; }
    uint64_t capacity() const { return capacity_; }

private:
    std::unique_ptr<RenderBuffer> buffer_;
    uint64_t written = 0, capacity_ = 0;
    RenderBufferFlags flags_ = 0;
};

struct WorkloadDrawBuffers {
    HostArray rdpParams, rdpTiles, gpuTiles, renderParams;
    HostArray rawPositions, rawTexcoords, rawColors, faceIndices;

    // Copies the draw arrays of `data`, with `placedTiles` (the tiles placed between two game frames, when given
    // for every tile) instead of its own tiles; false when a buffer could not be made.
    // Faces naming a vertex past the workload's vertices are written as empty faces (all three on vertex 0).
    bool upload(RenderDevice* device, const DrawData& data, const std::vector<interop::RDPTile>* placedTiles = nullptr);
    // The vertex count the face indices were bounded by at the last upload: the indexed draws need the screen
    // arrays to hold at least this many vertices.
    uint64_t indexedVertices = 0;

private:
    const std::vector<uint32_t>& boundedFaces(const DrawData& data);
    std::vector<uint32_t> clippedFaces;
};

// A host array read through typed views of its elements: one format, or two formats of the same bytes.
class TypedHostArray {
public:
    template <typename T>
    bool write(RenderDevice* device, const std::vector<T>& values, RenderFormat format,
               RenderFormat second = RenderFormat::UNKNOWN) {
        return write(device, values.data(), uint64_t(values.size()) * sizeof(T), format, second);
    }
    bool write(RenderDevice* device, const void* data, uint64_t bytes, RenderFormat format, RenderFormat second);
    FormattedSource source() const { return {array.buffer(), view.get()}; }
    FormattedSource secondSource() const { return {array.buffer(), secondView.get()}; }

private:
    HostArray array;
    const RenderBuffer* viewed = nullptr;
    RenderFormat formats[2] = {RenderFormat::UNKNOWN, RenderFormat::UNKNOWN};
    std::unique_ptr<RenderBufferFormattedView> view, secondView;
};

// An output array of a vertex pass in device memory, grown by half when a workload needs more.
class OutputArray {
public:
    // False when the device could not make the buffer.
    bool reserve(RenderDevice* device, uint64_t bytes, RenderBufferFlags flags);
    ComputedBuffer computed() const { return {buffer.get(), capacity, 0}; }

private:
    std::unique_ptr<RenderBuffer> buffer;
    uint64_t capacity = 0;
};

// What the signal processor's pass and the world-space pass read of a workload, copied from its CPU-side arrays,
// and the outputs they write, sized for its vertices.
class WorkloadVertexBuffers {
public:
    // Fills the inputs and outputs given; false when a buffer could not be made or a vertex lacks attributes or
    // names records the workload does not have (nothing is processed then).
    bool upload(RenderDevice* device, const DrawData& data, RSPProcessInputs& rsp, RSPOutputs& screen,
                WorldInputs& world, WorldOutputs& worldOutputs);

private:
    TypedHostArray positions, velocities, texcoords, colors, viewProjIndices, worldIndices, fogIndices, lightIndices,
        lightCounts, lookAtIndices, modifyPositions;
    HostArray viewports, fogs, lights, lookAts, viewProjTransforms, worldTransforms, invTWorldTransforms;
    OutputArray screenPos, screenTc, screenCol, worldPos, worldNorm, worldVel;
    std::vector<int16_t> stillVelocities;
    std::vector<glm::mat4> inverses;
};

// The cameras and world transforms the frame processors placed between two game frames for one sub-frame, put
// where the vertex passes read their matrices.
class PlacedTransforms {
public:
    // Points the passes' matrices at the placed ones: the view-projections when `viewProj`, the world transforms
    // (with their previous and normal matrices) when `world`. Arrays not placed for every matrix of `data` are
    // left as they are.
    void apply(RenderDevice* device, const DrawData& data, const ProcessedWorkload& placed, bool viewProj, bool world,
               RSPProcessInputs& rsp, WorldInputs& worldInputs);

private:
    HostArray viewProjTransforms, worldTransforms, prevWorldTransforms, invTWorldTransforms;
};

}  // namespace PRISMO
