// The buffer uploader on lavapipe with the validation layer: growth sizes, recreation with a full recopy, copies
// landing at their element offsets, and the protocol of submit, record, wait, execute.
#include "renderer/render_workers/buffer_uploader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "vulkan_test_fixture.h"

namespace prismo_test {
namespace {

class BufferUploaderTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        if (HasFatalFailure()) return;
        worker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::DIRECT);
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    void TearDown() override {
        uploader.reset();
        worker.reset();
        VulkanTest::TearDown();
    }

    // The caller's protocol: submit, record the three steps, wait for the thread, then execute.
    void upload(const std::vector<BufferUploader::Upload>& uploads) {
        uploader->submit(worker.get(), uploads);
        RenderWorkerExecution execution(worker.get());
        uploader->commandListBeforeBarriers(worker.get());
        uploader->commandListCopyResources(worker.get());
        uploader->commandListAfterBarriers(worker.get());
        uploader->wait();
    }
    std::vector<uint8_t> defaultBytes(BufferPair& pair, uint64_t size) {
        return readBuffer(pair.defaultBuffer.get(), size);
    }

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<BufferUploader> uploader;
};

TEST(BufferUploaderSizes, GrowByHalfIn256ByteSteps) {
    const struct {
        uint64_t required, size;
    } cases[] = {{0, 256}, {20, 256}, {171, 256}, {172, 512}, {400, 768}, {512, 768}, {1000, 1536}};
    for (const auto& c : cases) EXPECT_EQ(BufferUploader::grownSize(c.required), c.size) << c.required;
}

TEST_F(BufferUploaderTest, NullDataStillGetsBuffersButNoCopy) {
    BufferPair pair;
    BufferUploader::Upload record;
    record.stride = 4;
    record.range = {0, 10};
    record.bufferFlags = RenderBufferFlag::STORAGE;
    record.bufferPair = &pair;
    upload({record});
    EXPECT_EQ(pair.allocatedSize, 256u);
    EXPECT_NE(pair.uploadBuffer, nullptr);
    EXPECT_NE(pair.defaultBuffer, nullptr);
    // Nothing valid: no barrier call is recorded, the validation layer sees an empty list.
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(BufferUploaderTest, GrowingRecreatesAndCopiesEveryElementAgain) {
    std::vector<uint16_t> array(200);
    std::iota(array.begin(), array.end(), uint16_t{1000});
    BufferPair pair;
    BufferUploader::Upload record;
    record.data = array.data();
    record.stride = 2;
    record.range = {0, 10};
    record.bufferFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED;
    record.formats = {RenderFormat::R16_UINT};
    record.bufferPair = &pair;
    upload({record});
    EXPECT_EQ(pair.allocatedSize, 256u);
    EXPECT_EQ(pair.formattedViews.size(), 1u);
    const RenderBuffer* first = pair.defaultBuffer.get();

    // The CPU array changes in the first 10 elements too; only a recreation copies them again.
    for (int i = 0; i < 10; i++) array[i] = uint16_t(7 + i);
    record.range = {10, 200};
    upload({record});
    EXPECT_EQ(pair.allocatedSize, 768u);
    EXPECT_NE(pair.defaultBuffer.get(), first);
    EXPECT_EQ(pair.formattedViews.size(), 1u);
    const std::vector<uint8_t> bytes = defaultBytes(pair, 400);
    EXPECT_EQ(std::memcmp(bytes.data(), array.data(), 400), 0);

    // Within the allocation only the range is copied, at its element offset.
    array[50] = 0xBEEF;
    array[3] = 0x1111;
    record.range = {50, 51};
    upload({record});
    EXPECT_EQ(pair.allocatedSize, 768u);
    const std::vector<uint8_t> after = defaultBytes(pair, 400);
    uint16_t value = 0;
    std::memcpy(&value, after.data() + 100, 2);
    EXPECT_EQ(value, 0xBEEF);
    std::memcpy(&value, after.data() + 6, 2);
    EXPECT_EQ(value, 7 + 3);  // element 3 was not in the range
    EXPECT_TRUE(validationMessages().empty());
}

TEST_F(BufferUploaderTest, SeveralTargetsInOneBatchAndWaitWithoutSubmit) {
    uploader->wait();  // never submitted: returns at once
    std::vector<uint32_t> a(64), b(3);
    std::iota(a.begin(), a.end(), 1u);
    std::iota(b.begin(), b.end(), 100u);
    BufferPair pairA, pairB;
    BufferUploader::Upload ra{a.data(), {0, 64}, 4, RenderBufferFlag::STORAGE, {}, &pairA};
    BufferUploader::Upload rb{b.data(), {0, 3}, 4, RenderBufferFlag::VERTEX, {}, &pairB};
    const std::vector<BufferUploader::Upload> batch = {ra, rb};
    upload(batch);
    EXPECT_EQ(batch[0].range.first, 0u);   // the caller's records are not modified
    EXPECT_EQ(pairA.allocatedSize, 512u);  // 256 bytes -> 384 -> 512
    EXPECT_EQ(pairB.allocatedSize, 256u);
    EXPECT_EQ(std::memcmp(defaultBytes(pairA, 256).data(), a.data(), 256), 0);
    EXPECT_EQ(std::memcmp(defaultBytes(pairB, 12).data(), b.data(), 12), 0);
    EXPECT_TRUE(validationMessages().empty());
}

// A second submit while the first batch may still be copying waits for it instead of dropping its records.
TEST_F(BufferUploaderTest, BackToBackSubmitsCopyBothBatches) {
    for (int round = 0; round < 20; round++) {
        std::vector<uint32_t> a(1024, 0xA0000000u + round), b(1024, 0xB0000000u + round);
        BufferPair pairA, pairB;
        uploader->submit(worker.get(), {{a.data(), {0, 1024}, 4, RenderBufferFlag::STORAGE, {}, &pairA}});
        uploader->submit(worker.get(), {{b.data(), {0, 1024}, 4, RenderBufferFlag::STORAGE, {}, &pairB}});
        uploader->wait();
        uint32_t first = 0;
        std::memcpy(&first, pairA.uploadBuffer->map(), 4);
        pairA.uploadBuffer->unmap();
        EXPECT_EQ(first, 0xA0000000u + round) << round;
    }
}

TEST_F(BufferUploaderTest, DestroyedRightAfterConstructionStopsItsThread) {
    for (int i = 0; i < 10; i++) BufferUploader quick(device.get());
}

}  // namespace
}  // namespace prismo_test
