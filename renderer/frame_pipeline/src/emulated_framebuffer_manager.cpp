/*
 * Keeps one framebuffer for each RDRAM start address and tracks its layout, writes to its memory,
 * and the TMEM regions and tile copies made from it. CPU writes are found by comparing hashes and
 * become operations, or discards when too much was overwritten. Operations name framebuffers by
 * address and changes by id, so they can be carried out later: all textures are set up first, then
 * the work is recorded. Record pointers handed out point into the map and are dead once
 * performDiscards erases their entry.
 */
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"

#include <algorithm>

#include "renderer/frame_pipeline/framebuffer_ram.h"

namespace PRISMO {
namespace {

FramebufferExtent extentOf(const Framebuffer& fb) {
    return {fb.addressStart, fb.addressEnd, fb.width, fb.height, fb.siz, fb.lastWriteFmt, bestDitherPattern(fb)};
}

// Adds in 64 bits and stops at the top of the address range: 0xFFFFFF00 plus 0x200 gives
// 0xFFFFFFFF, where a 32-bit sum would wrap to 0x100 and end before the start.
uint32_t clippedEnd(uint32_t address, uint64_t bytes) {
    return uint32_t(std::min<uint64_t>(uint64_t(address) + bytes, UINT32_MAX));
}

}  // namespace

// Finds or creates the framebuffer at the address and brings its record up to date. With an
// unchanged width and pixel size the height only grows, so 240 followed by 200 stays 240; a new
// layout starts again from the given height and forgets the height read so far.
Framebuffer& EmulatedFramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    EmulatedFramebuffer& fb = framebuffers[address];
    Framebuffer& record = fb.record;
    // Both comparisons need the old values, so they come before the record is overwritten below.
    fb.widthChanged = width != record.width;
    fb.sizChanged = siz != record.siz;
    if (!fb.widthChanged && !fb.sizChanged) {
        fb.maxHeight = std::max(fb.maxHeight, height);
    } else {
        fb.maxHeight = height;
        fb.readHeight = 0;
    }
    // The flags in the framebuffer describe this call alone, while those in the record stay set
    // through later calls that change nothing.
    record.changed[WidthChanged] = record.changed[WidthChanged] || fb.widthChanged;
    record.changed[SizChanged] = record.changed[SizChanged] || fb.sizChanged;
    record.height = fb.maxHeight;
    record.siz = siz;
    record.width = width;
    record.addressStart = address;
    record.addressEnd = clippedEnd(address, uint64_t(record.imageRowBytes(width)) * record.height);
    return record;
}

EmulatedFramebuffer* EmulatedFramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return it != framebuffers.end() ? &it->second : nullptr;
}

Framebuffer* EmulatedFramebufferManager::framebufferAt(uint32_t address) {
    EmulatedFramebuffer* fb = find(address);
    return fb != nullptr ? &fb->record : nullptr;
}

// Compares addresses of objects, not contents: a copy of a record gives null even if its start
// address is in the map.
EmulatedFramebuffer* EmulatedFramebufferManager::owner(const Framebuffer& record) {
    EmulatedFramebuffer* fb = find(record.addressStart);
    return fb != nullptr && &fb->record == &record ? fb : nullptr;
}

// The latest write wins among overlapping framebuffers, and of two with equal timestamps the one
// visited later is taken.
Framebuffer* EmulatedFramebufferManager::findMostRecentContaining(uint32_t start, uint32_t end) {
    Framebuffer* best = nullptr;
    for (auto& [address, fb] : framebuffers) {
        if (!framebufferOverlaps(fb.record, start, end)) continue;
        if (best == nullptr || fb.record.lastWriteTimestamp >= best->lastWriteTimestamp) best = &fb.record;
    }
    return best;
}

void EmulatedFramebufferManager::changeRAM(const Framebuffer& written, uint32_t start, uint32_t end) {
    for (auto& [address, fb] : framebuffers) {
        // The framebuffer that did the writing is left out, since its own picture is the new
        // content; only the others lying over these bytes have become outdated.
        if (&fb.record == &written || !framebufferOverlaps(fb.record, start, end)) continue;
        fb.ramChanged = true;
        fb.record.changed[RamChanged] = true;
    }
}

