#pragma once
// Which TMEM words hold pixels of a framebuffer that a texture load read, so that a later draw sampling them uses
// the GPU's picture of that framebuffer (a tile copy) instead of the RDRAM bytes; and the ids of the tile-copy
// textures, reused across frames and bounded in number.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "renderer/display_lists/framebuffer_manager.h"
#include "renderer/frame_pipeline/target_size.h"

namespace PRISMO {

// A tile that was cut out of (its TMEM words reloaded) covers no pixels.
inline bool tileHasExtent(const FramebufferTile& tile) { return tile.bottom > tile.top && tile.right > tile.left; }

// What a tile needs of the framebuffer it is cut from.
struct FramebufferExtent {
    uint32_t addressStart = 0;
    uint32_t addressEnd = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t siz = 0;
    uint8_t lastWriteFmt = 0;
    uint32_t ditherPattern = 0;

    uint32_t imageRowBytes() const { return (width << siz) >> 1; }
};

// The framebuffer pixels that the RDRAM range [start, end) covers; false when it covers none or does not start on
// a pixel. lineWidth and tileHeight of 0 mean: not given.
bool makeFramebufferTile(const FramebufferExtent& fb, uint32_t start, uint32_t end, uint32_t lineWidth,
                         uint32_t tileHeight, FramebufferTile& tile);

struct RegionTMEM {
    uint32_t tmemStart = 0;
    uint32_t tmemEnd = 0;
    FramebufferTile tile;
    uint64_t tileCopyId = 0;
    bool overlapsTracked = false;
};

class TmemRegions {
public:
    using Iterator = std::list<RegionTMEM>::iterator;

    // Records [tmemStart AND mask, + size) at the front; with duplicateUpper also the same range 256 words up,
    // where 32-bit texels keep their second halves. Iterators to the regions made go into `made` when given.
    void insert(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask, bool duplicateUpper,
                bool overlapsTracked, std::vector<Iterator>* made);
    // Cuts [tmemStart AND mask, + size), wrapping at mask + 1, out of every recorded region.
    void discard(uint32_t tmemStart, uint32_t size, uint32_t mask);
    TileCopyMatch check(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz, uint8_t fmt) const;
    const std::list<RegionTMEM>& regions() const { return list; }
    void clear() { list.clear(); }

private:
    void discardRange(uint32_t s, uint32_t e);
    bool hasUpperTwin(const RegionTMEM& region) const;

    std::list<RegionTMEM> list;
};

// Tile-copy ids handed out at most once per generation. A copy is reused for a request whose scaled size, rounded
// up to 32, fits its texture; a copy without texture yet fits anything. Beyond `capacity` copies no new one is made:
// an unused copy is taken whatever its size (its texture grows), or 0 when all are in use this generation.
class TileCopyIds {
public:
    static constexpr size_t DefaultCapacity = 256;
    explicit TileCopyIds(size_t capacity = DefaultCapacity) : capacity(capacity) {}

    uint64_t find(uint32_t width, uint32_t height, TargetScale scale);
    // Called when the copy's texture was made at this size.
    void setTextureSize(uint64_t id, uint32_t textureWidth, uint32_t textureHeight);
    void clearUsed() { ++generation; }
    void destroyAll() { copies.clear(); }
    size_t size() const { return copies.size(); }

    // The texture side for a copy of this many console pixels at this scale.
    static uint32_t textureSide(uint32_t pixels, float scale);

private:
    struct Copy {
        uint32_t textureWidth = 0, textureHeight = 0;
        uint64_t usedGeneration = 0;
    };
    uint64_t take(std::map<uint64_t, Copy>::iterator it);

    size_t capacity;
    uint64_t generation = 1;
    std::map<uint64_t, Copy> copies;
};

}  // namespace PRISMO
