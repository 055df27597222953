// The cache's side of texture packs: mounting folders and ".pmz" archives, reading their databases, finding the
// replacement of a texture in every hash version in use, and loading it on the upload thread.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "PRISMO/pack_files/pack_names.h"
#include "PRISMO/texture_cache/image_data.h"
#include "PRISMO/texture_cache/texture_cache.h"
#include "PRISMO/texture_cache/tmem_hasher.h"
#include "platform/log.h"

namespace PRISMO {

namespace fs = std::filesystem;

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({directory});
}

bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    clearReplacementDirectories();
    std::lock_guard lock(textureMapMutex);
    if (!mountPacks(directories)) return false;
    readPackDatabases();
    reloadReplacements(true, 0);
    return true;
}

bool TextureCache::mountPacks(const std::vector<ReplacementDirectory>& directories) {
    ReplacementMap& map = textureMap.replacementMap;
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    bool editable = false;
    for (const ReplacementDirectory& directory : directories) {
        std::error_code ec;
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
            editable = directories.size() == 1;
        } else {
            platform::log::print(platform::log::Area::Untagged,
                                 "Failed to identify what type of filesystem the path is.");
            return false;
        }
    }
    map.packs = directories;
    map.packFileSystems = std::move(fileSystems);
    map.packPathsByHash.assign(directories.size(), {});
    map.packHashVersions.assign(directories.size(), 0);
    map.packStreamRequests.assign(directories.size(), {});
    map.packStreamWaiters.assign(directories.size(), {});
    map.editableDatabase = editable;
    return true;
}

// Each pack's "prismo.json": resolved against its files; a pack without a readable database replaces nothing.
void TextureCache::readPackDatabases() {
    ReplacementMap& map = textureMap.replacementMap;
    std::set<uint32_t> versions;
    for (size_t i = map.packFileSystems.size(); i-- > 0;) {
        const FileSystem& fileSystem = *map.packFileSystems[i];
        const uint64_t size = fileSystem.getSize(ReplacementDatabaseFilename);
        if (size == 0 || size > kMaxPackEntryBytes) continue;
        std::string text(size, '\0');
        if (!fileSystem.load(ReplacementDatabaseFilename, reinterpret_cast<uint8_t*>(text.data()), size)) continue;
        std::optional<ReplacementDatabase> database = parseReplacementDatabase(text);
        if (!database || database->configuration.hashVersion > kCurrentTmemHashVersion) continue;
        std::unordered_set<std::string> preloads;
        database->resolvePaths(fileSystem, static_cast<uint32_t>(i), map.packPathsByHash[i], false, nullptr, &preloads,
                               map.packs[i].dirOrZipPath.string());
        map.packHashVersions[i] = database->configuration.hashVersion;
        versions.insert(database->configuration.hashVersion);
        if (map.editableDatabase) map.database = std::move(*database);
    }
    map.hashVersionsInUse.assign(versions.begin(), versions.end());
}

void TextureCache::clearReplacementDirectories() {
    {
        std::lock_guard lock(uploadQueueMutex);
        resolvedPathQueue.clear();
    }
    std::lock_guard lock(textureMapMutex);
    textureMap.clearReplacements();
    textureMap.replacementMap.clear(textureMap.evictedTextures);
    // With no frame holding the lock, nothing can still sample the dropped replacements.
    if (lockCounter == 0) {
        for (Texture* texture : textureMap.evictedTextures) delete texture;
        textureMap.evictedTextures.clear();
    }
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard lock(textureMapMutex);
    for (const ResolvedPathMap& paths : textureMap.replacementMap.packPathsByHash) {
        if (paths.count(hash) != 0) return true;
    }
    return false;
}

void TextureCache::setReplacementPoolMaxSize(uint64_t bytes) {
    std::lock_guard lock(textureMapMutex);
    textureMap.replacementMap.poolLimitBytes = bytes;
}

