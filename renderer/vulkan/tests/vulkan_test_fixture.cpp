/*
 * Gives each test a Vulkan device, a direct queue, one command list and one fence, and collects
 * validation messages in a shared log while they live. SetUp creates the objects from the
 * interface down, and TearDown destroys them the other way round before it turns the remaining
 * messages into failures. In between, the helpers create resources and shaders, and the read-back
 * path records a copy, waits on the fence and maps the result.
 */
#include "vulkan_test_fixture.h"

#include <dlfcn.h>

#include <cstring>

namespace prismo_test {

void ValidationLog::add(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
}

// Empties the log, so a test that takes its messages keeps them from failing it in TearDown.
std::vector<std::string> ValidationLog::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(messages_);
}

namespace {

// The loader unloads the layer with each instance; memory the layer keeps past that is then reported as a leak
// without the layer's name, which the leak-check suppressions match on. Keeping the layer mapped keeps its name.
void keepValidationLayerMapped() {
    // RTLD_NOLOAD yields a handle only if the layer is already loaded, and RTLD_NODELETE keeps it
    // mapped from then on. The static makes this happen once per process.
    static void* const layer = dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    (void)layer;
}

}  // namespace

void VulkanTest::SetUp() {
    log_ = std::make_shared<ValidationLog>();
    RenderInterfaceOptions options;
    options.debugValidation = true;
    options.debugSynchronizationValidation = true;
    // The callback holds its own reference to the log instead of `this`, so the log lives as long
    // as the callback can be called.
    std::shared_ptr<ValidationLog> log = log_;
    options.debugMessageCallback = [log](const std::string& message) { log->add(message); };
    renderInterface = createRenderInterface(RenderApi::VULKAN, options);
    // Has to follow createRenderInterface, because the dlopen above does not load the layer
    // itself.
    keepValidationLayerMapped();
    // A failed ASSERT leaves SetUp, so no later step uses a null object. TearDown still runs then,
    // and resetting empty pointers does nothing.
    ASSERT_NE(renderInterface, nullptr);
    ASSERT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    device = renderInterface->createDevice();
    ASSERT_NE(device, nullptr);
    queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    ASSERT_NE(queue, nullptr);
    list = queue->createCommandList(RenderCommandListType::DIRECT);
    ASSERT_NE(list, nullptr);
    fence = device->createCommandFence();
    ASSERT_NE(fence, nullptr);
}

void VulkanTest::TearDown() {
    fence.reset();
    list.reset();
    queue.reset();
    device.reset();
    renderInterface.reset();
    // Read last, so that messages raised while the objects are destroyed count too.
    for (const std::string& message : log_->take()) ADD_FAILURE() << "validation: " << message;
}

// Uses the fixture's one fence and returns after the wait. A failed ASSERT leaves only this
// helper, not the test that called it.
void VulkanTest::submitAndWait(RenderCommandQueue& onQueue, RenderCommandList& commandList) {
    const RenderCommandList* lists[] = {&commandList};
    onQueue.executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    ASSERT_TRUE(onQueue.waitForCommandFence(fence.get()));
}

std::unique_ptr<RenderBuffer> VulkanTest::makeBuffer(uint64_t size, RenderHeapType heap, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heap;
    desc.flags = flags;
    auto buffer = device->createBuffer(desc);
    EXPECT_NE(buffer, nullptr);
    return buffer;
}

std::unique_ptr<RenderBuffer> VulkanTest::uploadBuffer(const void* data, uint64_t size, RenderBufferFlags flags) {
    auto buffer = makeBuffer(size, RenderHeapType::UPLOAD, flags);
    void* mapped = buffer->map();
    std::memcpy(mapped, data, size);
    buffer->unmap();
    return buffer;
}

std::unique_ptr<RenderTexture> VulkanTest::makeTexture(uint32_t width, uint32_t height, RenderFormat format,
                                                       RenderTextureFlags flags, uint32_t samples, uint16_t mips) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(width, height, mips, format, flags);
    desc.multisampling.sampleCount = samples;
    auto texture = device->createTexture(desc);
    EXPECT_NE(texture, nullptr);
    return texture;
}

std::vector<uint8_t> VulkanTest::readTexture(RenderTexture* texture, uint32_t width, uint32_t height,
                                             RenderFormat format) {
    const RenderFootprintLayout layout = RenderFootprintRowLayout(format, width, height, width);
    // Block-compressed data has one row per four texel rows: a layout height of 64 gives 16 rows.
    const uint32_t rows = RenderFormatIsBlockCompressed(format) ? layout.height / 4 : height;
    // Widened before the multiplication, so a large texture does not overflow 32 bits.
    const uint64_t size = uint64_t(layout.rowPitch) * rows;
    auto readback = makeBuffer(size, RenderHeapType::READBACK);
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier barrier{texture, RenderTextureLayout::COPY_SOURCE};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
        l.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
                            RenderTextureCopyLocation::Subresource(texture, 0));
        const RenderBufferBarrier bufferBarrier{readback.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStage::COPY, &bufferBarrier, 1, nullptr, 0);
    });
    // run() has waited for the fence, so the copy is complete before the buffer is mapped.
    return readBuffer(readback.get(), size);
}

std::vector<uint8_t> VulkanTest::readBuffer(RenderBuffer* buffer, uint64_t size) {
    std::vector<uint8_t> bytes(size);
    const RenderRange range{0, size};
    const void* mapped = buffer->map(0, &range);
    std::memcpy(bytes.data(), mapped, size);
    // The empty range tells unmap that the host wrote nothing.
    const RenderRange nothing{0, 0};
    buffer->unmap(0, &nothing);
    return bytes;
}

std::unique_ptr<RenderShader> VulkanTest::shader(const uint32_t* words, size_t bytes) {
    auto result = device->createShader(words, bytes, "main", RenderShaderFormat::SPIRV);
    EXPECT_NE(result, nullptr);
    return result;
}

// Unlike the other make helpers this records no failure on null, so the caller has to check the
// result.
std::unique_ptr<RenderAccelerationStructure> VulkanTest::makeAccelerationStructure(RenderAccelerationStructureType type,
                                                                                   RenderBuffer* storage,
                                                                                   uint64_t size) {
    RenderAccelerationStructureDesc desc;
    desc.type = type;
    desc.buffer = {storage, 0};
    desc.size = size;
    return device->createAccelerationStructure(desc);
}

RenderBottomLevelASMesh triangleMesh(RenderBuffer* vertices) {
    RenderBottomLevelASMesh mesh;
    mesh.vertexBuffer = {vertices, 0};
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.vertexCount = 3;
    // Three 4-byte floats per position with no padding, so the triangle reads 36 bytes.
    mesh.vertexStride = 12;
    mesh.isOpaque = true;
    return mesh;
}

// Expects 4-byte pixels in tightly packed rows and checks no bounds. With width 64, pixel (2, 1)
// starts at byte (64 + 2) * 4 = 264. The value has the host's byte order.
uint32_t pixelAt(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
    uint32_t value;
    std::memcpy(&value, pixels.data() + (size_t(y) * width + x) * 4, 4);
    return value;
}

}  // namespace prismo_test
