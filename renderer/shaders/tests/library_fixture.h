#pragma once
// The Vulkan fixture with the shader library set up, and a device wrapper whose capabilities and sample counts a
// test can take away.
#include <functional>
#include <memory>

#include "renderer/interface/forwarding_device.h"
#include "renderer/shaders/shader_library.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

// Forwards everything to a real device, except the capabilities and sample counts it is told to report.
class RestrictedDevice : public PRISMO::ForwardingDevice {
public:
    explicit RestrictedDevice(RenderDevice* inner) : ForwardingDevice(inner), capabilities_(inner->getCapabilities()) {}
    RenderDeviceCapabilities& capabilities() { return capabilities_; }
    RenderSampleCounts sampleCounts = ~0u;

    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities_; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override {
        return inner->getSampleCountsSupported(format) & sampleCounts;
    }

private:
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
