#include "renderer/frame_pipeline/rsp_processor.h"

namespace PRISMO {

namespace {

// Rounds up to whole groups of 64: 0 gives 0, 64 gives 1 and 65 gives 2.
uint32_t groupsOf64(uint32_t count) { return (count + 63) >> 6; }

}  // namespace

RSPProcessor::RSPProcessor(RenderDevice* device) : standIns(device) {
    processSet = std::make_unique<RSPProcessDescriptorSet>(device);
    modifySet = std::make_unique<RSPModifyDescriptorSet>(device);
}

// The sets go first because they can refer to buffers owned by standIns, which is destroyed after
// this body.
RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

// Prepares one batch. Vertices already counted in the outputs are left alone, so calling it again
// with a larger vertexCount handles only the added ones.
void RSPProcessor::process(const RSPProcessInputs& in, RSPOutputs& out, float prevFrameWeight, float curFrameWeight) {
    // A screen position takes 16 bytes, so the computed size tells how many vertices are done.
    // With 1600 bytes computed and 150 vertices, start is 100 and the count is 50, and the three
    // sizes grow by 800, 400 and 800 bytes.
    const uint32_t start = uint32_t(out.screenPos.computedSize / 16);
    processCB.vertexStart = start;
    // The comparison keeps the unsigned subtraction from wrapping when there are fewer vertices
    // than already computed.
    processCB.vertexCount = in.vertexCount > start ? in.vertexCount - start : 0;
    processCB.prevFrameWeight = prevFrameWeight;
    processCB.curFrameWeight = curFrameWeight;
    out.screenPos.computedSize += 16 * uint64_t(processCB.vertexCount);
    out.screenTc.computedSize += 8 * uint64_t(processCB.vertexCount);
    out.screenCol.computedSize += 16 * uint64_t(processCB.vertexCount);
    modifyCB.modifyCount = in.modifyCount;
    RenderDescriptorSet* p = processSet->descriptorSet.get();
    RenderDescriptorSet* m = modifySet->descriptorSet.get();
    // With both counts at zero, recordCommandList skips both passes and never touches the unbound
    // sets.
    if (p == nullptr || m == nullptr || !standIns.ready()) {
        processCB.vertexCount = 0;
        modifyCB.modifyCount = 0;
        return;
    }
    const RSPProcessDescriptorSet& s = *processSet;
    standIns.bindFormatted(p, s.srcPos, in.positions, RenderFormat::R32_SINT);
    standIns.bindFormatted(p, s.srcVel, in.velocities, RenderFormat::R32_SINT);
    standIns.bindFormatted(p, s.srcTc, in.texcoords, RenderFormat::R32_FLOAT);
    standIns.bindFormatted(p, s.srcCol, in.colors, RenderFormat::R32_UINT);
    standIns.bindFormatted(p, s.srcNorm, in.normals, RenderFormat::R32_SINT);
    standIns.bindFormatted(p, s.srcViewProjIndices, in.viewProjIndices, RenderFormat::R32_UINT);
    standIns.bindFormatted(p, s.srcWorldIndices, in.worldIndices, RenderFormat::R32_UINT);
    standIns.bindFormatted(p, s.srcFogIndices, in.fogIndices, RenderFormat::R32_UINT);
    standIns.bindFormatted(p, s.srcLightIndices, in.lightIndices, RenderFormat::R32_UINT);
    standIns.bindFormatted(p, s.srcLightCounts, in.lightCounts, RenderFormat::R32_UINT);
    standIns.bindFormatted(p, s.srcLookAtIndices, in.lookAtIndices, RenderFormat::R32_UINT);
    standIns.bindStructured(p, s.rspViewportVector, in.viewports, 24);
    standIns.bindStructured(p, s.rspFogVector, in.fogs, 8);
    standIns.bindStructured(p, s.rspLightVector, in.lights, 48);
    standIns.bindStructured(p, s.rspLookAtVector, in.lookAts, 24);
    standIns.bindStructured(p, s.viewProjTransforms, in.viewProjTransforms, 64);
    standIns.bindStructured(p, s.worldTransforms, in.worldTransforms, 64);
    // These strides must agree with the bytes per vertex added to the computed sizes above.
    standIns.bindStructured(p, s.dstPos, out.screenPos.buffer, 16);
    standIns.bindStructured(p, s.dstTc, out.screenTc.buffer, 8);
    standIns.bindStructured(p, s.dstCol, out.screenCol.buffer, 16);
    standIns.bindFormatted(m, modifySet->srcModifyPos, in.modifyPositions, RenderFormat::R32_UINT);
    // The modify pass works on the same position buffer that the first pass writes.
    standIns.bindStructured(m, modifySet->screenPos, out.screenPos.buffer, 16);
}

// Records the passes that have work. The modifications come second, so that the first pass cannot
// overwrite them.
void RSPProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* library, const RSPOutputs& out) const {
    RenderCommandList* list = worker->commandList.get();
    if (processCB.vertexCount > 0) {
        RenderBufferBarrier writes[3] = {{out.screenPos.buffer, RenderBufferAccess::WRITE},
                                         {out.screenTc.buffer, RenderBufferAccess::WRITE},
                                         {out.screenCol.buffer, RenderBufferAccess::WRITE}};
        list->barriers(RenderBarrierStage::COMPUTE, writes, 3, nullptr, 0);
        list->setPipeline(library->rspProcess.pipeline.get());
        list->setComputePipelineLayout(library->rspProcess.pipelineLayout.get());
        list->setComputePushConstants(0, &processCB);
        list->setComputeDescriptorSet(processSet->descriptorSet.get(), 0);
        list->dispatch(groupsOf64(processCB.vertexCount), 1, 1);
        // The same three barriers are turned into reads for the graphics stage, so draws wait for
        // the compute writes.
        for (RenderBufferBarrier& b : writes) b.accessBits = RenderBufferAccess::READ;
        list->barriers(RenderBarrierStage::GRAPHICS, writes, 3, nullptr, 0);
    }
    if (modifyCB.modifyCount > 0) {
        // The first pass may have left the positions readable for graphics, so they have to become
        // writable for compute again. This also makes the second dispatch wait for the first.
        RenderBufferBarrier write{out.screenPos.buffer, RenderBufferAccess::WRITE};
        list->barriers(RenderBarrierStage::COMPUTE, &write, 1, nullptr, 0);
        list->setPipeline(library->rspModify.pipeline.get());
        list->setComputePipelineLayout(library->rspModify.pipelineLayout.get());
        list->setComputePushConstants(0, &modifyCB);
        list->setComputeDescriptorSet(modifySet->descriptorSet.get(), 0);
        list->dispatch(groupsOf64(modifyCB.modifyCount), 1, 1);
        write.accessBits = RenderBufferAccess::READ;
        list->barriers(RenderBarrierStage::GRAPHICS, &write, 1, nullptr, 0);
    }
}

}  // namespace PRISMO
