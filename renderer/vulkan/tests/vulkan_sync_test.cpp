/*
 * Runs compute, copy and acceleration structure work through the Vulkan backend and checks that it
 * is ordered correctly on the GPU and between queues. The data tests follow one path: fill a
 * buffer or texture, record barriers and work into command lists, submit with a semaphore or
 * fence, wait, then compare the readback on the CPU. Barrier state is kept with the resources
 * while lists are recorded, so lists must be recorded in the order in which they will run. Other
 * tests look inside the device, at how queues are shared and at wait timeouts. The last one
 * records hazards on purpose and matches the validation messages they cause.
 */
#include <cstdint>
#include <cstring>
#include <thread>

#include "double_comp.h"
#include "fill_comp.h"
#include "vulkan_backend.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

namespace {

// Keeps the set builder next to the pipeline because the tests create their descriptor sets from
// it later. The layout and shader stay owned here too, since the pipeline description only borrows
// raw pointers to them.
struct ComputeProgram {
    RenderDescriptorSetBuilder setBuilder;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> shader;
    std::unique_ptr<RenderPipeline> pipeline;
};

}  // namespace

class VulkanSyncTest : public VulkanTest {
protected:
    // Gives the program one descriptor set, with read-write structured buffers at bindings 0 to
    // buffers - 1, and one push constant block of constantBytes. The result goes through a
    // reference because ASSERT_NE can only be used in a function that returns void.
    void makeProgram(ComputeProgram& program, const uint32_t* words, size_t bytes, uint32_t buffers,
                     uint32_t constantBytes) {
        program.setBuilder.begin();
        for (uint32_t i = 0; i < buffers; i++) program.setBuilder.addReadWriteStructuredBuffer(i);
        program.setBuilder.end();
        RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin();
        layoutBuilder.addPushConstant(0, 0, constantBytes, RenderShaderStageFlag::COMPUTE);
        // The set builder has to be complete at this point, because the pipeline layout takes its
        // description of the bindings from it.
        layoutBuilder.addDescriptorSet(program.setBuilder);
        layoutBuilder.end();
        program.layout = layoutBuilder.create(device.get());
        program.shader = shader(words, bytes);
        RenderComputePipelineDesc desc;
        desc.pipelineLayout = program.layout.get();
        desc.computeShader = program.shader.get();
        program.pipeline = device->createComputePipeline(desc);
        ASSERT_NE(program.pipeline, nullptr);
    }
};

