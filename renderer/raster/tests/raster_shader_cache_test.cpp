#include "renderer/raster/raster_shader_cache.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace PRISMO {
namespace {

struct FakePipeline : RenderPipeline {
    RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
};

// A builder the test steers: it counts builds per key, can hold every build until released, and fails or throws
// for chosen keys. No sleeps: everything waits on conditions.
class SteeredBuilder {
public:
    std::unique_ptr<RenderPipeline> operator()(const ShaderDescription& desc) {
        std::unique_lock<std::mutex> lock(mutex);
        ++builds[desc.ccL];
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        if (desc.ccL == kFailing) return nullptr;
        if (desc.ccL == kThrowing) throw std::runtime_error("no shader for this key");
        return std::make_unique<FakePipeline>();
    }

    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        holding = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        changed.notify_all();
    }
    void waitStarted(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started >= count; });
    }
    int buildsOf(uint32_t key) {
        std::lock_guard<std::mutex> lock(mutex);
        return builds[key];
    }

    static constexpr uint32_t kFailing = 0xF00D, kThrowing = 0xBAD;

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint32_t, int> builds;
    int started = 0;
    bool holding = false;
};

ShaderDescription key(uint32_t n) { return {n, 0, 0, 0, 0}; }

struct CacheFixture : testing::Test {
    SteeredBuilder builder;
    int started = 0;

    std::unique_ptr<RasterShaderCache> makeCache(uint32_t threads) {
        auto cache = std::make_unique<RasterShaderCache>(threads, 1, Thread::Priority::NORMAL);
        cache->setBuilder([this](const ShaderDescription& d) { return builder(d); });
        return cache;
    }

    // Submits a key whose build must start, and returns once it is finished (waitForAll alone would discard it
    // while still queued).
    void compileNow(RasterShaderCache& cache, const ShaderDescription& desc) {
        builder.hold();
        cache.submit(desc);
        builder.waitStarted(++started);
        builder.release();
        cache.waitForAll();
    }
};

TEST_F(CacheFixture, KeySubmittedTwiceCompilesOnceAndAgainAfterDestroyAll) {
    auto cache = makeCache(1);
    builder.hold();
    cache->submit(key(1));
    builder.waitStarted(++started);
    cache->submit(key(1));
    // Pending: no pipeline yet, and the lookup does not wait.
    EXPECT_EQ(cache->getGPUShader(key(1)), nullptr);
    // With one thread keys are taken in order: had the second submit queued key 1, it would be built before key 2.
    cache->submit(key(2));
    builder.release();
    builder.waitStarted(++started);
    cache->waitForAll();
    ASSERT_NE(cache->getGPUShader(key(1)), nullptr);
    EXPECT_EQ(cache->getGPUShader(key(1))->desc.hash(), key(1).hash());
    EXPECT_EQ(cache->shaderCount(), 2u);
    EXPECT_EQ(builder.buildsOf(1), 1);
    EXPECT_EQ(builder.buildsOf(2), 1);

    cache->destroyAll();
    EXPECT_EQ(cache->getGPUShader(key(1)), nullptr);
    EXPECT_EQ(cache->shaderCount(), 0u);
    compileNow(*cache, key(1));
    EXPECT_EQ(builder.buildsOf(1), 2);
    EXPECT_NE(cache->getGPUShader(key(1)), nullptr);
}

TEST_F(CacheFixture, WaitForAllDiscardsQueuedKeysAndWaitsForTheBusyThread) {
    auto cache = makeCache(1);
    cache->waitForAll();  // Returns once the thread has reached its first wait.
    builder.hold();
    for (uint32_t n = 1; n <= 5; ++n) cache->submit(key(n));
    builder.waitStarted(++started);
    // Key 1 is held until waitForAll has emptied the queue, so no other key can start meanwhile.
    std::thread releaser([&] {
        while (cache->queuedCount() != 0) std::this_thread::yield();
        builder.release();
    });
    cache->waitForAll();
    releaser.join();
    // Key 1 was being built and is stored; 2-5 were discarded and stay submitted until destroyAll.
    EXPECT_NE(cache->getGPUShader(key(1)), nullptr);
    EXPECT_EQ(cache->shaderCount(), 1u);
    cache->submit(key(3));
    compileNow(*cache, key(6));
    EXPECT_EQ(builder.buildsOf(3), 0);
}

