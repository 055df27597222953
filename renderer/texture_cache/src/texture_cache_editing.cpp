// Editing the database of the one loaded pack folder: manual replacements, operations and shifts, and writing
// "prismo.json" back so that a failure at any step leaves the previous file whole.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/platform/file_sync.h"
#include "base/platform/log.h"
#include "renderer/pack_files/pack_names.h"
#include "renderer/texture_cache/image_data.h"
#include "renderer/texture_cache/texture_cache.h"

namespace PRISMO {

namespace fs = std::filesystem;

// Every edit here needs an editable database and works on pack 0, the sole pack in that case. An
// edit first changes the database in memory, then the matching resolved path in
// packPathsByHash[0], and last queues paths for the upload thread, which swaps the textures.
// Nothing reaches the disk until saveReplacementDatabase is called. textureMapMutex guards all of
// this state, and uploadQueueMutex is taken inside it, in that order.
void TextureCache::getReplacementPoolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) {
    std::lock_guard lock(textureMapMutex);
    used = textureMap.replacementMap.referencedBytes;
    cached = textureMap.replacementMap.loadedBytes;
    limit = textureMap.replacementMap.poolLimitBytes;
}

bool TextureCache::addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift) {
    // Both waits come before the lock because the upload thread needs textureMapMutex to apply a
    // batch; waiting for its work while holding that mutex could block forever.
    waitForAllStreamThreads(false);
    waitForGPUUploads();
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.editableDatabase || map.packFileSystems.empty()) return false;
    std::string path = relativePath;
    for (char& c : path) {
        // Database paths and the lookups by relative path use forward slashes, so "wood\oak.dds"
        // becomes "wood/oak.dds" before it is checked, read or stored.
        if (c == '\\') c = '/';
    }
    if (!isSafePackName(path)) {
        reportUnsafePackName(map.packs[0].dirOrZipPath.string(), path);
        return false;
    }
    const FileSystem& fileSystem = *map.packFileSystems[0];
    const uint64_t size = fileSystem.getSize(path);
    // A size of zero counts as a failure, and the upper limit is checked before the buffer is
    // allocated. Every failure up to the upload returns before the database is touched.
    if (size == 0 || size > kMaxPackEntryBytes) return false;
    std::vector<uint8_t> bytes(size);
    if (!fileSystem.load(path, bytes.data(), size)) return false;
    // The file may already be loaded for another hash. It has still been read above, so an
    // unreadable file is refused in either case.
    Texture* texture = map.getFromRelativePath(0, path);
    const bool reused = texture != nullptr;
    if (!reused) {
        std::unique_ptr<RenderBuffer> uploadBuffer;
        loaderCommandList->begin();
        texture = loadTextureFromBytes(copyWorker->device, loaderCommandList.get(), bytes, uploadBuffer);
        // The list is closed before the null check, so a failed decode does not leave it open for
        // its next user.
        loaderCommandList->end();
        if (texture == nullptr) return false;
        const RenderCommandList* lists[] = {loaderCommandList.get()};
        copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, loaderCommandFence.get());
        // uploadBuffer is destroyed at the end of this block, so the GPU must have finished
        // copying from it by then.
        copyWorker->commandQueue->waitForCommandFence(loaderCommandFence.get());
    }
    ReplacementTexture entry;
    // The database keeps the path without its known extension, while the resolved path below keeps
    // the full file name that is needed to open the file.
    entry.path = ReplacementDatabase::removeKnownExtension(path);
    entry.hashes.prismo = ReplacementDatabase::hashToString(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    map.database.addReplacement(entry);
    ReplacementResolvedPath resolved;
    resolved.packIndex = 0;
    resolved.hash = hash;
    resolved.relativePath = path;
    // operation is the value that gets applied, and entryOperation remembers what the entry itself
    // asked for; shift and entryShift are split in the same way.
    resolved.operation = map.database.resolveOperation(entry.path, ReplacementOperation::Auto);
    resolved.entryOperation = ReplacementOperation::Auto;
    resolved.shift = map.database.resolveShift(entry.path, shift);
    resolved.entryShift = shift;
    // Assignment rather than insertion, so a hash that already had a replacement now points to the
    // new file.
    map.packPathsByHash[0][hash] = resolved;
    {
        std::lock_guard queueLock(uploadQueueMutex);
        if (reused) {
            // A reused texture is already in the map and no stream result will arrive for it, so
            // its path is queued directly.
            resolvedPathQueue.push_back(resolved);
        } else {
            // A new texture takes the route of a streamed file: enterStreamResults adds it to the
            // map and then applies the waiter stored under the same path. The waiter may be added
            // after the result because the upload thread cannot enter results while
            // textureMapMutex is held here.
            streamResultQueue.push_back({texture, 0, path, false});
            map.packStreamWaiters[0].emplace(path, resolved);
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

namespace {

// Returns false so that a caller can log and fail in one statement.
bool reportFileError(const std::error_code& error) {
    platform::log::print(platform::log::Area::Untagged, "%s", error.message().c_str());
    return false;
}

// Must directly follow the failed call, since any library call in between may overwrite errno.
bool reportErrno() {
    platform::log::print(platform::log::Area::Untagged, "%s", std::strerror(errno));
    return false;
}

}  // namespace

// The new text is written, flushed, closed and synced under the ".new" name before anything is renamed; the
// previous file is copied to ".old" and then replaced in one rename, so "prismo.json" is never missing or partial.
bool TextureCache::saveReplacementDatabase() {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap& map = textureMap.replacementMap;
    if (!map.editableDatabase || map.packs.empty()) return false;
    const fs::path folder = map.packs[0].dirOrZipPath;
    const fs::path target = folder / ReplacementDatabaseFilename;
    // The suffix is added to the whole name, giving "prismo.json.new" in the same folder, so the
    // later rename stays within one file system.
    const fs::path newFile = fs::path(target.string() + ".new");
    const fs::path oldFile = fs::path(target.string() + ".old");
    {
        std::ofstream stream(newFile, std::ios::binary | std::ios::trunc);
        if (!stream.is_open()) return reportErrno();
        if (!map.saveDatabase(stream)) return false;
        // Closed by hand because buffered data may only be written now; the destructor would hide
        // such an error, whereas fail() still shows it.
        stream.close();
        if (stream.fail()) return reportErrno();
    }
    // Synced before the rename, or a power loss could leave the final name pointing to data that
    // never reached the disk.
    if (!platform::sync_file(newFile)) return reportErrno();
    std::error_code error;
    // On the first save there is no previous file, and so no backup to make.
    if (fs::exists(target, error)) {
        fs::copy_file(target, oldFile, fs::copy_options::overwrite_existing, error);
        if (error) return reportFileError(error);
        platform::sync_file(oldFile);
    }
    fs::rename(newFile, target, error);
    if (error) return reportFileError(error);
    // Syncing the folder makes the rename itself durable. Its result does not change the return
    // value, as the new file is already in place.
    platform::sync_folder(folder);
    return true;
}

ReplacementPacksView TextureCache::getReplacementPacksView() {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap& map = textureMap.replacementMap;
    return {map.packs, map.editableDatabase, map.database.configuration};
}

void TextureCache::setReplacementDefaultShift(ReplacementShift shift) {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.editableDatabase || map.packPathsByHash.empty()) return;
    map.database.configuration.defaultShift = shift;
    // The resolved paths hold finished values, so they are worked out again under the new default
    // before the reload copies them into the queue.
    map.database.resolveShifts(map.packPathsByHash[0]);
    reloadReplacements(false, 0);
}

void TextureCache::setReplacementDefaultOperation(ReplacementOperation operation) {
    std::lock_guard lock(textureMapMutex);
    ReplacementMap& map = textureMap.replacementMap;
    if (!map.editableDatabase || map.packPathsByHash.empty()) return;
    map.database.configuration.defaultOperation = operation;
    map.database.resolveOperations(map.packPathsByHash[0]);
    reloadReplacements(false, 0);
}

void TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    ReplacementTexture entry;
    {
        std::lock_guard lock(textureMapMutex);
        if (!textureMap.replacementMap.editableDatabase) return;
        entry = textureMap.replacementMap.database.getReplacement(hash);
    }
    // An empty hash string means the database has no entry for this hash. The lock is released by
    // now because the helper below takes the same mutex itself.
    if (entry.hashes.prismo.empty()) return;
    entry.shift = shift;
    setReplacementTextureOperationOrShift(*this, hash, entry);
}

void TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    ReplacementTexture entry;
    {
        std::lock_guard lock(textureMapMutex);
        if (!textureMap.replacementMap.editableDatabase) return;
        entry = textureMap.replacementMap.database.getReplacement(hash);
    }
    if (entry.hashes.prismo.empty()) return;
    entry.operation = operation;
    // The whole entry is written back, so its shift and path survive a change of operation.
    setReplacementTextureOperationOrShift(*this, hash, entry);
}

