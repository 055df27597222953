// What each layer draws: geometry, sampling and mirroring of the nine operations.
#include "layer_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace qvcws {

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
constexpr double kDefaultDarken = 0.3;
constexpr std::int64_t kDefaultStripWidth = 2;
constexpr std::int64_t kDefaultShadeWidth = 12;
// Positions and widths far off an at most 8192-pixel canvas all draw the same (nothing, or everything); keeping
// them within this bound keeps the arithmetic from overflowing.
constexpr std::int64_t kFar = std::int64_t(1) << 40;

std::int64_t near(std::int64_t v) { return std::clamp(v, -kFar, kFar); }

// The lowest byte comes first, so 0xFF000000 becomes 0, 0, 0, 255: black with full alpha.
void bytesOf(std::uint32_t color, std::uint8_t out[4]) {
    for (int i = 0; i < 4; i++) out[i] = std::uint8_t(color >> (8 * i));
}

// Columns of `b` covered by [start, start + count).
std::int64_t firstIn(const Border& b, std::int64_t start) { return std::max<std::int64_t>(0, b.begin - start); }
// Together with firstIn this clips a run of columns to the border. For a border [0, 50), start -10
// and count 30 it leaves 10 to 29, which are canvas columns 0 to 19. When nothing overlaps, the
// end is not above the first and the caller's loop does not run.
std::int64_t endIn(const Border& b, std::int64_t start, std::int64_t count) { return std::min(count, b.end - start); }

bool fill(LayerRun& run) {
    const auto& args = run.reader.statement().args;
    std::uint32_t color = 0;
    if (args.size() != 1 || !parseColor(args[0], color)) return run.reader.fail("fill RRGGBB[AA]");
    std::uint8_t rgba[4];
    bytesOf(color, rgba);
    for (const Border& b : run.borders) {
        for (std::int64_t y = 0; y < run.H; y++) {
            for (std::int64_t x = b.begin; x < b.end; x++) run.paint(x, y, rgba, run.alpha);
        }
    }
    return true;
}

bool gradient(LayerRun& run) {
    std::uint32_t top = 0, bottom = 0;
    if (!run.reader.color("top", top, true) || !run.reader.color("bottom", bottom, true)) return false;
    std::uint8_t t[4], u[4];
    bytesOf(top, t);
    bytesOf(bottom, u);
    for (std::int64_t y = 0; y < run.H; y++) {
        // The first row is pure top colour and the last pure bottom colour. A canvas one row high
        // would divide by zero, so it takes the top colour.
        const double f = run.H < 2 ? 0.0 : double(y) / double(run.H - 1);
        std::uint8_t rgba[4];
        for (int c = 0; c < 4; c++) rgba[c] = std::uint8_t(std::round(t[c] * (1 - f) + u[c] * f));
        for (const Border& b : run.borders) {
            for (std::int64_t x = b.begin; x < b.end; x++) run.paint(x, y, rgba, run.alpha);
        }
    }
    return true;
}

// Repeats the source over the whole border, with the grid counted from the canvas corner and not
// from the border, so ox and oy mean the same on both sides.
bool tile(LayerRun& run) {
    std::int64_t ox = 0, oy = 0;
    if (!run.reader.num("ox", ox, false) || !run.reader.num("oy", oy, false)) return false;
    const bool m = run.reader.str("mirror", "none") == "right";
    const Source& s = run.source;
    // Reducing the offsets to one period changes nothing in the picture and keeps the subtractions
    // below from overflowing on huge values.
    ox = posmod(ox, s.w());
    oy = posmod(oy, s.h());
    for (const Border& b : run.borders) {
        const bool mirrored = b.right && m;
        for (std::int64_t y = 0; y < run.H; y++) {
            const std::int64_t sy = posmod(y - oy, s.h()) / s.k;
            for (std::int64_t x = b.begin; x < b.end; x++) {
                // Mirroring counts the grid from the right canvas edge, and the second reversal at
                // sx keeps the picture itself unflipped. With W 100, a 4-pixel source and no
                // offset, column 99 shows source column 3 and column 98 shows column 2.
                const std::int64_t a = mirrored ? run.W - 1 - x : x;
                const std::int64_t e = posmod(a - ox, s.w());
                const std::int64_t sx = mirrored ? s.cw - 1 - e / s.k : e / s.k;
                run.paint(x, y, s.pixel(sx, sy), run.alpha);
            }
        }
    }
    return true;
}

