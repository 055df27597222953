// Colour helpers (interpolation, the focus pulse, HSV conversions) and the colour parser of the interface.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/core/ui_types.h"
#include "ui/engine/types.h"

namespace vanticui {

struct RgbColor {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const RgbColor&) const = default;
};
// Hue runs 0-255 for a full turn.
struct HsvColor {
    uint8_t h = 0, s = 0, v = 0;
    bool operator==(const HsvColor&) const = default;
};
struct HsvColorF {
    float h = 0, s = 0, v = 0;
};

Color lerp_color(const Color& a, const Color& b, float t);
// Pulses between two tints over `period` milliseconds of the runtime's clock (period > 0).
Color get_pulse_color(uint32_t period);
void HsvToRgb(HsvColor& in, RgbColor& out);
void RgbToHsv(RgbColor& in, HsvColor& out);
void HsvFToRgb(HsvColorF in, RgbColor& out);

class PropertyParserColorHack {
public:
    PropertyParserColorHack();
    // True with `property` set to the colour; false with it untouched when the value is not a colour.
    bool ParseValue(qrml::Property& property, std::string_view value) const;
};

// Makes the engine's registered "color" parser read colours with the rules above.
void apply_color_hack();

}  // namespace vanticui
