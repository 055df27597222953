#include "renderer/display_lists/tmem_replay.h"

#include <xxhash.h>

#include "renderer/display_lists/state.h"

namespace PRISMO {
namespace {

// Hashes sit in an open-addressed table kept at most half full; it and the few TMEM states are dropped whole when
// full, as a new scene makes them stale. A single forgotten tile would cost every copy before it.
constexpr size_t kHashSlots = size_t(1) << 15;
constexpr size_t kMaxStates = 8;

}  // namespace

void TMEMReplay::begin(RDP& rdp) {
    copyPending(rdp);
    active = true;
    fingerprint = XXH3_64bits(rdp.tmem.data(), kTmemBytes);
}

void TMEMReplay::load(RDP& rdp, const LoadOperation& operation) {
    rdp.tmemLoadOperations[operation.tile.tmem & 511] = operation;
    if (!active) {
        rdp.copyLoad(operation);
        copiedLoads++;
        return;
    }
    pending.push_back(operation);
    fingerprint = fingerprintLoad(fingerprint, rdp.state->rdram, operation);
}

void TMEMReplay::copyPending(RDP& rdp) {
    for (const LoadOperation& operation : pending) rdp.copyLoad(operation);
    copiedLoads += pending.size();
    pending.clear();
}

const uint8_t* TMEMReplay::bytes(RDP& rdp) {
    copyPending(rdp);
    return rdp.tmem.data();
}

uint64_t TMEMReplay::tileKey(const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut, bool raw,
                             uint32_t rawStart, uint32_t rawSize) const {
    const uint32_t fields[] = {tile.fmt,   tile.siz,   tile.line,   tile.tmem,   tile.palette, tile.cms, tile.cmt,
                               tile.masks, tile.maskt, tile.shifts, tile.shiftt, tile.uls,     tile.ult, tile.lrs,
                               tile.lrt,   width,      height,      tlut,        raw,          rawStart, rawSize};
    return XXH3_64bits_withSeed(fields, sizeof(fields), fingerprint);
}

// Key 0 marks an empty slot, so a tile whose key is 0 is never remembered.
bool TMEMReplay::recall(uint64_t key, uint64_t& hash) const {
    if (!active || hashes.empty() || key == 0) return false;
    for (size_t i = key & (kHashSlots - 1);; i = (i + 1) & (kHashSlots - 1)) {
        const HashSlot& slot = hashes[i];
        if (slot.key == 0) return false;
        if (slot.key == key) {
            hash = slot.hash;
            return true;
        }
    }
}

void TMEMReplay::remember(uint64_t key, uint64_t hash) {
    if (!active || key == 0) return;
    if (hashes.empty() || hashCount >= kHashSlots / 2) {
        hashes.assign(kHashSlots, HashSlot{});
        hashCount = 0;
    }
    size_t i = key & (kHashSlots - 1);
    while (hashes[i].key != 0 && hashes[i].key != key) i = (i + 1) & (kHashSlots - 1);
    if (hashes[i].key == 0) hashCount++;
    hashes[i] = {key, hash};
}

void TMEMReplay::finish(RDP& rdp) {
    if (!active) return;
    active = false;
    const auto known = states.find(fingerprint);
    if (known != states.end()) {
        if (!pending.empty()) rdp.tmem = known->second;
        pending.clear();
        return;
    }
    copyPending(rdp);
    if (states.size() >= kMaxStates) states.clear();
    states.emplace(fingerprint, rdp.tmem);
}

}  // namespace PRISMO
