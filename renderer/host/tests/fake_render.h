/*
 * The four fakes form a chain: the interface makes the device, the device makes queues, and a
 * queue makes swap chains. Each passes on the same event list and FakeGpu by reference, so one
 * list shows the order of events across the layers. Both must outlive every object made from them,
 * because the destructors of the interface, device and swap chain still write to the list.
 * Shaders, buffers, textures and the other device resources come back as null, so only code that
 * can do without them may run on these fakes.
 */
#pragma once
// A render interface that builds nothing on a GPU: it reports the description, capabilities and sample counts a
// test gives it and writes every creation and destruction into a shared event list.
#include <memory>
#include <string>
#include <vector>

#include "renderer/host/application_services.h"

namespace host_test {

using namespace PRISMO;
using Events = std::vector<std::string>;

// The fakes hold this by const reference and read it at the moment of each call. A test can
// therefore change a field between two steps, for example set swapChainFails once the device
// exists, and the next call follows it.
struct FakeGpu {
    RenderDeviceDescription description;
    RenderDeviceCapabilities capabilities;
    RenderSampleCounts colorSamples = 0xF;
    RenderSampleCounts depthSamples = 0xF;
    bool deviceFails = false;
    bool swapChainFails = false;
};

// Reports a fixed 640 by 480 surface that is not empty and never needs a resize, so code that
// checks the window size finds a usable one.
class FakeSwapChain : public RenderSwapChain {
public:
    FakeSwapChain(Events& events, uint32_t images) : events(events) {
        // Records the number of images that was asked for: a request for 3 gives "swapchain 3".
        events.push_back("swapchain " + std::to_string(images));
    }
    ~FakeSwapChain() override { events.push_back("~swapchain"); }
    bool present(uint32_t, RenderCommandSemaphore**, uint32_t) override { return true; }
    void wait() override {}
    bool resize() override { return true; }
    bool needsResize() const override { return false; }
    void setVsyncEnabled(bool) override {}
    bool isVsyncEnabled() const override { return true; }
    uint32_t getWidth() const override { return 640; }
    uint32_t getHeight() const override { return 480; }
    RenderTexture* getTexture(uint32_t) override { return nullptr; }
    // Fixed at 2, whatever count was requested; the requested count is visible only in the event
    // list.
    uint32_t getTextureCount() const override { return 2; }
    // Acquiring always fails and leaves the index unwritten, so callers must not go on to use an
    // image.
    bool acquireTexture(RenderCommandSemaphore*, uint32_t*) override { return false; }
    RenderWindow getWindow() const override { return nullptr; }
    bool isEmpty() const override { return false; }
    uint32_t getRefreshRate() const override { return 0; }

private:
    Events& events;
};

// Leaves no event of its own; what a test sees of it is the swap chain it creates.
class FakeQueue : public RenderCommandQueue {
public:
    FakeQueue(Events& events, const FakeGpu& gpu) : events(events), gpu(gpu) {}
    std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType) override { return nullptr; }
    std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow, uint32_t count, RenderFormat format) override {
        // A format other than B8G8R8A8_UNORM is refused just like a forced failure. Neither adds
        // an event, so a missing "swapchain" entry means that creation did not succeed.
        if (gpu.swapChainFails || format != RenderFormat::B8G8R8A8_UNORM) {
            return nullptr;
        }
        return std::make_unique<FakeSwapChain>(events, count);
    }
    void executeCommandLists(const RenderCommandList**, uint32_t, RenderCommandSemaphore**, uint32_t,
                             RenderCommandSemaphore**, uint32_t, RenderCommandFence*) override {}
    // Nothing is ever executed, so a fence counts as signalled at once and a waiting caller does
    // not block.
    bool waitForCommandFence(RenderCommandFence*) override { return true; }

private:
    Events& events;
    const FakeGpu& gpu;
};

// The api name is part of both events, so a test that tries one back end after another can tell
// whose device was created or destroyed.
class FakeDevice : public RenderDevice {
public:
    FakeDevice(Events& events, const FakeGpu& gpu, std::string api) : events(events), gpu(gpu), api(std::move(api)) {
        // The parameter has the same name as the member and has already been moved from, so this->
        // is needed to read the stored text.
        events.push_back("device " + this->api);
    }
    ~FakeDevice() override { events.push_back("~device " + api); }
    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc&) override {
        return nullptr;
    }
    std::unique_ptr<RenderShader> createShader(const void*, uint64_t, const char*, RenderShaderFormat) override {
        return nullptr;
    }
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc&) override {
        return nullptr;
    }
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc&,
                                                             const RenderPipeline*) override {
        return nullptr;
    }
    // Ignores the list type and gives a new queue for each call, tied to the same list and
    // FakeGpu.
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType) override {
        return std::make_unique<FakeQueue>(events, gpu);
    }
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc&) override { return nullptr; }
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc&) override { return nullptr; }
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc&) override {
        return nullptr;
    }
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc&) override { return nullptr; }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc&) override {
        return nullptr;
    }
    std::unique_ptr<RenderCommandFence> createCommandFence() override { return nullptr; }
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc&) override { return nullptr; }
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo&, const RenderBottomLevelASMesh*, uint32_t, bool,
                                   bool) override {}
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo&, const RenderTopLevelASInstance*, uint32_t, bool,
                                bool) override {}
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups&,
                                   const RenderPipeline*, RenderDescriptorSet**, uint32_t) override {}
    // Both getters return references into the FakeGpu, so a later change to it also shows through
    // a reference a caller has kept.
    const RenderDeviceCapabilities& getCapabilities() const override { return gpu.capabilities; }
    const RenderDeviceDescription& getDescription() const override { return gpu.description; }
    // Only D32_FLOAT is treated as a depth format; every other format gets the colour counts.
    // Giving the two fields different masks lets a test check that code takes both into account.
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override {
        return format == RenderFormat::D32_FLOAT ? gpu.depthSamples : gpu.colorSamples;
    }
    bool beginCapture() override { return false; }
    bool endCapture() override { return false; }

private:
    Events& events;
    const FakeGpu& gpu;
    std::string api;
};

class FakeInterface : public RenderInterface {
public:
    FakeInterface(Events& events, const FakeGpu& gpu, std::string api) : events(events), gpu(gpu), api(std::move(api)) {
        events.push_back("interface " + this->api);
    }
    ~FakeInterface() override { events.push_back("~interface " + api); }
    // A forced failure returns null and adds no event, so the list then holds "interface X"
    // without a "device X" after it.
    std::unique_ptr<RenderDevice> createDevice() override {
        if (gpu.deviceFails) {
            return nullptr;
        }
        return std::make_unique<FakeDevice>(events, gpu, api);
    }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

private:
    Events& events;
    const FakeGpu& gpu;
    std::string api;
    // Default-constructed and not taken from FakeGpu, so tests cannot vary the interface's
    // capabilities the way they vary the device's.
    RenderInterfaceCapabilities capabilities;
};

}  // namespace host_test