TEST_F(CacheFixture, FailedOrThrowingBuildsStoreNothingAndAreNotRetried) {
    auto cache = makeCache(1);
    testing::internal::CaptureStderr();
    compileNow(*cache, key(SteeredBuilder::kFailing));
    compileNow(*cache, key(SteeredBuilder::kThrowing));
    compileNow(*cache, key(2));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cache->getGPUShader(key(SteeredBuilder::kFailing)), nullptr);
    EXPECT_EQ(cache->getGPUShader(key(SteeredBuilder::kThrowing)), nullptr);
    EXPECT_NE(cache->getGPUShader(key(2)), nullptr);
    EXPECT_EQ(cache->shaderCount(), 1u);
    EXPECT_NE(messages.find("no shader for this key"), std::string::npos) << messages;
    // Not queued again before destroyAll: the next key is the one built.
    cache->submit(key(SteeredBuilder::kFailing));
    compileNow(*cache, key(3));
    EXPECT_EQ(builder.buildsOf(SteeredBuilder::kFailing), 1);
    EXPECT_EQ(builder.buildsOf(3), 1);
}

TEST_F(CacheFixture, DestructionWithQueuedKeysJoins) {
    auto cache = makeCache(3);
    builder.hold();
    for (uint32_t n = 1; n <= 20; ++n) cache->submit(key(n));
    builder.waitStarted(1);
    std::thread releaser([&] { builder.release(); });
    cache.reset();
    releaser.join();
    SUCCEED();
}

TEST_F(CacheFixture, NoThreadsCompileNothing) {
    auto cache = makeCache(0);
    cache->submit(key(1));
    cache->waitForAll();
    EXPECT_EQ(cache->getGPUShader(key(1)), nullptr);
}

TEST(RasterShaderCacheTest, ThreadBudgets) {
    struct Case {
        uint32_t hardware, threads, uber;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{2, 1, 1}, Case{3, 1, 1}, Case{4, 2, 2}, Case{8, 4, 6}, Case{16, 8, 14}}) {
        EXPECT_EQ(RasterShaderCache::threadCountFor(c.hardware), c.threads) << c.hardware;
        EXPECT_EQ(RasterShaderCache::uberThreadCountFor(c.hardware), c.uber) << c.hardware;
    }
}

TEST(RasterShaderCacheTest, SetupWithAnUnparsableSourceTurnsSpecialisationOff) {
    RasterShaderCache cache(1, 1, Thread::Priority::NORMAL);
    const uint32_t garbage[8] = {0x07230203, 0x10000, 0, 10, 0, 0x00000000, 0, 0};
    RasterSpecSources sources;
    sources.vertex = sources.vertexFlat = sources.pixel = sources.pixelMS = sources.pixelFlat = sources.pixelFlatMS =
        SpirvBytes{garbage, sizeof(garbage)};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache.setup(nullptr, RenderShaderFormat::SPIRV, nullptr, RenderMultisampling{}, sources));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("specialisation is off"), std::string::npos) << messages;
    // Keys still get an answer: none, so the ubershader draws them.
    cache.submit(key(1));
    cache.waitForAll();
    EXPECT_EQ(cache.getGPUShader(key(1)), nullptr);
}

TEST(RasterShaderCacheTest, IdlePriorityUsesTheIdleSchedulingClass) {
    int policy = -1;
    std::thread worker([&] {
        Thread::setCurrentThreadPriority(Thread::Priority::IDLE);
        policy = sched_getscheduler(0);
    });
    worker.join();
    EXPECT_EQ(policy, SCHED_IDLE);
}

}  // namespace
}  // namespace PRISMO
