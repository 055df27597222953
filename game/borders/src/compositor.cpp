// Composing one style's canvas for one screen: choosing the block, running its layers over the two borders and
// flattening the result onto black.
#include <algorithm>
#include <cmath>
#include <optional>

#include "game/borders/borders.h"
#include "layer_ops.h"

namespace qvcws {

namespace {

constexpr std::int64_t kMaxScale = 8;

// Multiplies border colours by their alpha, which lays them over black: 200 at alpha 128 becomes
// 100. The game area is cleared whatever layers drew there. With side 80 and game width 320,
// columns 80 to 399 become transparent.
void finish(Image& canvas, std::int64_t S, std::int64_t G) {
    for (std::int64_t y = 0; y < canvas.height; y++) {
        for (std::int64_t x = 0; x < canvas.width; x++) {
            std::uint8_t* p = canvas.at(x, y);
            if (x >= S && x < S + G) {
                std::fill_n(p, 4, 0);
                continue;
            }
            for (int c = 0; c < 3; c++) p[c] = std::uint8_t(std::round(p[c] * p[3] / 255.0));
            p[3] = 255;
        }
    }
}

}  // namespace

// Runs a single layer. compose() makes a new one each time, so that `stacked_` starts empty.
class Compositor {
public:
    Compositor(Borders& borders, const Rom& rom, std::string& error) : borders_(borders), rom_(rom), error_(error) {}

    // Reads the keys common to all layers, resolves the image if the operation draws one, then
    // hands everything to the operation as a LayerRun. False stops the whole composition.
    bool layer(const LayerDef& def, const std::string& background, Image& canvas, std::int64_t S, std::int64_t G) {
        const Reader reader(def.statement, borders_.manifest_, error_);
        const std::string side = reader.str("side", "both");
        if (side != "both" && side != "left" && side != "right") return reader.fail("side=both|left|right");
        double alpha = 1;
        if (!reader.real("alpha", alpha)) return false;
        const std::int64_t W = canvas.width, H = canvas.height;
        // NaN is tested separately because std::clamp would pass it through; it counts as 0.
        LayerRun run{canvas, S, G, W, H, {}, std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0), {}, reader};
        if (side != "right") run.borders.push_back(Border{0, std::max<std::int64_t>(S, 0), false});
        if (side != "left") run.borders.push_back(Border{S + G, W, true});
        if (isAssetLayer(def.op)) {
            bool skip = false;
            if (!source(reader, def.op, background, run.source, skip)) return false;
            // A skipped layer is a success, so the style's remaining layers still run.
            if (skip) return true;
        }
        const LayerOp* op = findLayerOp(def.op);
        return op == nullptr || op->run(run);
    }

private:
    // The layer's image (its pieces laid over the first), crop and scale; `skip` when "@bg" stands for nothing.
    bool source(const Reader& reader, const std::string& op, const std::string& background, Source& out, bool& skip) {
        const auto& args = reader.statement().args;
        if (args.size() != 1) return reader.fail(op + " needs one asset name (or @bg)");
        std::string names = args[0];
        // The screen's own background comes first, then else=; with neither, the layer is skipped.
        // Substitution happens before the split because either may be a "+" list.
        if (names == "@bg") {
            if (!background.empty()) {
                names = background;
            } else if (reader.has("else")) {
                names = reader.str("else", "");
            } else {
                skip = true;
                return true;
            }
        }
        std::vector<std::string> open;
        const std::vector<std::string> pieces = split(names, '+');
        const Image* image = nullptr;
        for (const std::string& name : pieces) {
            const Image* part = borders_.decodeCached(rom_, name, open, error_);
            if (part == nullptr) return false;
            if (image == nullptr) {
                image = part;
                continue;
            }
            // The first overlay copies the base image, so blending never changes the cache. A
            // single piece is used straight from the cache without a copy.
            if (!stacked_) stacked_ = *image;
            const std::int32_t w = std::min(stacked_->width, part->width);
            const std::int32_t h = std::min(stacked_->height, part->height);
            for (std::int32_t y = 0; y < h; y++) {
                for (std::int32_t x = 0; x < w; x++) blendOver(stacked_->at(x, y), part->at(x, y), 1.0);
            }
            image = &*stacked_;
        }
        std::int32_t cx = 0, cy = 0, cw = image->width, ch = image->height;
        if (!reader.rect("crop", cx, cy, cw, ch)) return false;
        // The sums are 64-bit so that large crop values cannot overflow. On an image 320 wide,
        // crop=300,0,40,10 ends at 340 and fails.
        if (cw < 1 || ch < 1 || cx < 0 || cy < 0 || std::int64_t(cx) + cw > image->width ||
            std::int64_t(cy) + ch > image->height) {
            return reader.fail("crop outside the image");
        }
        std::int64_t k = 1;
        if (!reader.num("scale", k, false)) return false;
        if (k < 1 || k > kMaxScale) return reader.fail("scale must be 1..8");
        // The pointer refers to the cache or to `stacked_`, so the source is usable just while
        // this Compositor and the cached image exist.
        out = Source{image, cx, cy, cw, ch, k};
        return true;
    }

    Borders& borders_;
    const Rom& rom_;
    std::string& error_;
    std::optional<Image> stacked_;  // the pieces of a "+" list laid together, owned for the layer's run
};

// Checks style, block and size before touching the canvas. A layer that fails later leaves the
// canvas resized and partly drawn, without the final flattening.
bool Borders::compose(const Rom& rom, const std::string& style, const std::string& screen, std::int32_t side,
                      Image& canvas, std::string& error) {
    const auto found = std::find_if(manifest_.styles.begin(), manifest_.styles.end(),
                                    [&](const StyleDef& s) { return s.name == style; });
    if (found == manifest_.styles.end()) {
        error = "unknown style " + style;
        return false;
    }
    const ScreenEntry* block = chooseBlock(*found, screen);
    if (block == nullptr) {
        error = "style " + style + " has no entry for screen '" + screen + "' and no '*' entry";
        return false;
    }
    const std::int64_t S = side >= 1 ? side : manifest_.side;
    const std::int64_t G = manifest_.gameW, H = manifest_.gameH;
    // Computed in 64 bits, so a huge side reaches the limit check instead of overflowing. Side 80
    // with game width 320 gives 480.
    const std::int64_t W = 2 * S + G;
    if (W < 1 || H < 1 || W > kMaxCanvasSide || H > kMaxCanvasSide) {
        error = "canvas " + std::to_string(W) + "x" + std::to_string(H) + " is outside 1..8192";
        return false;
    }
    canvas.resize(std::int32_t(W), std::int32_t(H));
    const std::string background = backgroundOf(manifest_, screen);
    // Layers run in manifest order, each over what the earlier ones left.
    for (const LayerDef& layer : block->layers) {
        Compositor compositor(*this, rom, error);
        if (!compositor.layer(layer, background, canvas, S, G)) return false;
    }
    // Flattening must come last: it makes the borders opaque and clears anything drawn into the
    // game area.
    finish(canvas, S, G);
    return true;
}

}  // namespace qvcws
