// The texture cache on lavapipe with the validation layer: uploads are decoded by the upload thread and equal the
// CPU reference of the decode program byte for byte; placeholders, eviction under the lock and index checks.
#include "renderer/texture_cache/texture_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "base/platform/thread.h"
#include "cpu_reference.h"
#include "library_fixture.h"
#include "renderer/texture_cache/tmem_hasher.h"

namespace PRISMO {

struct TextureCacheQueueAccess {
    static void queue(TextureCache& cache, std::vector<TextureUpload> uploads) {
        {
            std::lock_guard lock(cache.uploadQueueMutex);
            for (TextureUpload& upload : uploads) cache.uploadQueue.push_back(std::move(upload));
        }
        cache.uploadQueueChanged.notify_all();
    }
};

}  // namespace PRISMO

namespace prismo_test {
namespace {

struct Upload {
    uint64_t hash;
    TextureTile tile;
    uint32_t width, height, tlut;
    std::vector<uint8_t> tmem;
};

Upload randomUpload(std::mt19937& random, int n) {
    Upload u;
    u.tmem.resize(4096);
    for (uint8_t& b : u.tmem) b = static_cast<uint8_t>(random());
    u.tile.fmt = static_cast<uint8_t>(random() % 5);
    u.tile.siz = static_cast<uint8_t>(random() % 4);
    u.tile.tmem = static_cast<uint16_t>(random() % 512);
    u.tile.line = static_cast<uint16_t>(1 + random() % 9);
    u.tile.palette = static_cast<uint8_t>(random() % 16);
    u.width = 1 + random() % 17;
    u.height = 1 + random() % 17;
    static constexpr uint32_t kTluts[] = {0, 0x8000, 0xC000};
    u.tlut = kTluts[random() % 3];
    u.hash = TMEMHasher::hash(u.tmem.data(), u.tile, static_cast<uint16_t>(u.width), static_cast<uint16_t>(u.height),
                              u.tlut, 5) ^
             static_cast<uint64_t>(n);
    return u;
}

class TextureCacheTest : public ShaderLibraryTest {
protected:
    void SetUp() override {
        ShaderLibraryTest::SetUp();
        if (HasFatalFailure()) return;
        library = makeLibrary();
        directWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
    }
    void TearDown() override {
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
        library.reset();
        ShaderLibraryTest::TearDown();
    }

    void expectDecodedLikeTheReference(const Upload& u, int seed) {
        SCOPED_TRACE(testing::Message() << "fmt " << int(u.tile.fmt) << " siz " << int(u.tile.siz) << " tmem "
                                        << u.tile.tmem << " line " << u.tile.line << " " << u.width << "x" << u.height
                                        << " tlut " << u.tlut << " (seed " << seed << ")");
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(u.hash, 2, index));
        Texture* texture = cache->getTexture(index);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->texture, nullptr);
        EXPECT_EQ(texture->format, static_cast<uint32_t>(RenderFormat::R8G8B8A8_UNORM));
        EXPECT_EQ(texture->bytesTMEM, u.tmem);
        const std::vector<uint8_t> texels =
            readTexture(texture->texture.get(), u.width, u.height, RenderFormat::R8G8B8A8_UNORM);
        interop::TextureDecodeCB cb{};
        cb.Resolution[0] = u.width;
        cb.Resolution[1] = u.height;
        cb.fmt = u.tile.fmt;
        cb.siz = u.tile.siz;
        cb.address = u.tile.tmem * 8u;
        cb.stride = u.tile.line * 8u;
        cb.tlut = u.tlut;
        cb.palette = u.tile.palette;
        for (uint32_t y = 0; y < u.height; y++) {
            for (uint32_t x = 0; x < u.width; x++) {
                const auto expected = reference::toUnorm8(reference::textureDecode(u.tmem.data(), cb, x, y));
                for (int c = 0; c < 4; c++) {
                    ASSERT_EQ(texels[(size_t(y) * u.width + x) * 4 + c], expected[c]) << x << "," << y << " c" << c;
                }
            }
        }
    }

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> directWorker, copyWorker;
    std::unique_ptr<TextureCache> cache;
};