// The compute queue fills a buffer, the direct queue doubles it into a second one and copies that
// to the readback. Three rounds go through the same lists, semaphore and fences, so each of them
// has to work again after it has been used once.
TEST_F(VulkanSyncTest, SemaphoresOrderWorkAcrossTwoQueuesAndFencesAreReusable) {
    ComputeProgram fill, twice;
    // The constant sizes match the arrays pushed below: 12 bytes for three 32-bit words, 4 bytes
    // for one. The fill program binds one buffer; the doubling program binds a source and a
    // destination.
    makeProgram(fill, fill_comp, sizeof(fill_comp), 1, 12);
    makeProgram(twice, double_comp, sizeof(double_comp), 2, 4);
    constexpr uint32_t Count = 1024;
    auto first = makeBuffer(Count * 4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto second = makeBuffer(Count * 4, RenderHeapType::DEFAULT, RenderBufferFlag::STORAGE);
    auto readback = makeBuffer(Count * 4, RenderHeapType::READBACK);
    auto fillSet = fill.setBuilder.create(device.get());
    auto twiceSet = twice.setBuilder.create(device.get());
    fillSet->setBuffer(0, first.get());
    // Both sets name the same buffer: what the fill program writes at its binding 0 is what the
    // doubling program reads at its own binding 0.
    twiceSet->setBuffer(0, first.get());
    twiceSet->setBuffer(1, second.get());

    auto computeQueue = device->createCommandQueue(RenderCommandListType::COMPUTE);
    auto computeList = computeQueue->createCommandList(RenderCommandListType::COMPUTE);
    auto semaphore = device->createCommandSemaphore();
    ASSERT_NE(semaphore, nullptr);
    auto computeFence = device->createCommandFence();

    for (uint32_t round = 0; round < 3; round++) {
        // The factor changes with each round, so a result left over from the round before cannot
        // pass the check at the end.
        const uint32_t fillConstants[3] = {round + 1, 5, Count};
        computeList->begin();
        const RenderBufferBarrier toCompute{first.get(), RenderBufferAccess::WRITE};
        computeList->barriers(RenderBarrierStage::COMPUTE, &toCompute, 1, nullptr, 0);
        computeList->setPipeline(fill.pipeline.get());
        computeList->setComputePipelineLayout(fill.layout.get());
        computeList->setComputeDescriptorSet(fillSet.get(), 0);
        computeList->setComputePushConstants(0, fillConstants);
        // 1024 / 64 gives 16 groups. Count has to stay a multiple of 64, because the integer
        // division would otherwise round down and dispatch too little for the last words.
        computeList->dispatch(Count / 64, 1, 1);
        computeList->end();
        const RenderCommandList* computeLists[] = {computeList.get()};
        RenderCommandSemaphore* signal[] = {semaphore.get()};
        // Signals the semaphore for the direct queue and the fence for the CPU. Nothing waits on
        // the CPU here, so the direct submission below may be queued while this one is still
        // running.
        computeQueue->executeCommandLists(computeLists, 1, nullptr, 0, signal, 1, computeFence.get());

        // The direct queue waits for the compute queue on the GPU only.
        const uint32_t twiceConstants[1] = {Count};
        list->begin();
        // The buffer turns from written to read and the second one becomes the target of the
        // dispatch. The semaphore orders the two queues; these barriers state the accesses inside
        // this list.
        const RenderBufferBarrier toRead[] = {{first.get(), RenderBufferAccess::READ},
                                              {second.get(), RenderBufferAccess::WRITE}};
        list->barriers(RenderBarrierStage::COMPUTE, toRead, 2, nullptr, 0);
        list->setPipeline(twice.pipeline.get());
        list->setComputePipelineLayout(twice.layout.get());
        list->setComputeDescriptorSet(twiceSet.get(), 0);
        list->setComputePushConstants(0, twiceConstants);
        list->dispatch(Count / 64, 1, 1);
        // The copy reads what the dispatch has just written, so it needs a barrier from the
        // compute write to the copy stage in the same list.
        const RenderBufferBarrier toCopy{second.get(), RenderBufferAccess::READ};
        list->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        list->copyBuffer(readback.get(), second.get());
        list->end();
        const RenderCommandList* directLists[] = {list.get()};
        RenderCommandSemaphore* wait[] = {semaphore.get()};
        // This wait uses up the signal of the compute submission. One signal is paired with one
        // wait in each round, which leaves the semaphore ready for the next.
        queue->executeCommandLists(directLists, 1, wait, 1, nullptr, 0, fence.get());
        ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
        // Both fences are waited for before the next round, since it begins both lists again and a
        // list must not be recorded while the GPU may still be executing it.
        ASSERT_TRUE(computeQueue->waitForCommandFence(computeFence.get()));

        const auto bytes = readBuffer(readback.get(), Count * 4);
        std::vector<uint32_t> words(Count);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        // The fill gives i * (round + 1) + 5 and the second program doubles it. In round 2, word
        // 10 is 10 * 3 + 5 = 35 after the fill and 70 in the readback.
        for (uint32_t i = 0; i < Count; i++) ASSERT_EQ(words[i], 2 * (i * (round + 1) + 5)) << round << ":" << i;
    }

    // A submission with no lists still signals its fence.
    queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
}

// The timeout is set to 1,000,000 ns, one millisecond, so a wait on a fence that was never
// submitted comes back with false instead of blocking the test run.
TEST_F(VulkanSyncTest, FenceWaitsAreBounded) {
    auto* vulkanDevice = static_cast<VulkanDevice*>(device.get());
    vulkanDevice->fenceTimeoutNanoseconds = 1000000;  // a fence nobody armed never signals
    auto lonely = device->createCommandFence();
    EXPECT_FALSE(queue->waitForCommandFence(lonely.get()));
    // Running out of time is reported apart from losing the device: a wait that fails this way
    // must not mark the device as lost.
    EXPECT_FALSE(vulkanDevice->deviceLost);
}

// A texture is filled on the copy queue and read back on the direct queue. The backend remembers
// the layout in the texture object, so the second list can name just the layout it wants and still
// start from the right one.
TEST_F(VulkanSyncTest, LayoutsAreTrackedAcrossQueues) {
    auto copyQueue = device->createCommandQueue(RenderCommandListType::COPY);
    auto copyList = copyQueue->createCommandList(RenderCommandListType::COPY);
    auto semaphore = device->createCommandSemaphore();
    auto copyFence = device->createCommandFence();
    std::vector<uint32_t> texels(32 * 32);
    // Each texel carries its own index under a full alpha byte, for example 0xFF000021 for texel
    // 33. As no two are equal, a shifted or swapped row shows up in the comparison.
    for (uint32_t i = 0; i < texels.size(); i++) texels[i] = 0xFF000000u | i;
    auto upload = uploadBuffer(texels.data(), texels.size() * 4);
    auto texture = makeTexture(32, 32, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    auto* vulkanTexture = static_cast<VulkanTexture*>(texture.get());
    EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::UNKNOWN);

    copyList->begin();
    const RenderTextureBarrier toDest{texture.get(), RenderTextureLayout::COPY_DEST};
    copyList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
    copyList->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(texture.get()),
        RenderTextureCopyLocation::PlacedFootprint(upload.get(), RenderFormat::R8G8B8A8_UNORM, 32, 32, 1, 32));
    copyList->end();
    // Nothing has been submitted yet, so this shows that the layout and stages are updated while
    // the barrier is recorded, not when the GPU runs it.
    EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::COPY_DEST);
    EXPECT_EQ(vulkanTexture->barrierStages, RenderBarrierStage::COPY);
    const RenderCommandList* copyLists[] = {copyList.get()};
    RenderCommandSemaphore* signal[] = {semaphore.get()};
    copyQueue->executeCommandLists(copyLists, 1, nullptr, 0, signal, 1, copyFence.get());

    // The direct queue starts from the layout the copy queue left, then reads the texture back.
    auto readback = makeBuffer(32 * 32 * 4, RenderHeapType::READBACK);
    list->begin();
    // No shader reads the texture here. The extra step makes the tracking follow a chain, from
    // COPY_DEST to SHADER_READ to COPY_SOURCE, with the first layout set by another queue's list.
    const RenderTextureBarrier toShader{texture.get(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toShader, 1);
    const RenderTextureBarrier toSource{texture.get(), RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
    list->copyTextureRegion(
        RenderTextureCopyLocation::PlacedFootprint(readback.get(), RenderFormat::R8G8B8A8_UNORM, 32, 32, 1, 32),
        RenderTextureCopyLocation::Subresource(texture.get()));
    list->end();
    const RenderCommandList* directLists[] = {list.get()};
    RenderCommandSemaphore* wait[] = {semaphore.get()};
    // The semaphore makes this list run after the copy queue's list, which matches the order of
    // recording that the tracked layouts rely on.
    queue->executeCommandLists(directLists, 1, wait, 1, nullptr, 0, fence.get());
    ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
    ASSERT_TRUE(copyQueue->waitForCommandFence(copyFence.get()));
    const auto bytes = readBuffer(readback.get(), 32 * 32 * 4);
    EXPECT_EQ(0, std::memcmp(bytes.data(), texels.data(), bytes.size()));
    EXPECT_EQ(vulkanTexture->textureLayout, RenderTextureLayout::COPY_SOURCE);
}

// Creates one command queue more than the family has hardware queues, on top of the fixture's own,
// so some must share. With 4 hardware queues there are 6 command queues, spread as 2, 2, 1, 1, and
// the largest difference is 1.
TEST_F(VulkanSyncTest, CommandQueuesShareHardwareQueues) {
    auto* vulkanDevice = static_cast<VulkanDevice*>(device.get());
    const uint32_t family = vulkanDevice->queueFamilyIndices[0];
    const size_t hardware = vulkanDevice->queueFamilies[family].queues.size();
    std::vector<std::unique_ptr<RenderCommandQueue>> queues;
    for (size_t i = 0; i < hardware + 1; i++)
        queues.push_back(device->createCommandQueue(RenderCommandListType::DIRECT));
    // The fixture's queue plus these: every hardware queue is shared as evenly as possible.
    size_t most = 0, least = SIZE_MAX;
    for (const VulkanQueue& q : vulkanDevice->queueFamilies[family].queues) {
        most = std::max(most, q.virtualQueues.size());
        least = std::min(least, q.virtualQueues.size());
    }
    EXPECT_LE(most - least, 1u);
    // Destroying a command queue must also detach it from its hardware queue. What stays attached
    // is the fixture's own queue, hence the count of 1 below.
    queues.clear();
    size_t attached = 0;
    for (const VulkanQueue& q : vulkanDevice->queueFamilies[family].queues) attached += q.virtualQueues.size();
    EXPECT_EQ(attached, 1u);
}

// Builds a bottom level structure from one triangle on the GPU. The top level is checked only
// through the instance data prepared on the CPU; it is not built.
TEST_F(VulkanSyncTest, AccelerationStructuresBuildWhereSupported) {
    if (!device->getCapabilities().raytracing) GTEST_SKIP() << "the device reports no ray tracing";
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    auto vertexBuffer = uploadBuffer(vertices, sizeof(vertices), RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT);
    const RenderBottomLevelASMesh mesh = triangleMesh(vertexBuffer.get());
    RenderBottomLevelASBuildInfo bottomInfo;
    device->setBottomLevelASBuildInfo(bottomInfo, &mesh, 1, true, false);
    EXPECT_EQ(bottomInfo.primitiveCount, 1u);
    EXPECT_GT(bottomInfo.accelerationStructureSize, 0u);
    // Vulkan places acceleration structures at offsets that are multiples of 256. With sizes
    // rounded up to 256 as well, several can follow each other in one buffer.
    EXPECT_EQ(bottomInfo.accelerationStructureSize % 256, 0u);
    EXPECT_EQ(bottomInfo.scratchSize % 256, 0u);
    auto bottomStorage = makeBuffer(bottomInfo.accelerationStructureSize, RenderHeapType::DEFAULT,
                                    RenderBufferFlag::ACCELERATION_STRUCTURE);
    // The lower bound of 256 keeps the buffer from having size zero if the build asks for no
    // scratch memory.
    auto scratch = makeBuffer(std::max<uint64_t>(bottomInfo.scratchSize, 256), RenderHeapType::DEFAULT,
                              RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH);
    auto bottom = makeAccelerationStructure(RenderAccelerationStructureType::BOTTOM_LEVEL, bottomStorage.get(),
                                            bottomInfo.accelerationStructureSize);
    ASSERT_NE(bottom, nullptr);

    RenderTopLevelASInstance instance;
    instance.bottomLevelAS = {bottomStorage.get(), 0};
    // Both values are one bit too wide on purpose. The Vulkan record has 24 bits for the index and
    // 8 for the mask, so 0x1000001 must come out as 1 and 0x1FF as 0xFF, without spilling into
    // neighbouring fields.
    instance.instanceID = 0x1000001;
    instance.instanceMask = 0x1FF;
    instance.transform[0][0] = instance.transform[1][1] = instance.transform[2][2] = 1.0f;
    RenderTopLevelASBuildInfo topInfo;
    device->setTopLevelASBuildInfo(topInfo, &instance, 1, true, false);
    // One Vulkan instance record takes 64 bytes, so 256 shows that the data is padded. The size
    // has to be asserted before the cast below reads a record from it.
    ASSERT_EQ(topInfo.buildData.size(), 256u);
    const auto* record = reinterpret_cast<const VkAccelerationStructureInstanceKHR*>(topInfo.buildData.data());
    EXPECT_EQ(record->instanceCustomIndex, 1u);
    EXPECT_EQ(record->mask, 0xFFu);

    run([&](RenderCommandList& l) {
        l.buildBottomLevelAS(bottom.get(), {scratch.get(), 0}, bottomInfo);
        const RenderBufferBarrier built{bottomStorage.get(), RenderBufferAccess::READ};
        l.barriers(RenderBarrierStage::COMPUTE, &built, 1, nullptr, 0);
    });
}

// Command queues that share one hardware queue submit from their own threads; the layer's thread checks see any
// unguarded use of the shared queue.
TEST_F(VulkanSyncTest, SharedHardwareQueueTakesSubmissionsFromTwoThreads) {
    // Each thread gets its own queue, list, fence and buffers, so the threads have no command
    // object in common. The flag is written by its own thread and read by the test after the join.
    struct Worker {
        std::unique_ptr<RenderCommandQueue> queue;
        std::unique_ptr<RenderCommandList> list;
        std::unique_ptr<RenderCommandFence> fence;
        std::unique_ptr<RenderBuffer> source, dest;
        bool ok = true;
    };
    Worker workers[2];
    for (Worker& worker : workers) {
        worker.queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        worker.list = worker.queue->createCommandList(RenderCommandListType::DIRECT);
        worker.fence = device->createCommandFence();
        worker.source = makeBuffer(4096, RenderHeapType::DEFAULT);
        worker.dest = makeBuffer(4096, RenderHeapType::DEFAULT);
    }
    // Takes a pointer because a Worker holds unique_ptr members and cannot be copied into the
    // thread. The loop stops at the first failed wait, so a list is never begun again while its
    // last submission may still be running.
    auto work = [](Worker* worker) {
        for (int i = 0; i < 50 && worker->ok; i++) {
            worker->list->begin();
            worker->list->copyBuffer(worker->dest.get(), worker->source.get());
            worker->list->end();
            const RenderCommandList* lists[] = {worker->list.get()};
            worker->queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, worker->fence.get());
            worker->ok = worker->queue->waitForCommandFence(worker->fence.get());
        }
    };
    std::thread first(work, &workers[0]);
    std::thread second(work, &workers[1]);
    // Joining both threads comes before the checks: it makes their last writes to the flags
    // visible and keeps the array alive for as long as they use it.
    first.join();
    second.join();
    EXPECT_TRUE(workers[0].ok);
    EXPECT_TRUE(workers[1].ok);
}

