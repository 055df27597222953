#pragma once
// The signal processor's vertex stage on the GPU: untransformed vertices with their matrix, fog, light and
// look-at indices become screen positions, texture coordinates and colours, and positions the game overrode
// directly are written over them. Each call processes only the vertices added since the output was last reset.
#include <cstdint>
#include <memory>

#include "renderer/frame_pipeline/stand_in_buffers.h"
#include "renderer/interface/render_interface.h"
#include "renderer/render_workers/render_worker.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"
#include "renderer/shaders/shader_records.h"

namespace PRISMO {

// An output array and how many of its bytes a pass has already written.
struct ComputedBuffer {
    RenderBuffer* buffer = nullptr;
    uint64_t allocatedSize = 0;
    uint64_t computedSize = 0;
};

struct RSPProcessInputs {
    FormattedSource positions, velocities, texcoords, colors, normals;
    FormattedSource viewProjIndices, worldIndices, fogIndices, lightIndices, lightCounts, lookAtIndices;
    FormattedSource modifyPositions;
    const RenderBuffer* viewports = nullptr;
    const RenderBuffer* fogs = nullptr;
    const RenderBuffer* lights = nullptr;
    const RenderBuffer* lookAts = nullptr;
    const RenderBuffer* viewProjTransforms = nullptr;
    const RenderBuffer* worldTransforms = nullptr;
    // Entries of the world indices (one per vertex) and of the position overrides (two words each).
    uint32_t vertexCount = 0;
    uint32_t modifyCount = 0;
};

struct RSPOutputs {
    ComputedBuffer screenPos, screenTc, screenCol;

    void reset() { screenPos.computedSize = screenTc.computedSize = screenCol.computedSize = 0; }
};

class RSPProcessor {
public:
    explicit RSPProcessor(RenderDevice* device);
    ~RSPProcessor();
    RSPProcessor(const RSPProcessor&) = delete;
    RSPProcessor& operator=(const RSPProcessor&) = delete;

    // Chooses the vertices not yet processed, advances the outputs past them and points both sets at the arrays.
    void process(const RSPProcessInputs& inputs, RSPOutputs& outputs, float prevFrameWeight, float curFrameWeight);
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* library, const RSPOutputs& outputs) const;

    const interop::RSPProcessCB& processConstants() const { return processCB; }
    uint32_t modifyCount() const { return modifyCB.modifyCount; }

private:
    interop::RSPProcessCB processCB{};
    interop::RSPModifyCB modifyCB{};
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;
    StandInBuffers standIns;
};

}  // namespace PRISMO