TEST_F(TextureCacheTest, RandomUploadsAreDecodedLikeTheReference) {
    std::mt19937 random(1901);
    std::vector<Upload> uploads;
    for (int n = 0; n < 48; n++) {
        uploads.push_back(randomUpload(random, n));
    }
    // Queued from two bursts, so that several batches are taken.
    for (size_t i = 0; i < uploads.size(); i++) {
        const Upload& u = uploads[i];
        cache->queueGPUUploadTMEM(u.hash, 1, u.tmem.data(), 4096, static_cast<int32_t>(u.width),
                                  static_cast<int32_t>(u.height), u.tlut, u.tile, true);
        if (i == uploads.size() / 2) cache->waitForGPUUploads();
    }
    cache->waitForGPUUploads();

    for (const Upload& u : uploads) expectDecodedLikeTheReference(u, 1901);
}

// More decodes than one set of slots holds, in one batch, with raw uploads between them and sizes that split the
// batch into several dispatches: every texture still equals the reference.
TEST_F(TextureCacheTest, OneLargeBatchOfMixedSizesIsDecodedLikeTheReference) {
    std::mt19937 random(1902);
    std::vector<Upload> uploads;
    std::vector<TextureUpload> queued;
    for (int n = 0; n < 300; n++) {
        Upload u = randomUpload(random, n);
        static constexpr uint32_t kLarge[][2] = {{120, 90}, {257, 3}, {3, 200}};
        if (n % 37 == 5) {
            u.width = kLarge[n % 3][0];
            u.height = kLarge[n % 3][1];
        }
        TextureUpload upload;
        upload.hash = u.hash;
        upload.creationFrame = 1;
        upload.width = static_cast<int32_t>(u.width);
        upload.height = static_cast<int32_t>(u.height);
        upload.tlut = u.tlut;
        upload.loadTile = u.tile;
        upload.bytes = u.tmem;
        upload.decodeTMEM = n % 7 != 3;
        queued.push_back(std::move(upload));
        uploads.push_back(std::move(u));
    }
    TextureCacheQueueAccess::queue(*cache, std::move(queued));
    cache->waitForGPUUploads();
    for (size_t n = 0; n < uploads.size(); n++) {
        if (n % 7 != 3) {
            expectDecodedLikeTheReference(uploads[n], 1902);
            continue;
        }
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(uploads[n].hash, 2, index));
        EXPECT_EQ(cache->getTexture(index)->texture, nullptr) << n;
    }
}

TEST_F(TextureCacheTest, PlaceholdersAndRawUploadsArePublishedWithoutDecoding) {
    const uint64_t tmemBefore = TextureCache::tmemTexturesCreated();
    const uint64_t decodedBefore = TextureCache::decodedTexturesCreated();
    std::vector<uint8_t> tmem(4096, 7);
    cache->queueGPUUploadTMEM(10, 5, nullptr, 0, 8, 8, 0, TextureTile{}, false);
    cache->queueGPUUploadTMEM(11, 5, tmem.data(), 4096, 8, 8, 0, TextureTile{}, false);
    // Asking for a decode without bytes, or with a size the GPU cannot make, publishes an undecoded texture.
    cache->queueGPUUploadTMEM(12, 5, nullptr, 0, 8, 8, 0, TextureTile{}, true);
    cache->queueGPUUploadTMEM(13, 5, tmem.data(), 4096, 0, 8, 0, TextureTile{}, true);
    cache->waitForGPUUploads();
    for (uint64_t hash : {10, 11, 12, 13}) {
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(hash, 6, index)) << hash;
        Texture* texture = cache->getTexture(index);
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture->tmem, nullptr);
        EXPECT_EQ(texture->texture, nullptr);
        EXPECT_EQ(texture->format, static_cast<uint32_t>(RenderFormat::R8_UINT));
    }
    EXPECT_EQ(TextureCache::tmemTexturesCreated(), tmemBefore + 4);
    EXPECT_EQ(TextureCache::decodedTexturesCreated(), decodedBefore);
    // Beyond the map's index count: null, not a read past the table.
    EXPECT_EQ(cache->getTexture(1000), nullptr);
}

TEST_F(TextureCacheTest, EvictedTexturesLiveUntilTheLastLockHolderLetsGo) {
    std::vector<uint8_t> tmem(4096, 0x55);
    TextureTile tile;
    tile.siz = 2;
    tile.line = 1;
    cache->queueGPUUploadTMEM(1, 0, tmem.data(), 4096, 4, 4, 0, tile, true);
    cache->waitForGPUUploads();
    cache->incrementLock();
    cache->incrementLock();
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(cache->evict(100, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{1}));
    uint32_t index = 0;
    EXPECT_FALSE(cache->useTexture(1, 100, index));
    cache->decrementLock();  // 2 -> 1: nothing freed yet (ASan would see a use after free below otherwise)
    cache->decrementLock();  // 1 -> 0: freed
    // A new upload takes the freed index.
    cache->queueGPUUploadTMEM(2, 101, tmem.data(), 4096, 4, 4, 0, tile, true);
    cache->waitForGPUUploads();
    uint32_t again = 99;
    EXPECT_TRUE(cache->useTexture(2, 101, again));
    EXPECT_EQ(again, index);
}

