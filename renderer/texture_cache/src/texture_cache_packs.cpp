// The cache's side of texture packs: mounting folders and ".pmz" archives, reading their databases, finding the
// replacement of a texture in every hash version in use, and loading it on the upload thread.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "base/platform/log.h"
#include "renderer/pack_files/pack_names.h"
#include "renderer/texture_cache/image_data.h"
#include "renderer/texture_cache/texture_cache.h"
#include "renderer/texture_cache/tmem_hasher.h"

namespace PRISMO {

namespace fs = std::filesystem;

// Loading drops the old packs, mounts the new ones, turns each database into a map from hash to
// resolved path, preloads what the databases ask for and queues a lookup for every cached texture.
// The upload thread then runs applyReplacements, which enters streamed files, looks up new
// textures and either applies a loaded file, reads it at once or requests it from the stream
// threads. Packs are searched from last to first and the first hit wins. textureMapMutex covers
// the pack state, the queues have their own mutexes inside it, and packGeneration exposes batches
// taken before a pack change.
bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({directory});
}

bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    std::lock_guard lock(textureMapMutex);
    clearReplacementDirectoriesLocked();
    // mountPacks changes nothing when it fails, but the old packs are already gone, so a failed
    // load leaves the cache without packs.
    if (!mountPacks(directories)) return false;
    // Holds the upload buffers of the low-mip textures and must outlive the fence wait below,
    // because the GPU copies from them.
    std::vector<std::unique_ptr<RenderBuffer>> lowMipUploads;
    loaderCommandList->begin();
    const uint64_t lowMipBytes = readPackDatabases(lowMipUploads);
    loaderCommandList->end();
    ReplacementMap& map = textureMap.replacementMap;
    // The list is submitted only if low-mip textures were created; otherwise there is no copy to
    // wait for.
    if (!map.lowMipTextures.empty()) {
        const RenderCommandList* lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
        copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
        map.referencedBytes += lowMipBytes;
        map.loadedBytes += lowMipBytes;
    }
    // Preloading comes before the reload so that its results are queued ahead of the paths. A
    // batch enters results first, so those paths find the texture loaded instead of reading the
    // file again.
    preloadPacks();
    reloadReplacements(true, 0);
    return true;
}

// Hands every preload to the stream threads and waits until they are done; the upload thread enters the textures
// once the caller lets go of textureMapMutex.
void TextureCache::preloadPacks() {
    const ReplacementMap& map = textureMap.replacementMap;
    bool pushed = false;
    {
        std::lock_guard lock(streamDescQueueMutex);
        // At this point packStreamRequests holds just the preloads found by readPackDatabases.
        // requestStream later inserts into the same sets, which keeps a preloaded file from being
        // requested a second time.
        for (uint32_t pack = 0; pack < map.packStreamRequests.size(); pack++) {
            for (const std::string& path : map.packStreamRequests[pack]) {
                streamDescQueue.push_back({pack, path, true});
                pushed = true;
            }
        }
    }
    if (!pushed) return;
    streamDescQueueChanged.notify_all();
    // Waiting with textureMapMutex held works because the stream threads never take it; they need
    // only the queue mutexes. False keeps the requests just pushed.
    waitForAllStreamThreads(false);
}

