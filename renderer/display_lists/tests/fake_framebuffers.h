/*
 * Keeps framebuffers in a map by start address and TMEM regions in a list, and answers the
 * manager's queries from these two. Framebuffers made by get are searched for overlaps, hashed
 * against RAM and cut into tiles, while tiles and copy ids are attached to regions by position.
 * Uploads and tile copies yield operation records without touching pixels. Counters and the
 * request log let a test see which calls were made.
 */
#pragma once
// A framebuffer manager doing the CPU bookkeeping only (find/get, XXH3 change check, overlaps, framebuffer tiles,
// TMEM regions, tile-copy ids); GPU work is recorded, not done.
#include <xxhash.h>

#include <algorithm>
#include <map>
#include <vector>

#include "renderer/display_lists/framebuffer_manager.h"

namespace PRISMO::test {

class FakeFramebufferManager : public FramebufferManager {
public:
    // A run of 64-bit TMEM words; start and words count in those units, not in bytes.
    struct Region {
        uint32_t address, start, words;
        bool overlaps;
        FramebufferTile tile;
        uint64_t tileCopyId = 0;
        bool hasTileCopy = false;
    };
    struct TileRequest {
        uint32_t start, end, width, height;
        bool split;
    };

    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override {
        Framebuffer& fb = framebuffers[address];
        fb.addressStart = address;
        fb.siz = siz;
        fb.width = width;
        // The height only grows, whereas width and size follow the latest call: asking for 240
        // rows and then 100 keeps 240. The end address is derived afterwards so that it covers the
        // kept height.
        fb.height = std::max(fb.height, height);
        fb.addressEnd = address + fb.imageRowBytes(width) * fb.height;
        return fb;
    }
    Framebuffer* findMostRecentContaining(uint32_t start, uint32_t end) override {
        Framebuffer* best = nullptr;
        // Any overlap of the half-open ranges is enough; the framebuffer need not hold the whole
        // range. With equal timestamps the lower address wins, since the comparison is strict and
        // the map is ordered.
        for (auto& [address, fb] : framebuffers)
            if (start < fb.addressEnd && fb.addressStart < end &&
                (best == nullptr || fb.lastWriteTimestamp > best->lastWriteTimestamp))
                best = &fb;
        return best;
    }
    uint64_t nextWriteTimestamp() override { return ++timestamp; }
    void changeRAM(const Framebuffer& written, uint32_t start, uint32_t end) override {
        for (auto& [address, fb] : framebuffers)
            if (&fb != &written && start < fb.addressEnd && fb.addressStart < end) fb.changed[1] = true;
    }
    bool makeFramebufferTile(const Framebuffer& fb, uint32_t start, uint32_t end, uint32_t width, uint32_t height,
                             FramebufferTile& tile, bool split) override {
        // Logged before any check and before start is moved, so refused requests appear too, with
        // their original range.
        tileRequests.push_back({start, end, width, height, split});
        const uint32_t rowBytes = fb.imageRowBytes(fb.width);
        if (rowBytes == 0) return false;
        // A range that begins before the framebuffer moves forward by whole rows, which keeps its
        // column. With 640-byte rows and a start 100 bytes early, it moves 640 bytes and lands at
        // offset 540.
        if (start < fb.addressStart) start += (fb.addressStart - start + rowBytes - 1) / rowBytes * rowBytes;
        if (start >= fb.addressEnd || start >= end) return false;
        const uint32_t offset = start - fb.addressStart;
        // Works in half bytes so that 4-bit pixels fit too; a pixel takes 1 << siz of them. At siz
        // 2, byte 6 of a row is 12 half bytes, hence column 3, while byte 3 falls inside a pixel
        // and is refused.
        if (((offset % rowBytes) * 2) % (1u << fb.siz) != 0) return false;
        tile.address = fb.addressStart;
        tile.siz = fb.siz;
        tile.fmt = fb.lastWriteFmt;
        tile.left = ((offset % rowBytes) * 2) >> fb.siz;
        tile.top = offset / rowBytes;
        const uint32_t pixels = ((end - start) * 2) >> fb.siz;
        // A zero width takes the pixel count of the byte range, and a zero height means one row.
        // Both edges are clipped to the framebuffer.
        tile.right = std::min(fb.width, tile.left + (width != 0 ? width : pixels));
        tile.bottom = std::min(fb.height, tile.top + (height != 0 ? height : 1));
        // A given width is kept unclipped: at column 300 of a 320-wide image, a width of 64 ends
        // at 320 but leaves lineWidth at 64.
        tile.lineWidth = width != 0 ? width : tile.right - tile.left;
        return tile.right > tile.left && tile.bottom > tile.top;
    }
    void insertRegionsTMEM(uint32_t address, uint32_t start, uint32_t words, uint32_t mask, bool split,
                           bool overlapsFramebuffer, std::vector<uint32_t>* positions) override {
        if (positions != nullptr) positions->clear();
        if (words == 0) return;
        auto add = [&](uint32_t s, uint32_t n) {
            // Taken before the push, so the size is the index the new region will get. Such
            // positions hold only until a discard erases regions, which shifts the later ones
            // down.
            if (positions != nullptr) positions->push_back(uint32_t(regions.size()));
            regions.push_back({address, s, n, overlapsFramebuffer, {}, 0, false});
        };
        const uint32_t first = start & mask;
        // A load that passes the end of the masked range wraps to its start: start 250, 10 words
        // and mask 255 give 6 words at 250 and 4 at 0.
        const uint32_t head = std::min(words, mask + 1 - first);
        // A split load repeats the same runs in the upper half of TMEM, 256 words higher.
        for (uint32_t half = 0; half < (split ? 2u : 1u); half++) {
            add(first + half * 256, head);
            if (words > head) add(half * 256, words - head);
        }
    }
    void setRegionTileCopy(uint32_t position, const FramebufferTile& tile, uint64_t id) override {
        regions[position].tile = tile;
        regions[position].tileCopyId = id;
        regions[position].hasTileCopy = true;
    }
    void discardRegionsTMEM(uint32_t start, uint32_t words, uint32_t mask) override {
        discards++;
        const uint32_t first = start & mask, last = first + words;
        // A region that overlaps the range at all is removed whole; it is not trimmed.
        std::erase_if(regions, [&](const Region& r) { return r.start < last && first < r.start + r.words; });
    }
    uint64_t findTileCopyId(uint32_t width, uint32_t height) override {
        // Sizes are rounded up to blocks of 32, so 40x20 and 64x32 share one id. New ids continue
        // from the highest, starting at 0.
        const auto key = std::make_pair((width + 31) / 32, (height + 31) / 32);
        for (auto& [id, size] : tileCopies)
            if (size == key) return id;
        const uint64_t id = tileCopies.empty() ? 0 : tileCopies.rbegin()->first + 1;
        tileCopies[id] = key;
        return id;
    }
    FramebufferOperation makeTileCopyTMEM(uint64_t id, const FramebufferTile& tile) override {
        FramebufferOperation op;
        op.type = FramebufferOperation::Type::TileCopy;
        op.id = id;
        op.tile = tile;
        op.address = tile.address;
        return op;
    }
    void storeRAM(const RdramView&, uint32_t) override { stores++; }
    void checkRAM(const RdramView& rdram, std::vector<Framebuffer*>& changed, bool storeHash) override {
        for (auto& [address, fb] : framebuffers) {
            const uint64_t length = uint64_t(fb.addressEnd) - fb.addressStart;
            const uint8_t* bytes = rdram.bytes(fb.addressStart, length);
            // A range the view cannot supply is skipped and neither counted as hashed nor reported
            // as changed.
            if (bytes == nullptr) continue;
            hashes++;
            const uint64_t hash = XXH3_64bits(bytes, length);
            if (hash == fb.hash) continue;
            // Without storeHash the old hash stays, so the same change is reported again at the
            // next check.
            if (storeHash) fb.hash = hash;
            changed.push_back(&fb);
        }
    }
    void uploadRAM(const std::vector<Framebuffer*>& changed, const RdramView&, bool,
                   std::vector<FramebufferOperation>& operations, std::vector<uint32_t>&) override {
        for (Framebuffer* fb : changed) {
            FramebufferOperation op;
            op.address = fb->addressStart;
            operations.push_back(op);
        }
    }
    void performDiscards(const std::vector<uint32_t>& addresses) override {
        // Erasing destroys the entry, so pointers and references to that framebuffer must not be
        // used afterwards; those to other entries stay valid.
        for (uint32_t address : addresses) framebuffers.erase(address);
    }
    // Every tile finds `match` in TMEM.
    TileCopyMatch checkTileCopyTMEM(uint32_t, uint32_t, uint8_t, uint8_t) override { return match; }
    void resetTracking() override { trackingResets++; }

    std::map<uint32_t, Framebuffer> framebuffers;
    std::vector<Region> regions;
    std::vector<TileRequest> tileRequests;
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> tileCopies;
    uint64_t timestamp = 0;
    int stores = 0, hashes = 0, discards = 0, trackingResets = 0;
    TileCopyMatch match;
};

}  // namespace PRISMO::test