// Packs made in the test: folders with a database and a PNG (written by PIL), and a ".pmz" made by the zip tool.
class TextureCachePackTest : public TextureCacheTest {
protected:
    void SetUp() override {
        TextureCacheTest::SetUp();
        root = std::filesystem::temp_directory_path() / ("prismo_cache_packs_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        tmem.resize(4096);
        std::mt19937 random(77);
        for (uint8_t& b : tmem) b = static_cast<uint8_t>(random());
        // Rows of 12 bytes, 16 apart: odd rows end in a partial group, which versions 3 and 5 hash differently.
        tile.siz = 2;
        tile.line = 2;
        hash5 = TMEMHasher::hash(tmem.data(), tile, 6, 4, 0, 5);
        hash3 = TMEMHasher::hash(tmem.data(), tile, 6, 4, 0, 3);
    }
    void TearDown() override {
        std::filesystem::remove_all(root);
        TextureCacheTest::TearDown();
    }

    std::filesystem::path pack(const std::string& name, const std::string& image, uint64_t hash, int version = 5,
                               const std::string& operation = "stream") {
        const auto folder = root / name;
        std::filesystem::create_directories(folder / "tex");
        std::filesystem::copy_file(std::filesystem::path(IMAGE_FIXTURES) / image, folder / "tex" / image,
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(folder / "prismo.json")
            << R"({"configuration": {"hashVersion": )" << version << R"(, "defaultOperation": ")" << operation
            << R"("}, "textures": [{"path": "tex/)" << image << R"(", "hashes": {"prismo": ")" << hex(hash)
            << R"("}}]})";
        return folder;
    }
    static std::string hex(uint64_t hash) {
        char text[17];
        std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
        return text;
    }

    std::filesystem::path zipped(const std::filesystem::path& folder) {
        const auto archive = folder.string() + ".pmz";
        const std::string command = "cd '" + folder.string() + "' && zip -q -r -X '" + archive + "' .";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return archive;
    }

    // Uploads the test's tile with or without decoding, and waits until everything queued is applied.
    void upload(bool decode, uint64_t hash) {
        cache->queueGPUUploadTMEM(hash, 1, tmem.data(), 4096, 6, 4, 0, tile, decode);
        cache->waitForGPUUploads();
        settle();
    }
    // A batch that applies what a pack load queued, then the stream threads, then a batch that publishes what
    // they made.
    void settle() {
        cache->queueGPUUploadTMEM(0xFEEDull, 1, nullptr, 0, 1, 1, 0, TextureTile{}, false);
        cache->waitForGPUUploads();
        cache->waitForAllStreamThreads(false);
        cache->queueGPUUploadTMEM(0xFEEDull, 1, nullptr, 0, 1, 1, 0, TextureTile{}, false);
        cache->waitForGPUUploads();
    }
    // The replacement's width shown for a hash, 0 when not replaced.
    uint32_t replacementWidth(uint64_t hash) {
        uint32_t index = 0;
        Float2 scale;
        Float3 size;
        bool replaced = false, mipmaps = false, half = false;
        if (!cache->useTexture(hash, 2, index, scale, size, replaced, mipmaps, half) || !replaced) return 0;
        EXPECT_EQ(scale.x, size.x / 6.0f);
        return static_cast<uint32_t>(size.x);
    }

    std::filesystem::path root;
    std::vector<uint8_t> tmem;
    TextureTile tile;
    uint64_t hash5 = 0, hash3 = 0;
};

