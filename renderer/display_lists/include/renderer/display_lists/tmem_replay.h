#pragma once
// A frame's TMEM loads, copied only when bytes are needed. During a frame's texture preparation each load only
// extends a fingerprint of TMEM (the bytes it started from, then every load's fields and source bytes); a tile
// sampled under a fingerprint seen before takes the hash it had then, so a frame of known textures copies nothing.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "renderer/display_lists/rdp.h"

namespace PRISMO {

class TMEMReplay {
public:
    // Starts a frame's pass from TMEM as it is now.
    void begin(RDP& rdp);
    // Outside a pass the load is copied at once.
    void load(RDP& rdp, const LoadOperation& operation);
    // TMEM with every load so far copied in.
    const uint8_t* bytes(RDP& rdp);
    // Where a tile's hash is remembered: the fingerprint with everything else the hash reads. Raw hashes (of a
    // TMEM range) and tile hashes never share a key.
    uint64_t tileKey(const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut, bool raw = false,
                     uint32_t rawStart = 0, uint32_t rawSize = 0) const;
    // Both do nothing outside a pass, where nothing vouches for the fingerprint.
    bool recall(uint64_t key, uint64_t& hash) const;
    void remember(uint64_t key, uint64_t hash);
    // Ends the pass with TMEM as the loads leave it, taken whole from a remembered state when one is known.
    void finish(RDP& rdp);

    // Loads copied into TMEM so far.
    uint64_t copiedLoads = 0;

private:
    void copyPending(RDP& rdp);

    bool active = false;
    uint64_t fingerprint = 0;
    std::vector<LoadOperation> pending;
    struct HashSlot {
        uint64_t key = 0, hash = 0;
    };
    std::vector<HashSlot> hashes;
    size_t hashCount = 0;
    std::unordered_map<uint64_t, std::array<uint8_t, kTmemBytes>> states;
};

}  // namespace PRISMO