namespace {

// What one hazard case records with: a buffer and a texture that start fresh in every case.
struct HazardResources {
    // Data moves from upload through middle to readback, so the buffer hazards arise on middle,
    // which is both written and read.
    std::unique_ptr<RenderBuffer> upload, middle, readback;
    std::unique_ptr<RenderTexture> texture;
};

void copyInto(RenderCommandList& l, HazardResources& r) { l.copyBuffer(r.middle.get(), r.upload.get()); }

void copyOut(RenderCommandList& l, HazardResources& r) { l.copyBuffer(r.readback.get(), r.middle.get()); }

// Covers reading and writing in every call, so the cases differ only in the stages they name and
// in where the barrier stands.
void bufferBarrier(RenderCommandList& l, HazardResources& r, RenderBarrierStages stages) {
    const RenderBufferBarrier barrier{r.middle.get(), RenderBufferAccess::READ | RenderBufferAccess::WRITE};
    l.barriers(stages, &barrier, 1, nullptr, 0);
}

void uploadTexture(RenderCommandList& l, HazardResources& r) {
    l.copyTextureRegion(
        RenderTextureCopyLocation::Subresource(r.texture.get()),
        RenderTextureCopyLocation::PlacedFootprint(r.upload.get(), RenderFormat::R8G8B8A8_UNORM, 16, 16, 1, 16));
}

// The first call in a list moves the texture to COPY_DEST. A second call leaves the layout as it
// is and serves only to order the writes on either side.
void textureBarrier(RenderCommandList& l, HazardResources& r) {
    const RenderTextureBarrier barrier{r.texture.get(), RenderTextureLayout::COPY_DEST};
    l.barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
}

struct HazardCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach
    // their resources only through r.
    void (*record)(RenderCommandList& l, HazardResources& r);
    const char* expected;  // the message id the checks must report, or null for a clean recording
};