void TextureCache::removeUnusedEntriesFromDatabase() {
    std::lock_guard lock(textureMapMutex);
    textureMap.replacementMap.removeUnusedEntriesFromDatabase();
}

void setReplacementTextureOperationOrShift(TextureCache& textureCache, uint64_t hash, const ReplacementTexture& entry) {
    std::lock_guard lock(textureCache.textureMapMutex);
    ReplacementMap& map = textureCache.textureMap.replacementMap;
    if (!map.editableDatabase || map.packPathsByHash.empty()) return;
    map.database.addReplacement(entry);
    const auto found = map.packPathsByHash[0].find(hash);
    // An entry can exist without a resolved path. The edit then stays in the database, but there
    // is no texture to reload.
    if (found == map.packPathsByHash[0].end()) return;
    ReplacementResolvedPath& resolved = found->second;
    resolved.entryOperation = entry.operation;
    resolved.entryShift = entry.shift;
    resolved.operation = map.database.resolveOperation(resolved.relativePath, entry.operation);
    resolved.shift = map.database.resolveShift(resolved.relativePath, entry.shift);
    // The hash acts as a filter, so only textures whose hash in the pack's own version equals it
    // are queued again.
    textureCache.reloadReplacements(false, hash);
}

}  // namespace PRISMO
