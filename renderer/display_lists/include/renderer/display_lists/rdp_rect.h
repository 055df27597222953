#pragma once
// The interpreter's rectangles in 10.2 fixed point (quarter pixels), kept apart from the renderer's shared
// FixedRect: here an empty rectangle counts as null and merges as nothing, which the draw bounds rely on.
#include <algorithm>
#include <climits>
#include <cstdint>

namespace PRISMO {

struct RdpRect {
    int32_t ulx = INT32_MAX;
    int32_t uly = INT32_MAX;
    int32_t lrx = INT32_MIN;
    int32_t lry = INT32_MIN;

    static RdpRect of(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { return {ulx, uly, lrx, lry}; }
    void reset() { *this = RdpRect{}; }
    bool isNull() const { return lrx <= ulx || lry <= uly; }
    void merge(const RdpRect& other) {
        if (other.isNull()) return;
        ulx = std::min(ulx, other.ulx);
        uly = std::min(uly, other.uly);
        lrx = std::max(lrx, other.lrx);
        lry = std::max(lry, other.lry);
    }
    RdpRect intersection(const RdpRect& other) const {
        return {std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx), std::min(lry, other.lry)};
    }
    // Whole pixels, rounded up.
    int32_t right() const { return (lrx + 3) / 4; }
    int32_t bottom() const { return (lry + 3) / 4; }
    bool operator==(const RdpRect&) const = default;
};

}  // namespace PRISMO