void TextureCache::reloadReplacements(bool clearQueue, uint64_t filterHash) {
    {
        std::lock_guard lock(uploadQueueMutex);
        if (clearQueue) resolvedPathQueue.clear();
        for (uint32_t i = 0; i < textureMap.getMaxIndex(); i++) {
            const Texture* texture = textureMap.textures[i];
            if (texture == nullptr) continue;
            addResolvedPaths(textureMap.hashes[i], texture->width, texture->height, texture->tlut, texture->loadTile,
                             texture->bytesTMEM, texture->decodeTMEM, resolvedPathQueue, filterHash);
        }
    }
    uploadQueueChanged.notify_all();
}

void TextureCache::addResolvedPaths(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                    const TextureTile& loadTile, const std::vector<uint8_t>& bytes, bool decodeTMEM,
                                    std::vector<ReplacementResolvedPath>& resolvedPaths, uint64_t filterHash) {
    const ReplacementMap& map = textureMap.replacementMap;
    if (map.hashVersionsInUse.empty()) return;
    // Older versions are computed again from the kept TMEM image, which must be whole.
    const bool canRehash = decodeTMEM && bytes.size() == kTmemBytes;
    std::vector<std::pair<uint32_t, uint64_t>> versionHashes;
    for (uint32_t version : map.hashVersionsInUse) {
        const uint64_t versionHash = (!canRehash || version == kCurrentTmemHashVersion)
                                         ? hash
                                         : TMEMHasher::hash(bytes.data(), loadTile, static_cast<uint16_t>(width),
                                                            static_cast<uint16_t>(height), tlut, version);
        versionHashes.emplace_back(version, versionHash);
    }
    for (size_t pack = map.packPathsByHash.size(); pack-- > 0;) {
        uint64_t packHash = hash;
        for (const auto& [version, versionHash] : versionHashes) {
            if (version == map.packHashVersions[pack]) packHash = versionHash;
        }
        if (filterHash != 0 && filterHash != packHash) continue;
        const auto found = map.packPathsByHash[pack].find(packHash);
        if (found == map.packPathsByHash[pack].end()) continue;
        ReplacementResolvedPath resolved = found->second;
        resolved.hash = hash;  // applied to the texture as the cache knows it
        resolvedPaths.push_back(std::move(resolved));
        return;
    }
}

// Runs on the upload thread with the copy list open: finds the replacements of the batch's new textures and loads
// those not loaded yet, recording their copies into the list.
void TextureCache::applyReplacements(Batch& batch) {
    std::lock_guard lock(textureMapMutex);
    for (const TextureUpload& upload : batch.uploads) {
        addResolvedPaths(upload.hash, static_cast<uint32_t>(std::max(upload.width, 0)),
                         static_cast<uint32_t>(std::max(upload.height, 0)), upload.tlut, upload.loadTile, upload.bytes,
                         upload.decodeTMEM, batch.resolvedPaths, 0);
    }
    ReplacementMap& map = textureMap.replacementMap;
    for (const ReplacementResolvedPath& path : batch.resolvedPaths) {
        if (path.packIndex >= map.packFileSystems.size()) continue;
        const bool half = path.shift == ReplacementShift::Half;
        if (Texture* loaded = map.getFromRelativePath(path.packIndex, path.relativePath)) {
            batch.replacements.push_back({path.hash, loaded, half, map.keyByTexture.count(loaded) != 0});
            continue;
        }
        // Without stream threads every operation loads here, on the upload thread.
        const FileSystem& fileSystem = *map.packFileSystems[path.packIndex];
        const uint64_t size = fileSystem.getSize(path.relativePath);
        if (size == 0 || size > kMaxPackEntryBytes) continue;
        std::vector<uint8_t> bytes(size);
        if (!fileSystem.load(path.relativePath, bytes.data(), size)) continue;
        replacementUploadBuffers.emplace_back();
        Texture* texture = loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(), bytes,
                                                replacementUploadBuffers.back());
        if (texture == nullptr) continue;
        map.addLoadedTexture(texture, path.packIndex, path.relativePath, true);
        batch.finalBarriers.push_back({texture->texture.get(), RenderTextureLayout::SHADER_READ});
        batch.replacements.push_back({path.hash, texture, half, true});
    }
}

}  // namespace PRISMO
