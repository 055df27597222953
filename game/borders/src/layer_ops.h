#pragma once
// The nine layer operations of a style block. Each reads its own keys, then draws on the borders the layer's
// "side" chose, never writing outside the border it draws.
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/borders/image.h"
#include "game/borders/manifest.h"
#include "game/borders/texels.h"

namespace qvcws {

// Canvas columns [begin, end) of one border.
struct Border {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    bool right = false;
};

// The cropped source of an asset layer, magnified k times: w x h canvas pixels.
struct Source {
    const Image* image = nullptr;
    std::int64_t cx = 0, cy = 0, cw = 0, ch = 0;
    std::int64_t k = 1;
    std::int64_t w() const { return cw * k; }
    std::int64_t h() const { return ch * k; }
    const std::uint8_t* pixel(std::int64_t sx, std::int64_t sy) const { return image->at(cx + sx, cy + sy); }
};

struct LayerRun {
    Image& canvas;
    std::int64_t S, G, W, H;  // side width, game width, canvas width and height
    std::vector<Border> borders;
    double alpha;  // the layer's opacity factor, 0..1
    Source source;
    const Reader& reader;

    void paint(std::int64_t x, std::int64_t y, const std::uint8_t* rgba, double factor) {
        blendOver(canvas.at(x, y), rgba, factor);
    }
};

struct LayerOp {
    std::string_view word;
    bool (*run)(LayerRun& run);
};

// Null for a word that is not a layer operation.
const LayerOp* findLayerOp(std::string_view word);

// Remainder of a / m made non-negative (m > 0).
inline std::int64_t posmod(std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; }

}  // namespace qvcws