// Everything is built in local variables and moved into the map at the end, so an early return
// leaves the map as it was.
bool TextureCache::mountPacks(const std::vector<ReplacementDirectory>& directories) {
    ReplacementMap& map = textureMap.replacementMap;
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    bool editable = false;
    for (const ReplacementDirectory& directory : directories) {
        std::error_code ec;
        // The overload with an error code does not throw; a missing path gives a status that is
        // neither file nor folder and ends in the last branch.
        const fs::file_status status = fs::status(directory.dirOrZipPath, ec);
        if (fs::is_regular_file(status)) {
            std::unique_ptr<FileSystem> zip = FileSystemZip::create(directory.dirOrZipPath, directory.zipBasePath);
            if (zip == nullptr) {
                platform::log::print(platform::log::Area::Untagged,
                                     "Failed to load file system as a pack for replacements.");
                return false;
            }
            fileSystems.push_back(std::move(zip));
        } else if (fs::is_directory(status)) {
            fileSystems.push_back(std::make_unique<FileSystemDirectory>(directory.dirOrZipPath));
            // Editing needs exactly one pack, and it must be a folder. An archive never sets the
            // flag, and two folders give false.
            editable = directories.size() == 1;
        } else {
            platform::log::print(platform::log::Area::Untagged,
                                 "Failed to identify what type of filesystem the path is.");
            return false;
        }
    }
    map.packs = directories;
    map.packFileSystems = std::move(fileSystems);
    // The per-pack vectors all get one element per directory, since a pack index is used in each
    // of them without a further size check.
    map.packPathsByHash.assign(directories.size(), {});
    map.packHashVersions.assign(directories.size(), 0);
    map.packStreamRequests.assign(directories.size(), {});
    map.packStreamWaiters.assign(directories.size(), {});
    map.editableDatabase = editable;
    return true;
}

// Each pack's "prismo.json", resolved against its files (a pack without a readable database replaces nothing),
// and its low-mip cache. Packs are read from the last, so a later pack's low-mip entry of a path wins.
uint64_t TextureCache::readPackDatabases(std::vector<std::unique_ptr<RenderBuffer>>& lowMipUploads) {
    ReplacementMap& map = textureMap.replacementMap;
    std::set<uint32_t> versions;
    uint64_t lowMipBytes = 0;
    // Counts down without wrapping the unsigned index: two packs give 1 and then 0, and an empty
    // list ends at once.
    for (size_t i = map.packFileSystems.size(); i-- > 0;) {
        const FileSystem& fileSystem = *map.packFileSystems[i];
        // Read before the database checks, so a pack whose database is skipped still supplies its
        // low-mip textures.
        readLowMipCache(static_cast<uint32_t>(i), lowMipUploads, lowMipBytes);
        const uint64_t size = fileSystem.getSize(ReplacementDatabaseFilename);
        if (size == 0 || size > kMaxPackEntryBytes) continue;
        std::string text(size, '\0');
        if (!fileSystem.load(ReplacementDatabaseFilename, reinterpret_cast<uint8_t*>(text.data()), size)) continue;
        std::optional<ReplacementDatabase> database = parseReplacementDatabase(text);
        // A database keyed by a newer hash version than this code can compute is skipped. The pack
        // stays mounted with an empty path map.
        if (!database || database->configuration.hashVersion > kCurrentTmemHashVersion) continue;
        std::unordered_set<std::string> preloads;
        database->resolvePaths(fileSystem, static_cast<uint32_t>(i), map.packPathsByHash[i], false, nullptr, &preloads,
                               map.packs[i].dirOrZipPath.string());
        map.packStreamRequests[i].insert(preloads.begin(), preloads.end());
        map.packHashVersions[i] = database->configuration.hashVersion;
        versions.insert(database->configuration.hashVersion);
        // Moved last because the configuration is still read above. An editable database implies a
        // single pack, so no other pack can overwrite it.
        if (map.editableDatabase) map.database = std::move(*database);
    }
    // The set makes the list sorted and free of duplicates, so each version is hashed once per
    // texture however many packs share it.
    map.hashVersionsInUse.assign(versions.begin(), versions.end());
    return lowMipBytes;
}