TEST_F(TextureCachePackTest, FolderPackReplacesACachedTextureWithItsImage) {
    upload(true, hash5);
    ASSERT_TRUE(cache->loadReplacementDirectory({pack("a", "rgba_3x2.png", hash5), ""}));
    EXPECT_TRUE(cache->hasReplacement(hash5));
    settle();
    ASSERT_EQ(replacementWidth(hash5), 3u);
    uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(hash5, 3, index));
    Texture* replacement = cache->getReplacementTexture(index);
    ASSERT_NE(replacement, nullptr);
    const auto texels = readTexture(replacement->texture.get(), 3, 2, RenderFormat::R8G8B8A8_UNORM);
    // The pixels the image fixtures were written with.
    for (uint32_t y = 0; y < 2; y++) {
        for (uint32_t x = 0; x < 3; x++) {
            const uint8_t expected[4] = {uint8_t((x * 37 + y * 11) & 255), uint8_t((x * 5) & 255),
                                         uint8_t((y * 29) & 255), uint8_t(((x + y * 7) * 13) & 255)};
            for (int c = 0; c < 4; c++) EXPECT_EQ(texels[(y * 3 + x) * 4 + c], expected[c]) << x << "," << y;
        }
    }
    cache->clearReplacementDirectories();
    EXPECT_EQ(replacementWidth(hash5), 0u);
    EXPECT_FALSE(cache->hasReplacement(hash5));
}

TEST_F(TextureCachePackTest, LaterPackWinsAndZipPacksLoad) {
    const auto folder = pack("a", "rgba_3x2.png", hash5);
    const auto archive = zipped(pack("b", "rgba_64x4.png", hash5));
    ASSERT_TRUE(cache->loadReplacementDirectories({{folder, ""}, {archive, ""}}));
    upload(true, hash5);
    EXPECT_EQ(replacementWidth(hash5), 64u);
    ASSERT_TRUE(cache->loadReplacementDirectories({{archive, ""}, {folder, ""}}));
    settle();
    EXPECT_EQ(replacementWidth(hash5), 3u);
}

TEST_F(TextureCachePackTest, OlderHashVersionsReplaceDecodedUploadsOnly) {
    ASSERT_NE(hash3, hash5);
    ASSERT_TRUE(cache->loadReplacementDirectory({pack("v3", "rgba_3x2.png", hash3, 3), ""}));
    EXPECT_FALSE(cache->hasReplacement(hash5));  // only the version-3 name exists
    upload(true, hash5);
    EXPECT_EQ(replacementWidth(hash5), 3u);
    // A raw TMEM upload is looked up with its own hash only.
    upload(false, hash5 + 1);
    EXPECT_EQ(replacementWidth(hash5 + 1), 0u);
}

TEST_F(TextureCachePackTest, PacksThatCannotBeMountedLeaveNoneLoaded) {
    ASSERT_TRUE(cache->loadReplacementDirectory({pack("a", "rgba_3x2.png", hash5), ""}));
    std::ofstream(root / "garbage.pmz") << "not a zip archive";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->loadReplacementDirectories({{root / "a", ""}, {root / "garbage.pmz", ""}}));
    EXPECT_FALSE(cache->loadReplacementDirectory({root / "missing", ""}));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Failed to load file system as a pack for replacements."), std::string::npos);
    EXPECT_NE(messages.find("Failed to identify what type of filesystem the path is."), std::string::npos);
    EXPECT_FALSE(cache->hasReplacement(hash5));
    // A pack whose image is not an image leaves the texture unreplaced.
    const auto broken = pack("broken", "bad_garbage.png", hash5);
    ASSERT_TRUE(cache->loadReplacementDirectory({broken, ""}));
    upload(true, hash5);
    EXPECT_EQ(replacementWidth(hash5), 0u);
    EXPECT_TRUE(cache->loadReplacementDirectories({}));
}

// How a replacement arrives, by operation: preloaded while the pack loads (pinned, counted as used), streamed
// (there after the stream threads; whether it is already there when the upload's batch returns depends on the
// stream thread's speed), stalled (there at once).
TEST_F(TextureCachePackTest, OperationsDecideWhenAReplacementArrives) {
    const struct {
        const char* operation;
        bool atOnce;
        bool pinned;
    } cases[] = {{"preload", true, true}, {"stream", false, false}, {"stall", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        ASSERT_TRUE(cache->loadReplacementDirectory({pack(c.operation, "rgba_64x4.png", hash5, 5, c.operation), ""}));
        const uint64_t hash = hash5;
        cache->queueGPUUploadTMEM(hash, 1, tmem.data(), 4096, 6, 4, 0, tile, true);
        cache->waitForGPUUploads();
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(hash, 2, index));
        if (c.atOnce) EXPECT_NE(cache->getReplacementTexture(index), nullptr);
        settle();
        EXPECT_EQ(replacementWidth(hash), 64u);
        uint64_t used = 0, cached = 0, limit = 0;
        cache->getReplacementPoolStats(used, cached, limit);
        EXPECT_EQ(cached, 4u * 256);
        EXPECT_EQ(used, 4u * 256);  // pinned, or held by the texture that shows it
        std::vector<uint64_t> evicted;
        cache->evict(1000, evicted);
        cache->getReplacementPoolStats(used, cached, limit);
        EXPECT_EQ(used, c.pinned ? 4u * 256 : 0u);
    }
}