bool EmulatedFramebufferManager::makeFramebufferTile(const Framebuffer& framebuffer, uint32_t start, uint32_t end,
                                                     uint32_t width, uint32_t height, FramebufferTile& tile, bool) {
    // The qualified name selects the free function; unqualified, the name would find this member
    // instead.
    return PRISMO::makeFramebufferTile(extentOf(framebuffer), start, end, width, height, tile);
}

// Callers get indices into `positions` instead of iterators: if it holds 3 entries and two regions
// are inserted, `made` becomes 3 and 4. Without `made` the regions are inserted but cannot be
// given a tile copy through setRegionTileCopy.
void EmulatedFramebufferManager::insertRegionsTMEM(uint32_t address, uint32_t tmemStart, uint32_t tmemWords,
                                                   uint32_t tmemMask, bool split, bool overlapsFramebuffer,
                                                   std::vector<uint32_t>* made) {
    std::vector<TmemRegions::Iterator> inserted;
    regionsTMEM.insert(address, tmemStart, tmemWords, tmemMask, split, overlapsFramebuffer, &inserted);
    if (made == nullptr) return;
    made->clear();
    for (const TmemRegions::Iterator& it : inserted) {
        made->push_back(uint32_t(positions.size()));
        positions.push_back(it);
    }
}

void EmulatedFramebufferManager::setRegionTileCopy(uint32_t position, const FramebufferTile& tile,
                                                   uint64_t tileCopyId) {
    // A discard empties the list, so an index from before it may lie past the end. Tile copies
    // therefore have to be set before the next discard.
    if (position >= positions.size()) return;
    positions[position]->tile = tile;
    positions[position]->tileCopyId = tileCopyId;
}

void EmulatedFramebufferManager::discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask) {
    // A discard may erase regions, so positions handed out before it are no longer valid.
    positions.clear();
    regionsTMEM.discard(tmemStart, tmemWords, tmemMask);
}

uint64_t EmulatedFramebufferManager::findTileCopyId(uint32_t width, uint32_t height) {
    return tileCopyIds.find(width, height, resolutionScale);
}

// Only describes the copy. Its texture is set up in setupOperations and its drawing is gathered in
// recordOperations.
FramebufferOperation EmulatedFramebufferManager::makeTileCopyTMEM(uint64_t tileCopyId, const FramebufferTile& tile) {
    FramebufferOperation operation;
    operation.type = FramebufferOperation::Type::TileCopy;
    operation.address = tile.address;
    operation.id = tileCopyId;
    operation.tile = tile;
    return operation;
}

void EmulatedFramebufferManager::storeRAM(const RdramView& rdram, uint32_t pairIndex) {
    if (gpu.storage == nullptr) return;
    for (auto& [address, fb] : framebuffers) {
        // Only the bytes inside the RDRAM window are kept.
        const uint64_t inside =
            address < rdram.size() ? std::min<uint64_t>(fb.record.sizeWritten, rdram.size() - address) : 0;
        // With an RDRAM of 0x400000 bytes, 0x200 written bytes at 0x3FFF00 are stored as 0x100. An
        // address past the end is stored with 0 bytes, and its pointer is held at the end of the
        // memory.
        gpu.storage->store(pairIndex, address, rdram.base() + std::min<uint64_t>(address, rdram.size()),
                           uint32_t(inside));
    }
}

// Lists the framebuffers whose bytes no longer match their hash. Without storeHash the old hash
// stays, so the next check reports the same difference again. The list is emptied first, and its
// pointers lead into the map.
void EmulatedFramebufferManager::checkRAM(const RdramView& rdram, std::vector<Framebuffer*>& changed, bool storeHash) {
    changed.clear();
    for (auto& [address, fb] : framebuffers) {
        const uint64_t hash = hashRamBytes(rdram, address, fb.record.sizeWritten);
        if (hash == fb.record.hash) continue;
        if (storeHash) fb.record.hash = hash;
        changed.push_back(&fb.record);
    }
}

