#include "PRISMO/frame_pipeline/rsp_processor.h"

namespace PRISMO {

namespace {

// Large enough for one element of every structured record the sets read.
constexpr uint64_t DummyBytes = 256;

std::unique_ptr<RenderBuffer> makeDummy(RenderDevice* device, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = DummyBytes;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = flags;
    return device->createBuffer(desc);
}

uint32_t groupsOf64(uint32_t count) { return (count + 63) >> 6; }

}  // namespace

RSPProcessor::RSPProcessor(RenderDevice* device) {
    processSet = std::make_unique<RSPProcessDescriptorSet>(device);
    modifySet = std::make_unique<RSPModifyDescriptorSet>(device);
    dummies.formatted = makeDummy(device, RenderBufferFlag::FORMATTED);
    dummies.structured = makeDummy(device, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS);
    if (dummies.formatted != nullptr) {
        dummies.sint = dummies.formatted->createBufferFormattedView(RenderFormat::R32_SINT);
        dummies.uint = dummies.formatted->createBufferFormattedView(RenderFormat::R32_UINT);
        dummies.sfloat = dummies.formatted->createBufferFormattedView(RenderFormat::R32_FLOAT);
    }
}

RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

void RSPProcessor::setFormatted(RenderDescriptorSet* set, uint32_t index, const FormattedSource& source,
                                const RenderBufferFormattedView* dummy) const {
    if (source.buffer != nullptr && source.view != nullptr) {
        set->setBuffer(index, source.buffer, 0, nullptr, source.view);
    } else {
        set->setBuffer(index, dummies.formatted.get(), 0, nullptr, dummy);
    }
}

void RSPProcessor::setStructured(RenderDescriptorSet* set, uint32_t index, const RenderBuffer* buffer,
                                 uint32_t stride) const {
    const RenderBufferStructuredView view{stride, 0};
    set->setBuffer(index, buffer != nullptr ? buffer : dummies.structured.get(), 0, &view);
}

void RSPProcessor::process(const RSPProcessInputs& in, RSPOutputs& out, float prevFrameWeight, float curFrameWeight) {
    const uint32_t start = uint32_t(out.screenPos.computedSize / 16);
    processCB.vertexStart = start;
    processCB.vertexCount = in.vertexCount > start ? in.vertexCount - start : 0;
    processCB.prevFrameWeight = prevFrameWeight;
    processCB.curFrameWeight = curFrameWeight;
    out.screenPos.computedSize += 16 * uint64_t(processCB.vertexCount);
    out.screenTc.computedSize += 8 * uint64_t(processCB.vertexCount);
    out.screenCol.computedSize += 16 * uint64_t(processCB.vertexCount);
    modifyCB.modifyCount = in.modifyCount;
    RenderDescriptorSet* p = processSet->descriptorSet.get();
    RenderDescriptorSet* m = modifySet->descriptorSet.get();
    if (p == nullptr || m == nullptr || dummies.formatted == nullptr || dummies.structured == nullptr) {
        processCB.vertexCount = 0;
        modifyCB.modifyCount = 0;
        return;
    }
    const RSPProcessDescriptorSet& s = *processSet;
    setFormatted(p, s.srcPos, in.positions, dummies.sint.get());
    setFormatted(p, s.srcVel, in.velocities, dummies.sint.get());
    setFormatted(p, s.srcTc, in.texcoords, dummies.sfloat.get());
    setFormatted(p, s.srcCol, in.colors, dummies.uint.get());
    setFormatted(p, s.srcNorm, in.normals, dummies.sint.get());
    setFormatted(p, s.srcViewProjIndices, in.viewProjIndices, dummies.uint.get());
    setFormatted(p, s.srcWorldIndices, in.worldIndices, dummies.uint.get());
    setFormatted(p, s.srcFogIndices, in.fogIndices, dummies.uint.get());
    setFormatted(p, s.srcLightIndices, in.lightIndices, dummies.uint.get());
    setFormatted(p, s.srcLightCounts, in.lightCounts, dummies.uint.get());
    setFormatted(p, s.srcLookAtIndices, in.lookAtIndices, dummies.uint.get());
    setStructured(p, s.rspViewportVector, in.viewports, 24);
    setStructured(p, s.rspFogVector, in.fogs, 8);
    setStructured(p, s.rspLightVector, in.lights, 48);
    setStructured(p, s.rspLookAtVector, in.lookAts, 24);
    setStructured(p, s.viewProjTransforms, in.viewProjTransforms, 64);
    setStructured(p, s.worldTransforms, in.worldTransforms, 64);
    setStructured(p, s.dstPos, out.screenPos.buffer, 16);
    setStructured(p, s.dstTc, out.screenTc.buffer, 8);
    setStructured(p, s.dstCol, out.screenCol.buffer, 16);
    setFormatted(m, modifySet->srcModifyPos, in.modifyPositions, dummies.uint.get());
    setStructured(m, modifySet->screenPos, out.screenPos.buffer, 16);
}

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
        for (RenderBufferBarrier& b : writes) b.accessBits = RenderBufferAccess::READ;
        list->barriers(RenderBarrierStage::GRAPHICS, writes, 3, nullptr, 0);
    }
    if (modifyCB.modifyCount > 0) {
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
