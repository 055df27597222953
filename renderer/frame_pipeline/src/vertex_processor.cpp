#include "PRISMO/frame_pipeline/vertex_processor.h"

namespace PRISMO {

namespace {

constexpr uint64_t DummyBytes = 256;

std::unique_ptr<RenderBuffer> makeDummy(RenderDevice* device, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = DummyBytes;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = flags;
    return device->createBuffer(desc);
}

}  // namespace

VertexProcessor::VertexProcessor(RenderDevice* device) {
    worldSet = std::make_unique<RSPWorldDescriptorSet>(device);
    dummyFormatted = makeDummy(device, RenderBufferFlag::FORMATTED);
    dummyStructured = makeDummy(device, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS);
    if (dummyFormatted != nullptr) {
        dummySint = dummyFormatted->createBufferFormattedView(RenderFormat::R32_SINT);
        dummyUint = dummyFormatted->createBufferFormattedView(RenderFormat::R32_UINT);
    }
}

VertexProcessor::~VertexProcessor() { worldSet.reset(); }

void VertexProcessor::process(const WorldInputs& in, WorldOutputs& out, float curFrameWeight, float prevFrameWeight) {
    const uint32_t start = uint32_t(out.worldPos.computedSize / 16);
    worldCB.vertexStart = start;
    worldCB.vertexCount = in.vertexCount > start ? in.vertexCount - start : 0;
    worldCB.prevFrameWeight = prevFrameWeight;
    worldCB.curFrameWeight = curFrameWeight;
    for (ComputedBuffer* b : {&out.worldPos, &out.worldNorm, &out.worldVel}) {
        b->computedSize += 16 * uint64_t(worldCB.vertexCount);
    }
    RenderDescriptorSet* set = worldSet->descriptorSet.get();
    if (set == nullptr || dummySint == nullptr || dummyUint == nullptr || dummyStructured == nullptr) {
        worldCB.vertexCount = 0;
        return;
    }
    auto typed = [&](uint32_t index, const FormattedSource& source, const RenderBufferFormattedView* dummy) {
        const bool present = source.buffer != nullptr && source.view != nullptr;
        set->setBuffer(index, present ? source.buffer : dummyFormatted.get(), 0, nullptr,
                       present ? source.view : dummy);
    };
    auto structured = [&](uint32_t index, const RenderBuffer* buffer, uint32_t stride) {
        const RenderBufferStructuredView view{stride, 0};
        set->setBuffer(index, buffer != nullptr ? buffer : dummyStructured.get(), 0, &view);
    };
    const RSPWorldDescriptorSet& s = *worldSet;
    typed(s.srcPos, in.positions, dummySint.get());
    typed(s.srcVel, in.velocities, dummySint.get());
    typed(s.srcNorm, in.normals, dummySint.get());
    typed(s.srcIndices, in.worldIndices, dummyUint.get());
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
    list->dispatch((worldCB.vertexCount + 63) >> 6, 1, 1);
    for (RenderBufferBarrier& b : barriers) b.accessBits = RenderBufferAccess::READ;
    // The next readers are compute passes.
    list->barriers(RenderBarrierStage::COMPUTE, barriers, 3, nullptr, 0);
}

}  // namespace PRISMO