void EmulatedFramebufferManager::uploadRAM(const std::vector<Framebuffer*>& changed, const RdramView& rdram,
                                           bool allowDiscards, std::vector<FramebufferOperation>& operations,
                                           std::vector<uint32_t>& discards) {
    uploadRAM(gpu, changed, rdram, allowDiscards, operations, discards);
}

// The parameter hides the member of the same name, so the worker, pool and library used here are
// the caller's choice.
void EmulatedFramebufferManager::uploadRAM(const GPU& gpu, const std::vector<Framebuffer*>& changed,
                                           const RdramView& rdram, bool allowDiscards,
                                           std::vector<FramebufferOperation>& operations,
                                           std::vector<uint32_t>& discards) {
    // Only the operations are emptied; addresses are appended to the discards, so the caller has
    // to start with an empty list.
    operations.clear();
    if (gpu.worker == nullptr || gpu.changePool == nullptr || gpu.library == nullptr || changed.empty()) return;
    RenderWorkerExecution execution(gpu.worker);
    for (Framebuffer* record : changed) {
        EmulatedFramebuffer* fb = owner(*record);
        if (fb == nullptr) continue;
        const bool depth = record->lastWriteFmt == Framebuffer::kDepthFormat;
        FramebufferChange* change =
            gpu.changePool->use(gpu.worker, depth ? FramebufferChange::Type::Depth : FramebufferChange::Type::Color,
                                record->width, record->height, gpu.library->usesHDR);
        const uint32_t n = fb->copyRAMToNativeAndChanges(gpu.worker, change, rdram, 0, record->height,
                                                         record->lastWriteFmt, false, gpu.library);
        // Turns a pixel count into bytes by the pixel size code: 100 pixels are 50 bytes at size 0
        // and 200 at size 2. Shifting left before halving keeps the 4-bit case exact. The sum
        // carries over from earlier uploads.
        record->RAMBytes += (uint64_t(n) << record->siz) >> 1;
        // Once a quarter of the written size has been replaced, 38400 of 153600 bytes, the
        // framebuffer is given up instead of patched. Its change goes back to the pool, as no
        // operation will name it. The entry is not erased yet, because the list being walked
        // points into the map.
        if (allowDiscards && record->RAMBytes >= (record->sizeWritten >> 2)) {
            gpu.changePool->release(change->id);
            discards.push_back(record->addressStart);
            continue;
        }
        FramebufferOperation operation;
        operation.type = FramebufferOperation::Type::ApplyChange;
        operation.address = record->addressStart;
        operation.id = change->id;
        operations.push_back(operation);
    }
}

// An address that is no longer in the map is simply passed over, so duplicates do no harm.
void EmulatedFramebufferManager::performDiscards(const std::vector<uint32_t>& discards) {
    for (uint32_t address : discards) framebuffers.erase(address);
}

// Lets the next get start from its own height instead of the largest seen before. The entries,
// their hashes and the record's height stay.
void EmulatedFramebufferManager::resetTracking() {
    for (auto& [address, fb] : framebuffers) {
        fb.maxHeight = 0;
        fb.record.ditherPatterns = {};
    }
}

void EmulatedFramebufferManager::hashTracking(const RdramView& rdram) {
    for (auto& [address, fb] : framebuffers) {
        // A height of 0 marks a framebuffer that get has not given a height since resetTracking.
        // It keeps its old hash, so a CPU write to it still shows up as a difference in checkRAM
        // instead of being taken for the known state.
        if (fb.maxHeight == 0 || fb.record.sizeWritten == 0) continue;
        fb.record.hash = hashRamBytes(rdram, address, fb.record.sizeWritten);
    }
}