void TextureCache::readLowMipCache(uint32_t packIndex, std::vector<std::unique_ptr<RenderBuffer>>& lowMipUploads,
                                   uint64_t& lowMipBytes) {
    ReplacementMap& map = textureMap.replacementMap;
    const FileSystem& fileSystem = *map.packFileSystems[packIndex];
    const uint64_t size = fileSystem.getSize(ReplacementLowMipCacheFilename);
    if (size == 0 || size > kMaxPackEntryBytes) return;
    std::vector<uint8_t> bytes(size);
    if (!fileSystem.load(ReplacementLowMipCacheFilename, bytes.data(), size)) return;
    // The slot is added to the caller's vector first, so the buffer filled here stays alive until
    // the caller has waited for the GPU.
    lowMipUploads.emplace_back();
    if (!setLowMipCache(copyWorker->device, loaderCommandList.get(), bytes, lowMipUploads.back(), map.lowMipTextures,
                        lowMipBytes)) {
        platform::log::print(platform::log::Area::Untagged, "Failed to load low mip cache.");
    }
}

void TextureCache::clearReplacementDirectories() {
    std::lock_guard lock(textureMapMutex);
    clearReplacementDirectoriesLocked();
}

// Holding textureMapMutex keeps the upload thread from queueing stream requests while the stream threads drain.
void TextureCache::clearReplacementDirectoriesLocked() {
    // True discards the requests not yet started; files already being read are finished, and their
    // results are freed below.
    waitForAllStreamThreads(true);
    resetStreamPerformanceCounters();
    {
        std::lock_guard lock(uploadQueueMutex);
        // These textures were never entered into the map, so the queue is the only place that
        // still knows them.
        for (StreamResult& result : streamResultQueue) freeTexture(result.texture);
        streamResultQueue.clear();
        resolvedPathQueue.clear();
        // The upload thread may already have moved paths and results into a batch, out of reach of
        // the clearing above. The raised number makes applyReplacements throw them away.
        packGeneration++;
    }
    textureMap.clearReplacements();
    textureMap.replacementMap.clear(textureMap.evictedTextures);
    // With no frame holding the lock, nothing can still sample the dropped replacements.
    if (lockCounter == 0) {
        for (Texture* texture : textureMap.evictedTextures) freeTexture(texture);
        textureMap.evictedTextures.clear();
    }
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard lock(textureMapMutex);
    // The hash is compared as given with the keys of every pack; no older hash version is computed
    // here.
    for (const ResolvedPathMap& paths : textureMap.replacementMap.packPathsByHash) {
        if (paths.count(hash) != 0) return true;
    }
    return false;
}

void TextureCache::setReplacementPoolMaxSize(uint64_t bytes) {
    std::lock_guard lock(textureMapMutex);
    textureMap.replacementMap.poolLimitBytes = bytes;
}

// The caller must hold textureMapMutex, since the textures and pack maps are read without locking
// it here. A filterHash of zero selects every texture.
void TextureCache::reloadReplacements(bool clearQueue, uint64_t filterHash) {
    {
        std::lock_guard lock(uploadQueueMutex);
        if (clearQueue) resolvedPathQueue.clear();
        for (uint32_t i = 0; i < textureMap.getMaxIndex(); i++) {
            const Texture* texture = textureMap.textures[i];
            // Slots can be empty, so the index runs to the maximum and skips the gaps.
            if (texture == nullptr) continue;
            addResolvedPaths(textureMap.hashes[i], texture->width, texture->height, texture->tlut, texture->loadTile,
                             texture->bytesTMEM, texture->decodeTMEM, resolvedPathQueue, filterHash);
        }
    }
    uploadQueueChanged.notify_all();
}

