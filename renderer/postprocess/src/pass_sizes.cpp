// The output size of every pass for one present.
#include <cmath>

#include "renderer/postprocess/program.h"

namespace PRISMO::SlangFX {

namespace {

// Rounded half away from zero and kept within 1 to the largest extent; a NaN counts as 1.
std::uint32_t limitExtent(double extent) {
    const double rounded = std::round(extent);
    // Written as a negated comparison because every comparison with NaN is false, so NaN takes
    // this branch along with zero and negatives.
    if (!(rounded >= 1.0)) return 1;
    // Compared as double before the cast, since converting an out-of-range double to an integer is
    // undefined.
    if (rounded >= double(MaxPassExtent)) return MaxPassExtent;
    return std::uint32_t(rounded);
}

std::uint32_t scaledExtent(ScaleType type, float scale, std::uint32_t source, std::uint32_t viewport,
                           std::uint32_t original) {
    switch (type) {
        case ScaleType::Viewport:
            return limitExtent(double(scale) * viewport);
        case ScaleType::Absolute:
            return limitExtent(double(scale));
        case ScaleType::Original:
            return limitExtent(double(scale) * original);
        // Reached when just one axis has a scale type: the unset axis then scales from the source.
        case ScaleType::Unset:
        case ScaleType::Source:
            break;
    }
    return limitExtent(double(scale) * source);
}

}  // namespace

// Sizes are worked out in pass order, because each pass's result is the next one's source. A
// 256x224 original with a source scale of 2 gives 512x448; a following last pass with no scale
// types takes the viewport size.
std::vector<Size2D> computePassSizes(const Program& program, Size2D original, Size2D viewport) {
    std::vector<Size2D> sizes;
    Size2D source = original;
    for (size_t i = 0; i < program.passes.size(); ++i) {
        const PresetPass& settings = program.passes[i].settings;
        Size2D size;
        if (settings.scaleTypeX == ScaleType::Unset && settings.scaleTypeY == ScaleType::Unset) {
            // With neither axis set, the scale factors are ignored: the last pass fills the
            // viewport and earlier ones keep their source's size.
            const Size2D& follow = i + 1 == program.passes.size() ? viewport : source;
            size = {limitExtent(follow.width), limitExtent(follow.height)};
        } else {
            size.width =
                scaledExtent(settings.scaleTypeX, settings.scaleX, source.width, viewport.width, original.width);
            size.height =
                scaledExtent(settings.scaleTypeY, settings.scaleY, source.height, viewport.height, original.height);
        }
        sizes.push_back(size);
        source = size;
    }
    return sizes;
}

}  // namespace PRISMO::SlangFX
