#pragma once
// What the interpreter asks of framebuffer emulation: the emulated framebuffers' CPU bookkeeping (find, change
// flags, written bytes, overlaps, tiles of a framebuffer that a texture load reads, TMEM regions filled from a
// framebuffer, tile-copy ids) and the RDRAM check at the start of each list. The frame pipeline implements it with
// GPU copies behind it; tests use a recording stand-in.
#include <array>
#include <cstdint>
#include <vector>

#include "renderer/display_lists/rdp_rect.h"
#include "renderer/display_lists/rdram.h"

namespace PRISMO {

struct Framebuffer {
    enum class Type : uint8_t { None = 0, Color = 1, Depth = 2 };
    // The last write format of a depth image.
    static constexpr uint8_t kDepthFormat = 5;

    uint32_t addressStart = 0, addressEnd = 0;
    uint8_t siz = 0;
    uint32_t width = 0, height = 0;
    uint64_t sizeWritten = 0;
    uint64_t RAMBytes = 0;  // bytes still owed by the CPU
    uint8_t lastWriteFmt = 0;
    Type lastWriteType = Type::None;
    uint64_t lastWriteTimestamp = 0;
    uint64_t hash = 0;
    // Changed by the CPU in RDRAM, by another framebuffer drawn over it, by a discard.
    std::array<bool, 3> changed{};
    std::array<uint32_t, 4> ditherPatterns{};

    uint32_t imageRowBytes(uint32_t rowWidth) const { return (rowWidth << siz) >> 1; }
    bool anyChanged() const { return changed[0] || changed[1] || changed[2]; }
    void clearChanged() { changed = {}; }
    void addDitherPatterns(const std::array<uint32_t, 4>& counts) {
        for (size_t i = 0; i < counts.size(); i++) ditherPatterns[i] += counts[i];
    }
};

struct FramebufferTile {
    uint32_t address = 0;
    uint8_t siz = 0, fmt = 0;
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t lineWidth = 0;
    uint32_t ditherPattern = 0;
};

// A tile copy read again in another pixel size and format (or through a palette) into a second tile copy.
struct TileReinterpretation {
    uint64_t srcId = 0, dstId = 0;
    uint8_t srcSiz = 0, srcFmt = 0, dstSiz = 0, dstFmt = 0;
    bool ulScaleS = true, ulScaleT = true;
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {UINT32_MAX, UINT32_MAX};
    // Texture-cache hash of the palette (0: none) and the display processor's palette type.
    uint64_t tlutHash = 0;
    uint32_t tlutFormat = 0;
};

// What a tile sampling TMEM finds there: the tile copy filled from a framebuffer (id 0: none), its size in console
// pixels, the framebuffer's pixel size and format, and whether the tile reads it as other texels.
struct TileCopyMatch {
    uint64_t id = 0;
    uint32_t width = 0, height = 0, lineWidth = 0;
    uint8_t siz = 0, fmt = 0;
    bool reinterpret = false;
    bool overlapsTracked = false;
};

struct FramebufferOperation {
    enum class Type : uint32_t { ApplyChange = 1, TileCopy = 2, Reinterpret = 3 };
    Type type = Type::ApplyChange;
    uint32_t address = 0;
    uint64_t id = 0;
    FramebufferTile tile;
    TileReinterpretation reinterpret;
};

class FramebufferManager {
public:
    virtual ~FramebufferManager() = default;
    // Finds or creates the framebuffer at an address with this size.
    virtual Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) = 0;
    // The most recently written framebuffer overlapping [start, end), or null.
    virtual Framebuffer* findMostRecentContaining(uint32_t start, uint32_t end) = 0;
    // The framebuffer starting at an address, or null.
    virtual Framebuffer* framebufferAt(uint32_t address) {
        Framebuffer* fb = findMostRecentContaining(address, address + 1);
        return fb != nullptr && fb->addressStart == address ? fb : nullptr;
    }
    virtual uint64_t nextWriteTimestamp() = 0;
    // Flags every other framebuffer overlapping [start, end) as changed.
    virtual void changeRAM(const Framebuffer& written, uint32_t start, uint32_t end) = 0;
    virtual bool makeFramebufferTile(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t width,
                                     uint32_t height, FramebufferTile& tile, bool split) = 0;
    // Records TMEM words [start & mask, + words) (cut at the wrap; mirrored 256 words up when split) as filled from
    // a framebuffer; positions, when given, receive the new regions.
    virtual void insertRegionsTMEM(uint32_t address, uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask,
                                   bool split, bool overlapsFramebuffer, std::vector<uint32_t>* positions) = 0;
    virtual void setRegionTileCopy(uint32_t position, const FramebufferTile& tile, uint64_t tileCopyId) = 0;
    virtual void discardRegionsTMEM(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask) = 0;
    virtual uint64_t findTileCopyId(uint32_t width, uint32_t height) = 0;
    virtual FramebufferOperation makeTileCopyTMEM(uint64_t tileCopyId, const FramebufferTile& tile) = 0;
    // The tile copy a tile with this line width (texels), pixel size and format finds at a TMEM word address.
    virtual TileCopyMatch checkTileCopyTMEM(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz, uint8_t fmt) {
        (void)tmemAddress, (void)lineWidth, (void)siz, (void)fmt;
        return {};
    }
    // At each full sync: every tile copy may be handed out again.
    virtual void clearUsedTileCopies() {}
    // At each full sync: heights and dither counts are tracked afresh for the next frame.
    virtual void resetTracking() {}
    static FramebufferOperation makeTileReinterpretation(const TileReinterpretation& reinterpret) {
        FramebufferOperation operation;
        operation.type = FramebufferOperation::Type::Reinterpret;
        operation.id = reinterpret.dstId;
        operation.reinterpret = reinterpret;
        return operation;
    }

    // The RDRAM check at the start of a list: keep the bytes, list the framebuffers whose hash changed, turn them
    // into apply-change operations or discards, forget the discarded ones.
    virtual void storeRAM(const RdramView& rdram, uint32_t pairIndex) = 0;
    virtual void checkRAM(const RdramView& rdram, std::vector<Framebuffer*>& changed, bool storeHash) = 0;
    virtual void uploadRAM(const std::vector<Framebuffer*>& changed, const RdramView& rdram, bool allowDiscards,
                           std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& discards) = 0;
    virtual void performDiscards(const std::vector<uint32_t>& discards) = 0;
};

}  // namespace PRISMO