// Draws one column of sources along the game picture, repeated downwards. Unlike tile, it mirrors
// the right border by default, and here the picture itself is flipped.
bool edge(LayerRun& run) {
    std::int64_t inset = 0, oy = 0;
    if (!run.reader.num("inset", inset, false) || !run.reader.num("oy", oy, false)) return false;
    const bool m = run.reader.str("mirror", "right") == "right";
    const Source& s = run.source;
    inset = near(inset);
    oy = posmod(oy, s.h());
    for (const Border& b : run.borders) {
        // A positive inset moves both sides away from the game. With S 100, G 320, a source 16
        // wide and inset 4, the left copy covers columns 80 to 95 and the right one starts at 424.
        const std::int64_t start = b.right ? run.S + run.G + inset : run.S - s.w() - inset;
        for (std::int64_t y = 0; y < run.H; y++) {
            const std::int64_t sy = posmod(y - oy, s.h()) / s.k;
            for (std::int64_t j = firstIn(b, start); j < endIn(b, start, s.w()); j++) {
                const std::int64_t sx = (b.right && m) ? s.cw - 1 - j / s.k : j / s.k;
                run.paint(start + j, y, s.pixel(sx, sy), run.alpha);
            }
        }
    }
    return true;
}

bool place(LayerRun& run) {
    std::int64_t x = 0, y = 0;
    if (!run.reader.num("x", x, false) || !run.reader.num("y", y, false)) return false;
    const std::string from = run.reader.str("from", "inner");
    if (from != "inner" && from != "outer" && from != "center") return run.reader.fail("from=inner|outer|center");
    const std::string valign = run.reader.str("valign", "top");
    if (valign != "top" && valign != "center" && valign != "bottom") {
        return run.reader.fail("valign=top|center|bottom");
    }
    const std::string mirror = run.reader.str("mirror", "right");
    const Source& s = run.source;
    x = near(x);
    y = near(y);
    // For bottom, y counts upwards from the lower edge; otherwise it counts down. With H 240, a
    // source 40 high and y 10, top gives 10, center 110 and bottom 190.
    const std::int64_t top = valign == "top" ? y : valign == "bottom" ? run.H - s.h() - y : (run.H - s.h()) / 2 + y;
    for (const Border& b : run.borders) {
        // A positive x moves away from the game for inner, and towards it for outer and center, on
        // either side. With S 100, G 320, a source 40 wide, center and x 5, the left copy starts
        // at 35 and the right one at 445.
        std::int64_t left = 0;
        if (from == "inner") {
            left = b.right ? run.S + run.G + x : run.S - s.w() - x;
        } else if (from == "outer") {
            left = b.right ? run.W - s.w() - x : x;
        } else {
            left = (b.right ? run.S + run.G - x : x) + (run.S - s.w()) / 2;
        }
        const bool flipped = mirror == "both" || (mirror == "right" && b.right);
        const std::int64_t rowEnd = std::min(s.h(), run.H - top);
        // Rows above the canvas are skipped and rows below it cut off, as paint does no bounds
        // check of its own.
        for (std::int64_t i = std::max<std::int64_t>(0, -top); i < rowEnd; i++) {
            for (std::int64_t j = firstIn(b, left); j < endIn(b, left, s.w()); j++) {
                const std::int64_t sx = flipped ? s.cw - 1 - j / s.k : j / s.k;
                run.paint(left + j, top + i, s.pixel(sx, i / s.k), run.alpha);
            }
        }
    }
    return true;
}

// Continues a source centred on the game area out into the borders; mode decides which source
// column stands for a position beyond its edges.
bool extend(LayerRun& run) {
    std::int64_t y0 = 0;
    const std::string mode = run.reader.str("mode", "mirror");
    if (mode != "mirror" && mode != "clamp" && mode != "wrap") return run.reader.fail("mode=mirror|clamp|wrap");
    const std::string fit = run.reader.str("fit", "stretch");
    if (fit != "stretch" && fit != "none") return run.reader.fail("fit=stretch|none");
    if (!run.reader.num("y", y0, false)) return false;
    const Source& s = run.source;  // unscaled: the scale is read and checked, but not used
    y0 = near(y0);
    const std::int64_t x0 = run.S + (run.G - s.cw) / 2;
    for (const Border& b : run.borders) {
        for (std::int64_t y = 0; y < run.H; y++) {
            // Stretch maps the canvas height onto the source: with 240 source rows and H 480, row
            // 479 reads row 239. Without it, rows the source does not reach stay as they are.
            const std::int64_t sy = fit == "stretch" ? std::min(s.ch * y / run.H, s.ch - 1) : y - y0;
            if (sy < 0 || sy >= s.ch) continue;
            for (std::int64_t x = b.begin; x < b.end; x++) {
                const std::int64_t d = x - x0;
                std::int64_t sx = 0;
                if (mode == "wrap") {
                    sx = posmod(d, s.cw);
                } else if (mode == "clamp") {
                    sx = std::clamp<std::int64_t>(d, 0, s.cw - 1);
                } else {
                    // The period is the source followed by its reflection. For cw 320 and d -1, p
                    // is 639 and sx is 0, so the edge column repeats at the seam; clamp would also
                    // give 0 and wrap 319.
                    const std::int64_t p = posmod(d, 2 * s.cw);
                    sx = p < s.cw ? p : 2 * s.cw - 1 - p;
                }
                run.paint(x, y, s.pixel(sx, sy), run.alpha);
            }
        }
    }
    return true;
}