// Appends at most one path per texture. A pack's keys are hashes in the version its database was
// written for, so the texture's hash has to be translated for each pack.
void TextureCache::addResolvedPaths(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                    const TextureTile& loadTile, const std::vector<uint8_t>& bytes, bool decodeTMEM,
                                    std::vector<ReplacementResolvedPath>& resolvedPaths, uint64_t filterHash) {
    const ReplacementMap& map = textureMap.replacementMap;
    if (map.hashVersionsInUse.empty()) return;
    // Older versions are computed again from the kept TMEM image, which must be whole.
    const bool canRehash = decodeTMEM && bytes.size() == kTmemBytes;
    std::vector<std::pair<uint32_t, uint64_t>> versionHashes;
    for (uint32_t version : map.hashVersionsInUse) {
        // Without a complete TMEM image no older hash can be computed, and the current hash is
        // used for every version.
        const uint64_t versionHash = (!canRehash || version == kCurrentTmemHashVersion)
                                         ? hash
                                         : TMEMHasher::hash(bytes.data(), loadTile, static_cast<uint16_t>(width),
                                                            static_cast<uint16_t>(height), tlut, version);
        versionHashes.emplace_back(version, versionHash);
    }
    // Suppose pack 0 uses version 1, pack 1 uses version 2, and version 2 is current. A texture
    // with hash H gives the pairs (1, A) and (2, H). Pack 1 is searched for H first, and only if
    // that fails is pack 0 searched for A.
    for (size_t pack = map.packPathsByHash.size(); pack-- > 0;) {
        uint64_t packHash = hash;
        for (const auto& [version, versionHash] : versionHashes) {
            if (version == map.packHashVersions[pack]) packHash = versionHash;
        }
        // The filter is compared with the hash in the pack's version, because the editing calls
        // pass the key used in the database.
        if (filterHash != 0 && filterHash != packHash) continue;
        const auto found = map.packPathsByHash[pack].find(packHash);
        if (found == map.packPathsByHash[pack].end()) continue;
        ReplacementResolvedPath resolved = found->second;
        resolved.hash = hash;  // applied to the texture as the cache knows it
        resolvedPaths.push_back(std::move(resolved));
        return;
    }
}

// Runs on the upload thread with the copy list open, holding textureMapMutex throughout so that no pack change
// meets the batch: enters streamed results, finds the replacements of the new textures and applies every resolved
// path, loading files that are not loaded yet.
void TextureCache::applyReplacements(Batch& batch) {
    std::lock_guard lock(textureMapMutex);
    // The batch holds the lock count until it publishes: textures it records GPU work for stay alive even when
    // a pack change evicts them meanwhile.
    lockCounter++;
    // Only paths and results are dropped. The uploads stay in the batch, as they are plain
    // textures that can be looked up in the new packs.
    if (batch.packGeneration != packGeneration.load()) {
        // Taken before the packs were dropped: the paths and results name packs that are gone.
        for (StreamResult& result : batch.streamResults) freeTexture(result.texture);
        batch.streamResults.clear();
        batch.resolvedPaths.clear();
        batch.packGeneration = packGeneration.load();
    }
    // Must run before the paths are applied: it makes streamed textures findable and adds their
    // waiting paths to this same batch.
    enterStreamResults(batch);
    for (const TextureUpload& upload : batch.uploads) {
        // A negative size is clamped before the cast, or -1 would turn into 4294967295.
        addResolvedPaths(upload.hash, static_cast<uint32_t>(std::max(upload.width, 0)),
                         static_cast<uint32_t>(std::max(upload.height, 0)), upload.tlut, upload.loadTile, upload.bytes,
                         upload.decodeTMEM, batch.resolvedPaths, 0);
    }
    // Applying a path may queue more (none here: waiters only move in enterStreamResults), so index, not iterate.
    for (size_t i = 0; i < batch.resolvedPaths.size(); i++) applyResolvedPath(batch, batch.resolvedPaths[i]);
}

