#pragma once
// The vertex passes' arrays of one workload on the GPU: the untransformed vertices with their per-vertex indices,
// the viewport, fog, light and look-at records and the matrices, copied from the workload's CPU-side arrays into
// buffers the GPU reads straight from host memory, and the outputs the passes write. Each workload is drawn and
// waited for before the next is copied, so one set serves them all.
#include <memory>

#include "PRISMO/frame_pipeline/draw_buffers.h"
#include "PRISMO/frame_pipeline/frame_recorder.h"

namespace PRISMO {

class WorkloadVertexArrays {
public:
    explicit WorkloadVertexArrays(RenderDevice* device) : device(device) {}

    // Copies the workload's arrays and grows the outputs to its vertex count. Null when a buffer could not be
    // made: the workload's signal-processor draws are then skipped.
    WorkloadGPUBuffers* upload(const Workload& workload);

private:
    // A typed array and its views, remade whenever the array moves to a bigger buffer.
    struct Typed {
        HostArray array;
        std::unique_ptr<RenderBufferFormattedView> view, second;
        const RenderBuffer* viewed = nullptr;

        FormattedSource source() const { return {array.buffer(), view.get()}; }
        FormattedSource secondSource() const { return {array.buffer(), second.get()}; }
    };
    struct Output {
        std::unique_ptr<RenderBuffer> buffer;
        uint64_t size = 0;
    };

    template <typename T>
    bool writeTyped(Typed& typed, const std::vector<T>& values, RenderFormat format,
                    RenderFormat secondFormat = RenderFormat::UNKNOWN);
    bool grow(Output& output, uint64_t bytes, ComputedBuffer& computed);
    bool writeTransforms(const Workload& workload);

    RenderDevice* device;
    Typed positions, velocities, texcoords, colors;
    Typed viewProjIndices, worldIndices, fogIndices, lightIndices, lightCounts, lookAtIndices, modifyPositions;
    HostArray viewports, fogs, lights, lookAts, viewProjTransforms, worldTransforms, invTWorldTransforms;
    Output screenPos, screenTc, screenCol, worldPos, worldNorm, worldVel;
    WorkloadGPUBuffers buffers;
};

}  // namespace PRISMO
