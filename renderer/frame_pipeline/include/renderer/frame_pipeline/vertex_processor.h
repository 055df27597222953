#pragma once
// World-space vertices for frames matched with the previous one: per vertex its world position, normal and the
// movement between the previous and the current display instant. Each call processes only the vertices added
// since the outputs were last reset.
#include <memory>

#include "renderer/frame_pipeline/rsp_processor.h"

namespace PRISMO {

struct WorldInputs {
    FormattedSource positions, velocities, normals, worldIndices;
    const RenderBuffer* worldTransforms = nullptr;
    const RenderBuffer* invTWorldTransforms = nullptr;
    const RenderBuffer* prevWorldTransforms = nullptr;
    uint32_t vertexCount = 0;
};

struct WorldOutputs {
    ComputedBuffer worldPos, worldNorm, worldVel;

    void reset() { worldPos.computedSize = worldNorm.computedSize = worldVel.computedSize = 0; }
};

class VertexProcessor {
public:
    explicit VertexProcessor(RenderDevice* device);
    ~VertexProcessor();
    VertexProcessor(const VertexProcessor&) = delete;
    VertexProcessor& operator=(const VertexProcessor&) = delete;

    void process(const WorldInputs& inputs, WorldOutputs& outputs, float curFrameWeight, float prevFrameWeight);
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* library, const WorldOutputs& outputs) const;

    const interop::RSPWorldCB& constants() const { return worldCB; }

private:
    interop::RSPWorldCB worldCB{};
    std::unique_ptr<RSPWorldDescriptorSet> worldSet;
    StandInBuffers standIns;
};

}  // namespace PRISMO