void TextureCache::enterStreamResults(Batch& batch) {
    ReplacementMap& map = textureMap.replacementMap;
    for (StreamResult& result : batch.streamResults) {
        // A result is freed if its pack index is out of range or if the path already has a
        // texture; the first texture entered for a path stays.
        if (result.packIndex >= map.packFileSystems.size() ||
            map.getFromRelativePath(result.packIndex, result.relativePath) != nullptr) {
            freeTexture(result.texture);
            continue;
        }
        map.addLoadedTexture(result.texture, result.packIndex, result.relativePath, !result.fromPreload);
        if (result.fromPreload) {
            // Preloads are added to both pool counters here, as the low-mip textures are when
            // packs are loaded.
            map.referencedBytes += result.texture->memorySize;
            map.loadedBytes += result.texture->memorySize;
        }
        batch.finalBarriers.push_back({result.texture->texture.get(), RenderTextureLayout::SHADER_READ});
        auto& waiters = map.packStreamWaiters[result.packIndex];
        // Several textures can wait for one file, so the search is repeated after each erase. With
        // two hashes waiting for "a.dds", both paths move into the batch and the third search ends
        // the loop.
        for (auto found = waiters.find(result.relativePath); found != waiters.end();
             found = waiters.find(result.relativePath)) {
            batch.resolvedPaths.push_back(std::move(found->second));
            waiters.erase(found);
        }
    }
    batch.streamResults.clear();
}

void TextureCache::applyResolvedPath(Batch& batch, const ReplacementResolvedPath& path) {
    ReplacementMap& map = textureMap.replacementMap;
    if (path.packIndex >= map.packFileSystems.size()) return;
    const bool half = path.shift == ReplacementShift::Half;
    // This check also serves later paths of the same batch: once the first has loaded a file, the
    // next one with that path reuses it.
    if (Texture* loaded = map.getFromRelativePath(path.packIndex, path.relativePath)) {
        batch.replacements.push_back({path.hash, loaded, half, map.keyByTexture.count(loaded) != 0});
        return;
    }
    if (path.operation == ReplacementOperation::Stream) {
        requestStream(batch, path);
        return;
    }
    // Any operation other than Stream reads the file right here on the upload thread, so the batch
    // waits for the disk.
    const FileSystem& fileSystem = *map.packFileSystems[path.packIndex];
    const uint64_t size = fileSystem.getSize(path.relativePath);
    if (size == 0 || size > kMaxPackEntryBytes) return;
    std::vector<uint8_t> bytes(size);
    if (!fileSystem.load(path.relativePath, bytes.data(), size)) return;
    // The copy is only recorded now and runs after this method returns, so the upload buffer is
    // kept in a member instead of a local variable.
    replacementUploadBuffers.emplace_back();
    Texture* texture =
        loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(), bytes, replacementUploadBuffers.back());
    if (texture == nullptr) return;
    map.addLoadedTexture(texture, path.packIndex, path.relativePath, true);
    batch.finalBarriers.push_back({texture->texture.get(), RenderTextureLayout::SHADER_READ});
    batch.replacements.push_back({path.hash, texture, half, true});
}

// The pack's low-mip texture stands in until the file arrives; the path waits to be applied in a later batch.
void TextureCache::requestStream(Batch& batch, const ReplacementResolvedPath& path) {
    ReplacementMap& map = textureMap.replacementMap;
    const auto lowMip = map.lowMipTextures.find(path.relativePath);
    if (lowMip != map.lowMipTextures.end()) {
        // The low-mip texture needs its barrier just once, however many textures use it or batches
        // follow.
        if (!lowMip->second.transitioned) {
            batch.finalBarriers.push_back({lowMip->second.texture->texture.get(), RenderTextureLayout::SHADER_READ});
            lowMip->second.transitioned = true;
        }
        batch.replacements.push_back({path.hash, lowMip->second.texture, path.shift == ReplacementShift::Half, false});
    }
    // insert reports true only for the first request of a path. Three textures that share a file
    // cause one read but add three waiters.
    if (map.packStreamRequests[path.packIndex].insert(path.relativePath).second) {
        {
            std::lock_guard lock(streamDescQueueMutex);
            streamDescQueue.push_back({path.packIndex, path.relativePath, false});
        }
        streamDescQueueChanged.notify_all();
    }
    // Adding the waiter after the request is in order: the result can only be entered under
    // textureMapMutex, which this thread still holds.
    map.packStreamWaiters[path.packIndex].emplace(path.relativePath, path);
}

}  // namespace PRISMO