// Applies a change to the render target that matches the record as it is now. The target is only
// looked up, not created, and a missing framebuffer, change or target, or an empty target, means
// the operation is skipped.
void EmulatedFramebufferManager::writeChanges(RenderWorker* worker, FramebufferChangePool& pool,
                                              const FramebufferOperation& operation,
                                              const RenderTargetManager& renderTargets, const ShaderLibrary* library) {
    EmulatedFramebuffer* fb = find(operation.address);
    if (fb == nullptr || fb->record.lastWriteType == Framebuffer::Type::None) return;
    FramebufferChange* change = pool.get(operation.id);
    const Framebuffer& r = fb->record;
    const RenderTargetKey key{r.addressStart, r.width, r.siz, FramebufferType(uint32_t(r.lastWriteType))};
    RenderTarget* target = renderTargets.find(key);
    if (change == nullptr || target == nullptr || target->isEmpty()) return;
    target->copyFromChanges(worker, *change, r.width, r.height, 0, library);
}

// Prepares textures for copies and reinterpretations and passes their sizes to tileCopyIds, which
// findTileCopyId searches. Operations that apply changes need no preparation and fall through.
void EmulatedFramebufferManager::setupOperations(RenderWorker* worker,
                                                 const std::vector<FramebufferOperation>& operations, TargetScale scale,
                                                 RenderTargetManager& renderTargets,
                                                 std::vector<RenderTarget*>& createdTargets) {
    for (const FramebufferOperation& operation : operations) {
        if (operation.type == FramebufferOperation::Type::Reinterpret) {
            const TileCopy* copy =
                tileCopies.setupReinterpretation(worker, operation.reinterpret, renderTargets.usesHDR);
            // A reinterpretation may yield no copy, and then there is no size to note.
            if (copy != nullptr) tileCopyIds.setTextureSize(copy->id, copy->textureWidth, copy->textureHeight);
            continue;
        }
        if (operation.type != FramebufferOperation::Type::TileCopy) continue;
        const TileCopy& copy =
            tileCopies.setup(worker, operation, find(operation.address), scale, renderTargets, createdTargets);
        tileCopyIds.setTextureSize(copy.id, copy.textureWidth, copy.textureHeight);
    }
}

void EmulatedFramebufferManager::recordOperations(RenderWorker* worker, FramebufferChangePool& pool,
                                                  const TileCopySources& sources,
                                                  const std::vector<FramebufferOperation>& operations,
                                                  RenderTargetManager& renderTargets, const ShaderLibrary* library) {
    // Kept between calls to reuse its storage, and separate for each thread. It is cleared first
    // because it still holds the previous call's entries.
    thread_local TileCopyBatch batch;
    batch.clear();
    for (const FramebufferOperation& operation : operations) {
        if (operation.type == FramebufferOperation::Type::ApplyChange) {
            writeChanges(worker, pool, operation, renderTargets, library);
        } else if (operation.type == FramebufferOperation::Type::TileCopy) {
            tileCopies.record(worker, operation, find(operation.address), renderTargets, sources, batch, library);
        } else if (operation.type == FramebufferOperation::Type::Reinterpret) {
            tileCopies.recordReinterpretation(worker, operation.reinterpret, sources, uint32_t(writeTimestamp),
                                              renderTargets.usesHDR, batch);
        }
    }
    // Changes were applied inside the loop, while copies and reinterpretations were only gathered.
    // So the copies are recorded after all changes of the list, wherever they stood in it, and the
    // reinterpretations after the copies.
    TileCopies::recordBatch(worker, batch, library);
    TileCopies::recordReinterpretations(worker, batch, library);
}

void EmulatedFramebufferManager::performOperations(RenderWorker* worker, FramebufferChangePool& pool,
                                                   const TileCopySources& sources,
                                                   const std::vector<FramebufferOperation>& operations,
                                                   TargetScale scale, RenderTargetManager& renderTargets,
                                                   std::vector<RenderTarget*>& createdTargets,
                                                   const ShaderLibrary* library) {
    // The reset comes before the setup, so it meets only what earlier calls left, and the setup
    // goes through the whole list before recording starts, so each copy has its texture by the
    // time it is drawn.
    resetOperations();
    setupOperations(worker, operations, scale, renderTargets, createdTargets);
    recordOperations(worker, pool, sources, operations, renderTargets, library);
}

}  // namespace PRISMO
