#pragma once
// A device on the software driver with the validation layer and its synchronization checks on; any validation
// message, hazards included, fails the test.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/factory/render_factory.h"
#include "renderer/interface/render_builders.h"

namespace prismo_test {

using namespace PRISMO;

class ValidationLog {
public:
    void add(const std::string& message);
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

class VulkanTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Records, submits and waits for one list on the direct queue.
    template <typename Record>
    void run(Record&& record) {
        list->begin();
        record(*list);
        list->end();
        submitAndWait(*queue, *list);
    }
    void submitAndWait(RenderCommandQueue& onQueue, RenderCommandList& commandList);
    std::unique_ptr<RenderBuffer> makeBuffer(uint64_t size, RenderHeapType heap, RenderBufferFlags flags = 0);
    std::unique_ptr<RenderBuffer> uploadBuffer(const void* data, uint64_t size, RenderBufferFlags flags = 0);
    std::unique_ptr<RenderTexture> makeTexture(uint32_t width, uint32_t height, RenderFormat format,
                                               RenderTextureFlags flags, uint32_t samples = 1, uint16_t mips = 1);
    // Copies mip 0 of a texture into host memory (rows tightly packed) and leaves it in COPY_SOURCE.
    std::vector<uint8_t> readTexture(RenderTexture* texture, uint32_t width, uint32_t height, RenderFormat format);
    std::vector<uint8_t> readBuffer(RenderBuffer* buffer, uint64_t size);
    std::unique_ptr<RenderShader> shader(const uint32_t* words, size_t bytes);
    // An acceleration structure over the start of `storage`.
    std::unique_ptr<RenderAccelerationStructure> makeAccelerationStructure(RenderAccelerationStructureType type,
                                                                           RenderBuffer* storage, uint64_t size);
    std::vector<std::string> validationMessages() { return log_->take(); }

    std::shared_ptr<ValidationLog> log_;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
};

// One opaque triangle whose three float3 positions start `vertices`.
RenderBottomLevelASMesh triangleMesh(RenderBuffer* vertices);

uint32_t pixelAt(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y);

}  // namespace prismo_test
