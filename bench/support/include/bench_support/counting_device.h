#pragma once
// A device that forwards everything to a real one and counts the buffers and textures made through it, so a
// benchmark can show which frames allocate.
#include <atomic>
#include <memory>

#include "PRISMO/render_interface.h"

namespace bench_support {

class CountingDevice : public PRISMO::RenderDevice {
public:
    explicit CountingDevice(PRISMO::RenderDevice* real) : real(real) {}

    std::atomic<int> buffers{0};
    std::atomic<int> textures{0};

    std::unique_ptr<PRISMO::RenderBuffer> createBuffer(const PRISMO::RenderBufferDesc& d) override {
        ++buffers;
        return real->createBuffer(d);
    }
    std::unique_ptr<PRISMO::RenderTexture> createTexture(const PRISMO::RenderTextureDesc& d) override {
        ++textures;
        return real->createTexture(d);
    }

    std::unique_ptr<PRISMO::RenderDescriptorSet> createDescriptorSet(
        const PRISMO::RenderDescriptorSetDesc& d) override {
        return real->createDescriptorSet(d);
    }
    std::unique_ptr<PRISMO::RenderShader> createShader(const void* data, uint64_t size, const char* entry,
                                                       PRISMO::RenderShaderFormat format) override {
        return real->createShader(data, size, entry, format);
    }
    std::unique_ptr<PRISMO::RenderSampler> createSampler(const PRISMO::RenderSamplerDesc& d) override {
        return real->createSampler(d);
    }
    std::unique_ptr<PRISMO::RenderPipeline> createComputePipeline(const PRISMO::RenderComputePipelineDesc& d) override {
        return real->createComputePipeline(d);
    }
    std::unique_ptr<PRISMO::RenderPipeline> createGraphicsPipeline(
        const PRISMO::RenderGraphicsPipelineDesc& d) override {
        return real->createGraphicsPipeline(d);
    }
    std::unique_ptr<PRISMO::RenderPipeline> createRaytracingPipeline(const PRISMO::RenderRaytracingPipelineDesc& d,
                                                                     const PRISMO::RenderPipeline* previous) override {
        return real->createRaytracingPipeline(d, previous);
    }
    std::unique_ptr<PRISMO::RenderCommandQueue> createCommandQueue(PRISMO::RenderCommandListType type) override {
        return real->createCommandQueue(type);
    }
    std::unique_ptr<PRISMO::RenderAccelerationStructure> createAccelerationStructure(
        const PRISMO::RenderAccelerationStructureDesc& d) override {
        return real->createAccelerationStructure(d);
    }
    std::unique_ptr<PRISMO::RenderPool> createPool(const PRISMO::RenderPoolDesc& d) override {
        return real->createPool(d);
    }
    std::unique_ptr<PRISMO::RenderPipelineLayout> createPipelineLayout(
        const PRISMO::RenderPipelineLayoutDesc& d) override {
        return real->createPipelineLayout(d);
    }
    std::unique_ptr<PRISMO::RenderCommandFence> createCommandFence() override { return real->createCommandFence(); }
    std::unique_ptr<PRISMO::RenderCommandSemaphore> createCommandSemaphore() override {
        return real->createCommandSemaphore();
    }
    std::unique_ptr<PRISMO::RenderFramebuffer> createFramebuffer(const PRISMO::RenderFramebufferDesc& d) override {
        return real->createFramebuffer(d);
    }
    void setBottomLevelASBuildInfo(PRISMO::RenderBottomLevelASBuildInfo& info, const PRISMO::RenderBottomLevelASMesh* m,
                                   uint32_t count, bool fastBuild, bool fastTrace) override {
        real->setBottomLevelASBuildInfo(info, m, count, fastBuild, fastTrace);
    }
    void setTopLevelASBuildInfo(PRISMO::RenderTopLevelASBuildInfo& info, const PRISMO::RenderTopLevelASInstance* i,
                                uint32_t count, bool fastBuild, bool fastTrace) override {
        real->setTopLevelASBuildInfo(info, i, count, fastBuild, fastTrace);
    }
    void setShaderBindingTableInfo(PRISMO::RenderShaderBindingTableInfo& info,
                                   const PRISMO::RenderShaderBindingGroups& g, const PRISMO::RenderPipeline* p,
                                   PRISMO::RenderDescriptorSet** sets, uint32_t count) override {
        real->setShaderBindingTableInfo(info, g, p, sets, count);
    }
    const PRISMO::RenderDeviceCapabilities& getCapabilities() const override { return real->getCapabilities(); }
    const PRISMO::RenderDeviceDescription& getDescription() const override { return real->getDescription(); }
    PRISMO::RenderSampleCounts getSampleCountsSupported(PRISMO::RenderFormat format) const override {
        return real->getSampleCountsSupported(format);
    }
    bool beginCapture() override { return real->beginCapture(); }
    bool endCapture() override { return real->endCapture(); }

private:
    PRISMO::RenderDevice* real;
};

}  // namespace bench_support