// A streamed texture shows the pack's low-mip stand-in from the upload's own batch until the file arrives; a file
// that cannot be decoded never arrives and is not asked for again, so the stand-in stays.
TEST_F(TextureCachePackTest, LowMipStandInUntilTheStreamArrives) {
    const auto folder = pack("lowmip", "rgba_64x4.png", hash5);
    std::filesystem::copy_file(std::filesystem::path(IMAGE_FIXTURES) / "lowmip_pack.bin",
                               folder / "prismo-low-mip-cache.bin");
    std::filesystem::copy_file(std::filesystem::path(IMAGE_FIXTURES) / "bad_garbage.png", folder / "tex/rgba_64x4.png",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(cache->loadReplacementDirectory({folder, ""}));
    uint64_t used = 0, cached = 0, limit = 0;
    cache->getReplacementPoolStats(used, cached, limit);
    EXPECT_EQ(used, 512u);
    upload(true, hash5);
    uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(hash5, 2, index));
    Texture* standIn = cache->getReplacementTexture(index);
    ASSERT_NE(standIn, nullptr);
    ASSERT_EQ(standIn->width, 8u);
    const auto texels = readTexture(standIn->texture.get(), 8, 2, RenderFormat::R8G8B8A8_UNORM);
    for (uint32_t i : {0u, 5u, 31u}) EXPECT_EQ(texels[i], uint8_t(i * 7)) << i;
    EXPECT_EQ(texels[32], uint8_t(256 * 7 & 255));  // row 1 starts 256 bytes into the level
    settle();
    EXPECT_EQ(replacementWidth(hash5), 8u);

    // With the real file the reloaded pack shows the stand-in, then the image.
    std::filesystem::copy_file(std::filesystem::path(IMAGE_FIXTURES) / "rgba_64x4.png", folder / "tex/rgba_64x4.png",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(cache->loadReplacementDirectory({folder, ""}));
    settle();
    EXPECT_EQ(replacementWidth(hash5), 64u);
}

TEST_F(TextureCachePackTest, StreamStatisticsAndBelowNormalStreamThreads) {
    cache->addStreamLoadTime(10);
    cache->addStreamLoadTime(21);
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 15u);
    cache->resetStreamPerformanceCounters();
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
    cache->addStreamLoadTime(0);
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
    cache->addStreamLoadTime(7);
    cache->clearReplacementDirectories();  // unloading zeroes the statistics
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
    // The kernel's view of the stream thread: its name and a niceness above this thread's.
    bool found = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "PRISMO Stream") continue;
        found = true;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19; i++) fields >> field;  // field 19 is the niceness
        EXPECT_GT(std::stoi(field), platform::current_thread_niceness());
    }
    EXPECT_TRUE(found);
}

// Newest request first: the stream thread is held before its first take (the test seam) while three textures ask
// for their files in turn, so it then takes the third, the second and the first.
TEST_F(TextureCachePackTest, StreamThreadsTakeTheNewestRequestFirst) {
    const auto folder = root / "order";
    std::filesystem::create_directories(folder / "tex");
    std::ostringstream database;
    database << R"({"configuration": {"hashVersion": 5, "defaultOperation": "stream"}, "textures": [)";
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint64_t> hashes;
    for (char name : {'a', 'b', 'c'}) {
        images.push_back(tmem);
        images.back()[0] = static_cast<uint8_t>(name);
        hashes.push_back(TMEMHasher::hash(images.back().data(), tile, 6, 4, 0, 5));
        std::filesystem::copy_file(std::filesystem::path(IMAGE_FIXTURES) / "rgba_3x2.png",
                                   folder / "tex" / (std::string(1, name) + ".png"));
        database << (name == 'a' ? "" : ",") << R"({"path": "tex/)" << name << R"(.png", "hashes": {"prismo": ")"
                 << hex(hashes.back()) << R"("}})";
    }
    database << "]}";
    std::ofstream(folder / "prismo.json") << database.str();
    ASSERT_TRUE(cache->loadReplacementDirectory({folder, ""}));

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, open = false;
    std::vector<std::string> taken;
    TextureCache::StreamHooks hooks;
    hooks.beforeTake = [&] {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    };
    hooks.taken = [&](const TextureCache::StreamDescription& description) {
        std::lock_guard lock(mutex);
        taken.push_back(description.relativePath);
    };
    cache->setStreamHooks(std::move(hooks));
    for (size_t i = 0; i < images.size(); i++) {
        // The upload's batch asks the stream threads for the file before it returns.
        cache->queueGPUUploadTMEM(hashes[i], 1, images[i].data(), 4096, 6, 4, 0, tile, true);
        cache->waitForGPUUploads();
        if (i == 0) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return held; });
        }
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(taken.empty());
        open = true;
    }
    changed.notify_all();
    settle();
    EXPECT_EQ(taken, (std::vector<std::string>{"tex/c.png", "tex/b.png", "tex/a.png"}));
    for (uint64_t hash : hashes) EXPECT_EQ(replacementWidth(hash), 3u);
    cache->setStreamHooks({});
}

