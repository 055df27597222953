#pragma once
// Rectangles in 10.2 fixed point (quarter pixels). A null rectangle (the reset state) merges as nothing.
#include <algorithm>
#include <climits>
#include <cstdint>

namespace PRISMO {

struct FixedRect {
    int32_t ulx = INT32_MAX;
    int32_t uly = INT32_MAX;
    int32_t lrx = INT32_MIN;
    int32_t lry = INT32_MIN;

    static FixedRect of(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { return {ulx, uly, lrx, lry}; }
    void reset() { *this = FixedRect{}; }
    bool isNull() const { return lrx <= ulx || lry <= uly; }
    void merge(const FixedRect& other) {
        if (other.isNull()) return;
        ulx = std::min(ulx, other.ulx);
        uly = std::min(uly, other.uly);
        lrx = std::max(lrx, other.lrx);
        lry = std::max(lry, other.lry);
    }
    FixedRect intersection(const FixedRect& other) const {
        return {std::max(ulx, other.ulx), std::max(uly, other.uly), std::min(lrx, other.lrx), std::min(lry, other.lry)};
    }
    // Whole pixels, rounded up.
    int32_t right() const { return (lrx + 3) / 4; }
    int32_t bottom() const { return (lry + 3) / 4; }
    bool operator==(const FixedRect&) const = default;
};

}  // namespace PRISMO