const HazardCase HazardCases[] = {
    {"a copy reads what a copy wrote, with no barrier",
     [](RenderCommandList& l, HazardResources& r) {
         copyInto(l, r);
         copyOut(l, r);
     },
     "SYNC-HAZARD-READ-AFTER-WRITE"},
    {"a buffer's first barrier orders the copy before it",
     [](RenderCommandList& l, HazardResources& r) {
         copyInto(l, r);
         bufferBarrier(l, r, RenderBarrierStage::COPY);
         copyOut(l, r);
     },
     nullptr},
    {"a barrier that named compute does not order a later copy",
     [](RenderCommandList& l, HazardResources& r) {
         // The next barrier starts from the stage this one named, compute, so it does not cover
         // the copy recorded between them. Naming COPY in that later barrier does not help, and
         // the read is still reported.
         bufferBarrier(l, r, RenderBarrierStage::COMPUTE);
         copyInto(l, r);
         bufferBarrier(l, r, RenderBarrierStage::COPY);
         copyOut(l, r);
     },
     "SYNC-HAZARD-READ-AFTER-WRITE"},
    {"two writes to a texture, with no barrier",
     [](RenderCommandList& l, HazardResources& r) {
         // This barrier is there for the layout, not for the hazard. Without it the uploads would
         // meet a texture in the wrong layout, and other messages than the expected one could
         // appear.
         textureBarrier(l, r);
         uploadTexture(l, r);
         uploadTexture(l, r);
     },
     "SYNC-HAZARD-WRITE-AFTER-WRITE"},
    {"two writes to a texture, with a barrier to the layout it has",
     [](RenderCommandList& l, HazardResources& r) {
         textureBarrier(l, r);
         uploadTexture(l, r);
         textureBarrier(l, r);
         uploadTexture(l, r);
     },
     nullptr},
};

}  // namespace