// Saving a folder pack that had no "prismo.json" leaves only that file; the next save keeps the previous one as
// ".old". A save that cannot write its ".new" file fails and leaves "prismo.json" as it was.
TEST_F(TextureCachePackTest, SavingKeepsTheDatabaseWhole) {
    const auto folder = root / "edit";
    std::filesystem::create_directories(folder / "tex");
    std::filesystem::copy_file(std::filesystem::path(IMAGE_FIXTURES) / "rgba_3x2.png", folder / "tex" / "a.png");
    ASSERT_TRUE(cache->loadReplacementDirectory({folder, ""}));
    EXPECT_FALSE(cache->hasReplacement(hash5));
    upload(true, hash5);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->addReplacement(hash5, "../edit/tex/a.png", ReplacementShift::None));
    EXPECT_FALSE(cache->addReplacement(hash5, "tex/missing.png", ReplacementShift::None));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("../edit/tex/a.png"), std::string::npos);
    ASSERT_TRUE(cache->addReplacement(hash5, "tex\\a.png", ReplacementShift::None));
    settle();
    EXPECT_EQ(replacementWidth(hash5), 3u);
    EXPECT_TRUE(cache->hasReplacement(hash5));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_TRUE(std::filesystem::exists(folder / "prismo.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "prismo.json.old"));
    EXPECT_FALSE(std::filesystem::exists(folder / "prismo.json.new"));
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string first = read(folder / "prismo.json");
    EXPECT_NE(first.find(hex(hash5)), std::string::npos);
    EXPECT_NE(first.find("\"tex/a\""), std::string::npos);

    cache->setReplacementOperation(hash5 + 1, ReplacementOperation::Stall);  // no entry: nothing changes
    cache->setReplacementOperation(hash5, ReplacementOperation::Stall);
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(read(folder / "prismo.json.old"), first);
    const std::string second = read(folder / "prismo.json");
    EXPECT_NE(second.find("\"stall\""), std::string::npos);
    EXPECT_EQ(second.find(hex(hash5 + 1)), std::string::npos);

    std::filesystem::create_directory(folder / "prismo.json.new");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(read(folder / "prismo.json"), second);

    // Editing needs a single folder pack.
    ASSERT_TRUE(cache->loadReplacementDirectories({{folder, ""}, {folder, ""}}));
    EXPECT_FALSE(cache->saveReplacementDatabase());
    EXPECT_FALSE(cache->addReplacement(hash5, "tex/a.png", ReplacementShift::None));
}

// Packs loaded and dropped while uploads stream in: every batch either meets the packs whole or none, and nothing
// freed is used (ASan, TSan).
TEST_F(TextureCachePackTest, PackChangesDuringBatches) {
    const auto folder = pack("busy", "rgba_3x2.png", hash5);
    std::atomic<bool> done{false};
    std::thread uploader([&] {
        for (uint64_t n = 0; !done; n++) {
            cache->queueGPUUploadTMEM(n % 2 ? hash5 : 0x1000 + n, n, tmem.data(), 4096, 6, 4, 0, tile, true);
            if (n % 8 == 0) cache->waitForGPUUploads();
            std::vector<uint64_t> evicted;
            cache->incrementLock();
            cache->evict(n, evicted);
            cache->decrementLock();
        }
    });
    for (int round = 0; round < 12; round++) {
        ASSERT_TRUE(cache->loadReplacementDirectory({folder, ""}));
        if (round % 3 == 0) cache->clearReplacementDirectories();
    }
    done = true;
    uploader.join();
    cache->loadReplacementDirectory({folder, ""});
    upload(true, hash5);
    EXPECT_EQ(replacementWidth(hash5), 3u);
}

}  // namespace
}  // namespace prismo_test
