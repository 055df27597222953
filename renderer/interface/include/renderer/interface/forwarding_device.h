/*
 * Wraps a RenderDevice so that a derived class can intercept single operations while the rest
 * reach the real device with the same arguments and results. Calls run straight through the inner
 * pointer, with no state, locking or checks added on the way. Interception covers only calls made
 * on this object: queues, pools and other objects it returns come from the inner device and do not
 * call back into the wrapper.
 */
#pragma once
// A device that passes every call to another one. Test and benchmark devices derive from it and override only
// what they watch or change (counting creations, refusing pipelines, reporting other capabilities).
#include "renderer/interface/render_interface.h"

namespace PRISMO {

class ForwardingDevice : public RenderDevice {
public:
    // The inner device is borrowed: it must not be null and must outlive this wrapper, since every
    // method dereferences it.
    explicit ForwardingDevice(RenderDevice* inner) : inner(inner) {}

    // As with the other create methods, the new object goes straight to the caller, who owns it,
    // and a null result is passed on unchanged. An override that counts creations should therefore
    // look at the result if failures are not to count.
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override {
        return inner->createDescriptorSet(desc);
    }
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override {
        return inner->createShader(data, size, entryPointName, format);
    }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override {
        return inner->createSampler(desc);
    }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override {
        return inner->createComputePipeline(desc);
    }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override {
        return inner->createGraphicsPipeline(desc);
    }
    // previousPipeline is handed over as it is, so a derived class that wraps pipelines must
    // unwrap it before the inner device sees it.
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override {
        return inner->createRaytracingPipeline(desc, previousPipeline);
    }
    // Command lists and swap chains made from this queue are out of the wrapper's reach; watching
    // them takes a wrapped queue as well.
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override {
        return inner->createCommandQueue(type);
    }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        return inner->createBuffer(desc);
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        return inner->createTexture(desc);
    }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override {
        return inner->createAccelerationStructure(desc);
    }
    // Buffers and textures allocated from the pool do not pass through createBuffer or
    // createTexture of this class, so an override counting those misses pool allocations.
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override { return inner->createPool(desc); }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override {
        return inner->createPipelineLayout(desc);
    }
    std::unique_ptr<RenderCommandFence> createCommandFence() override { return inner->createCommandFence(); }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override {
        return inner->createCommandSemaphore();
    }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override {
        return inner->createFramebuffer(desc);
    }
    // The default flags are declared on RenderDevice and are not inherited by an override. A call
    // through a ForwardingDevice must name both flags, while a call through a RenderDevice pointer
    // may leave them out.
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override {
        inner->setBottomLevelASBuildInfo(buildInfo, meshes, meshCount, preferFastBuild, preferFastTrace);
    }
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override {
        inner->setTopLevelASBuildInfo(buildInfo, instances, instanceCount, preferFastBuild, preferFastTrace);
    }
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override {
        inner->setShaderBindingTableInfo(tableInfo, groups, pipeline, descriptorSets, descriptorSetCount);
    }
    // The reference points at the inner device's record. An override that reports other
    // capabilities needs a member to hold its changed copy, because a reference to a local would
    // dangle.
    const RenderDeviceCapabilities& getCapabilities() const override { return inner->getCapabilities(); }
    const RenderDeviceDescription& getDescription() const override { return inner->getDescription(); }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override {
        return inner->getSampleCountsSupported(format);
    }
    bool beginCapture() override { return inner->beginCapture(); }
    bool endCapture() override { return inner->endCapture(); }

protected:
    // Protected so that an override can do its own work and still call the real device.
    RenderDevice* inner;
};

}  // namespace PRISMO
