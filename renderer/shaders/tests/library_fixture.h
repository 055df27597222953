#pragma once
// The Vulkan fixture with the shader library set up, and a device wrapper whose capabilities and sample counts a
// test can take away.
#include <functional>
#include <memory>

#include "PRISMO/shaders/shader_library.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

// Forwards everything to a real device, except the capabilities and sample counts it is told to report.
class RestrictedDevice : public RenderDevice {
public:
    explicit RestrictedDevice(RenderDevice* inner) : inner_(inner), capabilities_(inner->getCapabilities()) {}
    RenderDeviceCapabilities& capabilities() { return capabilities_; }
    RenderSampleCounts sampleCounts = ~0u;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override {
        return inner_->createDescriptorSet(desc);
    }
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override {
        return inner_->createShader(data, size, entryPointName, format);
    }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override {
        return inner_->createSampler(desc);
    }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override {
        return inner_->createComputePipeline(desc);
    }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override {
        return inner_->createGraphicsPipeline(desc);
    }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previous) override {
        return inner_->createRaytracingPipeline(desc, previous);
    }
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override {
        return inner_->createCommandQueue(type);
    }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override {
        return inner_->createBuffer(desc);
    }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        return inner_->createTexture(desc);
    }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override {
        return inner_->createAccelerationStructure(desc);
    }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override { return inner_->createPool(desc); }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override {
        return inner_->createPipelineLayout(desc);
    }
    std::unique_ptr<RenderCommandFence> createCommandFence() override { return inner_->createCommandFence(); }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override {
        return inner_->createCommandSemaphore();
    }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override {
        return inner_->createFramebuffer(desc);
    }
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& info, const RenderBottomLevelASMesh* meshes,
                                   uint32_t count, bool fastBuild, bool fastTrace) override {
        inner_->setBottomLevelASBuildInfo(info, meshes, count, fastBuild, fastTrace);
    }
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& info, const RenderTopLevelASInstance* instances,
                                uint32_t count, bool fastBuild, bool fastTrace) override {
        inner_->setTopLevelASBuildInfo(info, instances, count, fastBuild, fastTrace);
    }
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& info, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** sets,
                                   uint32_t count) override {
        inner_->setShaderBindingTableInfo(info, groups, pipeline, sets, count);
    }
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities_; }
    const RenderDeviceDescription& getDescription() const override { return inner_->getDescription(); }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override {
        return inner_->getSampleCountsSupported(format) & sampleCounts;
    }
    bool beginCapture() override { return inner_->beginCapture(); }
    bool endCapture() override { return inner_->endCapture(); }

private:
    RenderDevice* inner_;
    RenderDeviceCapabilities capabilities_;
};

class ShaderLibraryTest : public VulkanTest {
protected:
    // A library with both setups run for the given sample count.
    std::unique_ptr<ShaderLibrary> makeLibrary(bool usesHDR = false, uint32_t samples = 1) {
        auto library = std::make_unique<ShaderLibrary>(usesHDR, false);
        EXPECT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        EXPECT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling));
        return library;
    }
};

}  // namespace prismo_test