// The synchronization checks are on for every test: a missing barrier fails the test that records it.
TEST_F(VulkanSyncTest, HazardsAreReportedAndBarriersClearThem) {
    const std::vector<uint32_t> texels(16 * 16, 0xFF8040C0u);
    for (const HazardCase& hazard : HazardCases) {
        SCOPED_TRACE(hazard.name);
        // The resources are made inside the loop because barriers leave their stages and layout
        // behind in them, which would change what the next case reports.
        HazardResources r;
        r.upload = uploadBuffer(texels.data(), texels.size() * 4);
        r.middle = makeBuffer(texels.size() * 4, RenderHeapType::DEFAULT);
        r.readback = makeBuffer(texels.size() * 4, RenderHeapType::READBACK);
        r.texture = makeTexture(16, 16, RenderFormat::R8G8B8A8_UNORM, 0);
        run([&](RenderCommandList& l) { hazard.record(l, r); });
        // Cases that expect silence come after cases that report, so this has to give only the
        // messages that arrived since the previous call.
        const std::vector<std::string> messages = validationMessages();
        if (hazard.expected == nullptr) {
            for (const std::string& message : messages) ADD_FAILURE() << "unexpected: " << message;
            continue;
        }
        // Checked on its own because the loop below passes without a single comparison when no
        // message arrived.
        EXPECT_FALSE(messages.empty());
        for (const std::string& message : messages)
            EXPECT_NE(message.find(hazard.expected), std::string::npos) << message;
    }
}

}  // namespace prismo_test
