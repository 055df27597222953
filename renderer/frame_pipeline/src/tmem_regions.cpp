/*
 * Tracks which byte ranges of texture memory hold pixels from a framebuffer and decides whether a
 * texture lookup can use a tile copy instead. makeFramebufferTile turns an address range into a
 * pixel rectangle; discard removes what a new load overwrites, insert adds ranges, and check looks
 * an address up. Ranges are half-open, and newer ones are put at the front of the list, so check
 * meets them first. TileCopyIds separately hands out copy ids, each at most once per generation,
 * preferring ones whose texture is already large enough.
 */
#include "renderer/frame_pipeline/tmem_regions.h"

#include <algorithm>
#include <cmath>

namespace PRISMO {

namespace {

// An empty extent marks a region whose pixels are no longer whole; check then uses it for the
// overlap flag alone.
void clearExtent(FramebufferTile& tile) { tile.left = tile.top = tile.right = tile.bottom = 0; }

// For two siz 2 formats, 0 and 5 count as interchangeable and other differences need a conversion.
// A siz 1 region is converted even when the formats agree.
bool needsReinterpretation(uint8_t siz, uint8_t fmt, const FramebufferTile& region) {
    if (siz == 2 && region.siz == 2) {
        const bool depthAsColor = (fmt == 5 && region.fmt == 0) || (fmt == 0 && region.fmt == 5);
        return !depthAsColor && fmt != region.fmt;
    }
    if (region.siz == 1) return true;
    return fmt != region.fmt;
}

}  // namespace

// Finds the rectangle of framebuffer pixels that an address range covers, and leaves tile
// untouched when it returns false. Zero for lineWidth or tileHeight means the caller does not know
// it, and the value is worked out from the range.
bool makeFramebufferTile(const FramebufferExtent& fb, uint32_t start32, uint32_t end32, uint32_t lineWidth,
                         uint32_t tileHeight, FramebufferTile& tile) {
    const uint64_t R = fb.imageRowBytes();
    const uint64_t P = (1u << fb.siz) >> 1;
    // P is the bytes per pixel: 1, 2 and 4 for siz 1, 2 and 3. It is 0 for siz 0, which is refused
    // here before P is used as a divisor.
    if (R == 0 || P == 0 || fb.siz > 3) return false;
    uint64_t start = start32;
    const uint64_t end = end32;
    // A range starting before the framebuffer moves forward by whole rows, which keeps its column.
    // With 640-byte rows, a start of 900 and a framebuffer at 1000, it moves to 1540, which is
    // byte 540 of the first row.
    if (start < fb.addressStart) start += (fb.addressStart - start + R - 1) / R * R;
    if (start >= fb.addressEnd || start >= end) return false;
    const uint64_t o = start - fb.addressStart;
    if (o % P != 0) return false;
    const uint64_t row = o / R;
    const uint64_t column = (o % R) / P;
    uint64_t right = lineWidth != 0 ? column + lineWidth : (R - o % R) / P + column;
    uint64_t bottom;
    if (tileHeight != 0) {
        bottom = row + tileHeight;
    } else {
        const uint64_t k = std::max<uint64_t>((end - start) / R, 1);
        // Several rows starting in mid-row would wrap around the edge and form no rectangle.
        if (o % R != 0 && k > 1) return false;
        bottom = row + k;
    }
    // Counts a partly covered last row as a row: 1500 bytes of 640-byte rows give 3.
    const uint64_t coveredRows = (std::min<uint64_t>(end, fb.addressEnd) - fb.addressStart + R - 1) / R;
    right = std::min<uint64_t>(right, fb.width);
    bottom = std::min<uint64_t>({bottom, fb.height, coveredRows});
    if (bottom <= row || right <= column) return false;
    tile = {};
    tile.address = fb.addressStart;
    tile.siz = fb.siz;
    tile.fmt = fb.lastWriteFmt;
    tile.left = uint32_t(column);
    tile.top = uint32_t(row);
    tile.right = uint32_t(right);
    tile.bottom = uint32_t(bottom);
    tile.lineWidth = lineWidth != 0 ? lineWidth : uint32_t(right - column);
    tile.ditherPattern = fb.ditherPattern;
    return true;
}

// Adds a region at the front, and with duplicateUpper a second one 256 higher, which hasUpperTwin
// looks for. Older regions are not trimmed, so discard has to be called for the range first. The
// new entries carry just the address and flag; made returns their iterators, lower one first, for
// filling in the rest.
void TmemRegions::insert(uint32_t address, uint32_t tmemStart, uint32_t size, uint32_t mask, bool duplicateUpper,
                         bool overlapsTracked, std::vector<Iterator>* made) {
    if (made != nullptr) made->clear();
    if (size == 0) return;
    const uint32_t s = tmemStart & mask;
    auto put = [&](uint64_t start64) {
        const uint32_t start = uint32_t(std::min<uint64_t>(start64, UINT32_MAX));
        RegionTMEM region;
        region.tmemStart = start;
        region.tmemEnd = uint32_t(std::min<uint64_t>(uint64_t(start) + size, UINT32_MAX));
        region.tile.address = address;
        region.overlapsTracked = overlapsTracked;
        list.push_front(region);
        if (made != nullptr) made->push_back(list.begin());
    };
    put(s);
    if (duplicateUpper) put(uint64_t(s) + 256);
}

void TmemRegions::discard(uint32_t tmemStart, uint32_t size, uint32_t mask) {
    const uint64_t W = uint64_t(mask) + 1;
    const uint64_t s = tmemStart & mask;
    const uint64_t e = s + size;
    // A range past the end wraps to the start: with mask 511, start 500 and size 20, it becomes
    // 500 to 512 and 0 to 8. The second part stops at s so it cannot overlap the first.
    if (e > W) {
        discardRange(uint32_t(s), uint32_t(std::min<uint64_t>(W, UINT32_MAX)));
        discardRange(0, uint32_t(std::min(e - W, s)));
        return;
    }
    discardRange(uint32_t(s), uint32_t(e));
}

void TmemRegions::discardRange(uint32_t s, uint32_t e) {
    if (e <= s) return;
    for (auto it = list.begin(); it != list.end();) {
        RegionTMEM& r = *it;
        if (!(r.tmemStart < e && s < r.tmemEnd)) {
            ++it;
            continue;
        }
        if (r.tmemStart >= s && r.tmemEnd <= e) {
            it = list.erase(it);
            continue;
        }
        // Cleared before the split below, so both remaining pieces lose their extent. Discarding
        // 40 to 60 from 0 to 100 leaves 0 to 40 and 60 to 100.
        clearExtent(r.tile);
        if (r.tmemStart < s && r.tmemEnd > e) {
            RegionTMEM tail = r;
            tail.tmemStart = e;
            // The loop still reaches this piece, but it starts at e and so no longer overlaps.
            list.push_back(tail);
            r.tmemEnd = s;
        } else if (r.tmemStart < s) {
            r.tmemEnd = s;
        } else {
            r.tmemStart = e;
        }
        ++it;
    }
}

bool TmemRegions::hasUpperTwin(const RegionTMEM& region) const {
    return std::any_of(list.begin(), list.end(), [&](const RegionTMEM& other) {
        return other.tileCopyId == region.tileCopyId && other.tmemStart == region.tmemStart + 256 &&
               other.tmemEnd == region.tmemEnd + 256;
    });
}

// The first region that holds the address and still has an extent decides the result. If its
// layout does not fit, no older region is tried and just the overlap flag is returned.
TileCopyMatch TmemRegions::check(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz, uint8_t fmt) const {
    const bool rgba32 = siz == 3 && fmt == 0;
    // For siz 3 with fmt 0 the lookup uses the lower 256 entries, and the twin test below confirms
    // the matching upper part.
    const uint32_t address = rgba32 ? (tmemAddress & 0xFFu) : tmemAddress;
    TileCopyMatch result;
    for (const RegionTMEM& region : list) {
        if (address < region.tmemStart || address >= region.tmemEnd) continue;
        result.overlapsTracked = result.overlapsTracked || region.overlapsTracked;
        const FramebufferTile& tile = region.tile;
        if (!tileHasExtent(tile)) continue;
        const uint32_t L = tile.lineWidth;
        uint32_t w = tile.right - tile.left;
        uint32_t resultLine = lineWidth;
        bool reinterpret = needsReinterpretation(siz, fmt, tile);
        bool matched = L == lineWidth && tile.siz == siz;
        if (!matched && L < lineWidth && tile.siz > siz) {
            const uint32_t shift = tile.siz - siz;
            matched = shift <= 3 && (uint64_t(L) << shift) == lineWidth;
            w <<= shift;
            reinterpret = true;
        } else if (!matched && L > lineWidth && tile.siz < siz) {
            const uint32_t shift = siz - tile.siz;
            matched = shift <= 3 && (uint64_t(lineWidth) << shift) == L;
            w >>= shift;
            resultLine = L >> shift;
            reinterpret = true;
        }
        if (!matched) return {.overlapsTracked = result.overlapsTracked};
        if (rgba32 && !hasUpperTwin(region)) return {.overlapsTracked = result.overlapsTracked};
        result.id = region.tileCopyId;
        result.width = w;
        result.height = tile.bottom - tile.top;
        result.lineWidth = resultLine;
        result.siz = tile.siz;
        result.fmt = tile.fmt;
        result.reinterpret = reinterpret;
        return result;
    }
    return result;
}

uint32_t TileCopyIds::textureSide(uint32_t pixels, float scale) {
    const uint32_t side = clampScaledDimension(float(pixels) * scale);
    return (side + 31u) & ~31u;
}

uint64_t TileCopyIds::take(std::map<uint64_t, Copy>::iterator it) {
    it->second.usedGeneration = generation;
    return it->first;
}

// Takes the first id unused in this generation whose texture is large enough or has no recorded
// size. Failing that it adds an id while under capacity, then falls back to an unused one that is
// too small, and returns 0 when none is left.
uint64_t TileCopyIds::find(uint32_t width, uint32_t height, TargetScale scale) {
    const uint32_t needW = textureSide(width, scale.x), needH = textureSide(height, scale.y);
    auto unused = copies.end();
    for (auto it = copies.begin(); it != copies.end(); ++it) {
        const Copy& copy = it->second;
        if (copy.usedGeneration == generation) continue;
        if (copy.textureWidth == 0 || (copy.textureWidth >= needW && copy.textureHeight >= needH)) return take(it);
        if (unused == copies.end()) unused = it;
    }
    if (copies.size() < capacity) {
        // Ids start at 1 because 0 means that no copy is available.
        const uint64_t id = copies.empty() ? 1 : copies.rbegin()->first + 1;
        return take(copies.emplace(id, Copy{}).first);
    }
    return unused != copies.end() ? take(unused) : 0;
}

void TileCopyIds::setTextureSize(uint64_t id, uint32_t textureWidth, uint32_t textureHeight) {
    if (auto it = copies.find(id); it != copies.end()) {
        it->second.textureWidth = textureWidth;
        it->second.textureHeight = textureHeight;
    }
}

}  // namespace PRISMO
