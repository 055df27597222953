/*
 * Calculates world-space positions, normals and velocities for a workload's vertices in a compute
 * pass. process chooses the vertices still to be done and binds the buffers, and recordCommandList
 * then issues the dispatch with the constants process left in worldCB. The two must be called in
 * that order with the same outputs.
 */
#include "renderer/frame_pipeline/vertex_processor.h"

namespace PRISMO {

VertexProcessor::VertexProcessor(RenderDevice* device) : standIns(device) {
    worldSet = std::make_unique<RSPWorldDescriptorSet>(device);
}

VertexProcessor::~VertexProcessor() { worldSet.reset(); }

// Continues after the vertices already counted in computedSize, at 16 bytes each. With 160 bytes
// done and 30 vertices, it starts at vertex 10, handles 20 and raises the size to 480.
void VertexProcessor::process(const WorldInputs& in, WorldOutputs& out, float curFrameWeight, float prevFrameWeight) {
    const uint32_t start = uint32_t(out.worldPos.computedSize / 16);
    worldCB.vertexStart = start;
    // The comparison guards the unsigned subtraction, which would wrap if more vertices were done
    // than the input now has.
    worldCB.vertexCount = in.vertexCount > start ? in.vertexCount - start : 0;
    worldCB.prevFrameWeight = prevFrameWeight;
    worldCB.curFrameWeight = curFrameWeight;
    for (ComputedBuffer* b : {&out.worldPos, &out.worldNorm, &out.worldVel}) {
        b->computedSize += 16 * uint64_t(worldCB.vertexCount);
    }
    RenderDescriptorSet* set = worldSet->descriptorSet.get();
    if (set == nullptr || !standIns.ready()) {
        // A zero count makes recordCommandList return before it uses a descriptor set that was not
        // filled.
        worldCB.vertexCount = 0;
        return;
    }
    auto typed = [&](uint32_t index, const FormattedSource& source, RenderFormat format) {
        standIns.bindFormatted(set, index, source, format);
    };
    auto structured = [&](uint32_t index, const RenderBuffer* buffer, uint32_t stride) {
        standIns.bindStructured(set, index, buffer, stride);
    };
    const RSPWorldDescriptorSet& s = *worldSet;
    typed(s.srcPos, in.positions, RenderFormat::R32_SINT);
    typed(s.srcVel, in.velocities, RenderFormat::R32_SINT);
    typed(s.srcNorm, in.normals, RenderFormat::R32_SINT);
    typed(s.srcIndices, in.worldIndices, RenderFormat::R32_UINT);
    structured(s.worldMats, in.worldTransforms, 64);
    structured(s.invTWorldMats, in.invTWorldTransforms, 64);
    structured(s.prevWorldMats, in.prevWorldTransforms, 64);
    structured(s.dstPos, out.worldPos.buffer, 16);
    structured(s.dstNorm, out.worldNorm.buffer, 16);
    structured(s.dstVel, out.worldVel.buffer, 16);
}

void VertexProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* library,
                                        const WorldOutputs& out) const {
    if (worldCB.vertexCount == 0) return;
    RenderCommandList* list = worker->commandList.get();
    RenderBufferBarrier barriers[3] = {{out.worldPos.buffer, RenderBufferAccess::WRITE},
                                       {out.worldNorm.buffer, RenderBufferAccess::WRITE},
                                       {out.worldVel.buffer, RenderBufferAccess::WRITE}};
    list->barriers(RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
    list->setPipeline(library->rspWorld.pipeline.get());
    list->setComputePipelineLayout(library->rspWorld.pipelineLayout.get());
    list->setComputePushConstants(0, &worldCB);
    list->setComputeDescriptorSet(worldSet->descriptorSet.get(), 0);
    // Rounds up to groups of 64 vertices: 100 vertices need 2 groups.
    list->dispatch((worldCB.vertexCount + 63) >> 6, 1, 1);
    // The same three barriers are reused, now making the written results visible to readers.
    for (RenderBufferBarrier& b : barriers) b.accessBits = RenderBufferAccess::READ;
    // The next readers are compute passes.
    list->barriers(RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
}

}  // namespace PRISMO