// Paints canvas columns [first, last] of border `b` over the full height.
void paintColumns(LayerRun& run, const Border& b, std::int64_t first, std::int64_t last, const std::uint8_t* rgba) {
    for (std::int64_t y = 0; y < run.H; y++) {
        for (std::int64_t x = std::max(first, b.begin); x <= last && x < b.end; x++) run.paint(x, y, rgba, run.alpha);
    }
}

bool strip(LayerRun& run) {
    const auto& args = run.reader.statement().args;
    std::uint32_t color = kOpaqueBlack;
    if (args.size() == 1 && !parseColor(args[0], color)) return run.reader.fail("strip RRGGBB width=N");
    std::int64_t width = kDefaultStripWidth, inset = 0;
    if (!run.reader.num("width", width, false) || !run.reader.num("inset", inset, false)) return false;
    // The color key is read only when no single positional colour was given, so the positional one
    // wins.
    if (args.size() != 1 && !run.reader.color("color", color, false)) return false;
    width = near(width);
    inset = near(inset);
    if (width < 1) return true;
    std::uint8_t rgba[4];
    bytesOf(color, rgba);
    for (const Border& b : run.borders) {
        if (b.right) {
            // With S 100, G 320, width 2 and inset 0, this paints columns 420 and 421, and the
            // left side gets 98 and 99.
            paintColumns(run, b, run.S + run.G + inset, run.S + run.G + inset + width - 1, rgba);
        } else {
            paintColumns(run, b, run.S - inset - width, run.S - 1 - inset, rgba);
        }
    }
    return true;
}

bool shade(LayerRun& run) {
    std::int64_t width = kDefaultShadeWidth;
    std::uint32_t color = kOpaqueBlack;
    if (!run.reader.num("width", width, false) || !run.reader.color("color", color, false)) return false;
    std::uint8_t rgba[4];
    bytesOf(color, rgba);
    for (const Border& b : run.borders) {
        // Column j from the inner edge lies inside the border only while j < S.
        for (std::int64_t j = 0; j < std::min(width, run.S); j++) {
            const std::int64_t x = b.right ? run.S + run.G + j : run.S - 1 - j;
            // Opacity falls in equal steps away from the game: with width 12 and alpha 1 it is 1
            // at j 0, 0.5 at j 6 and 1/12 at j 11. A width below 1 never enters the loop, so there
            // is no division by zero.
            const double factor = run.alpha * (1 - double(j) / double(width));
            for (std::int64_t y = 0; y < run.H; y++) run.paint(x, y, rgba, factor);
        }
    }
    return true;
}

// Scales the colours already on the canvas instead of blending, so it depends on the layers drawn
// before it and leaves the alpha byte alone. An amount of 0.3 turns 200 into 140.
bool darken(LayerRun& run) {
    const auto& args = run.reader.statement().args;
    double amount = args.empty() ? kDefaultDarken : std::atof(args[0].c_str());
    // NaN is handled first because clamp would let it through, and it has no valid conversion to a
    // byte.
    amount = std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 1.0);
    for (const Border& b : run.borders) {
        for (std::int64_t y = 0; y < run.H; y++) {
            for (std::int64_t x = b.begin; x < b.end; x++) {
                std::uint8_t* p = run.canvas.at(x, y);
                for (int c = 0; c < 3; c++) p[c] = std::uint8_t(std::round((1 - amount) * p[c]));
            }
        }
    }
    return true;
}

// findLayerOp hands out pointers into this constant table, so they stay valid for the whole run.
constexpr LayerOp kOps[] = {
    {"fill", fill}, {"gradient", gradient}, {"tile", tile},   {"place", place},   {"extend", extend},
    {"edge", edge}, {"strip", strip},       {"shade", shade}, {"darken", darken},
};

}  // namespace

const LayerOp* findLayerOp(std::string_view word) {
    for (const LayerOp& op : kOps) {
        if (op.word == word) return &op;
    }
    return nullptr;
}

}  // namespace qvcws
