/*
 * Turns colour text into colour values, converts between RGB and HSV, and blends colours.
 * apply_color_hack registers the text parser with the engine under "color"; ParseValue then picks
 * the hex, functional or named form by how the value starts. The blend works channel by channel
 * and also drives the pulse colour, which depends on the clock alone. The integer HSV pair keeps
 * hue in 0-255, while HsvFToRgb takes degrees and fractions.
 */
#include "ui/core/ui_color.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/os/timers.h"
#include "ui/engine/style.h"

namespace vanticui {
namespace {

const std::unordered_map<std::string, qrml::Colour>& html_colours() {
    static const std::unordered_map<std::string, qrml::Colour> colours{
        {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}},     {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},  {"white", {255, 255, 255, 255}},      {"maroon", {128, 0, 0, 255}},
        {"red", {255, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},       {"purple", {128, 0, 128, 255}},
        {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},          {"lime", {0, 255, 0, 255}},
        {"olive", {128, 128, 0, 255}},   {"yellow", {255, 255, 0, 255}},       {"navy", {0, 0, 128, 255}},
        {"blue", {0, 0, 255, 255}},      {"teal", {0, 128, 128, 255}},         {"aqua", {0, 255, 255, 255}},
        {"transparent", {0, 0, 0, 0}},   {"whitesmoke", {245, 245, 245, 255}},
    };
    return colours;
}

// Blends one channel and drops the fraction: 23 to 162 at t = 0.5 is 92.5, stored as 92. Only the
// low 8 bits are kept, so t belongs in 0 to 1; 200 to 250 at t = 2 gives 300, which is stored as
// 44.
uint8_t lerp_channel(uint8_t a, uint8_t b, float t) {
    float x = a;
    float y = b;
    float v;
    if (a == 0 || b == 0) {
        v = t * y + (1.0f - t) * x;
    } else if (t == 1.0f) {
        v = y;
    } else {
        v = x + t * (y - x);
        // For t below 1 this stops rounding from carrying the result past y; for t above 1 it
        // keeps the result from falling short of y.
        v = (t > 1.0f) == (y > x) ? std::max(v, y) : std::min(v, y);
    }
    return static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex(std::string_view v, qrml::Colour& out) {
    size_t n = v.size();
    // The length includes the '#': 4 and 5 have one digit per channel, 7 and 9 have two. Lengths 5
    // and 9 carry alpha; for the others it stays at the 255 set below.
    if (n != 4 && n != 5 && n != 7 && n != 9) return false;
    size_t width = n <= 5 ? 1 : 2;
    size_t channels = (n - 1) / width;
    uint8_t c[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < channels; ++i) {
        int value = 0;
        for (size_t d = 0; d < width; ++d) {
            int digit = hex_digit(v[1 + i * width + d]);
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        // A single digit stands for itself doubled: 8 becomes 8 * 17 = 136, which is 0x88, and f
        // becomes 255.
        c[i] = static_cast<uint8_t>(width == 1 ? value * 17 : value);
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

uint8_t clamp_channel(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// One rgb(a) item: a percentage scales 0-100 to 0-255; otherwise colours take the integer and alpha the fraction.
// In single precision, where 100% times 2.55 is exactly 255.
uint8_t functional_item(std::string_view item, bool alpha) {
    std::string text(item);
    if (!text.empty() && text.back() == '%')
        return clamp_channel(std::trunc(std::strtof(text.c_str(), nullptr) * 2.55f));
    if (alpha) return clamp_channel(std::trunc(std::strtof(text.c_str(), nullptr) * 255.0f));
    return clamp_channel(static_cast<float>(std::strtol(text.c_str(), nullptr, 10)));
}

bool parse_functional(std::string_view v, qrml::Colour& out) {
    size_t open = v.find('(');
    if (open == std::string_view::npos) return false;
    size_t close = v.rfind(')');
    // Without a usable closing bracket the arguments run to the end of the text.
    std::string_view args =
        v.substr(open + 1, close == std::string_view::npos || close < open ? std::string_view::npos : close - open - 1);
    std::vector<std::string_view> items;
    size_t start = 0;
    while (true) {
        size_t comma = args.find(',', start);
        items.push_back(trim(args.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // The fourth character separates "rgba" from "rgb" and fixes the item count at exactly four or
    // three. Empty brackets still yield one empty item, so the count rejects them.
    bool has_alpha = v.size() > 3 && v[3] == 'a';
    if (items.size() != (has_alpha ? 4u : 3u)) return false;
    // This goes through the alpha path as a fraction, so it becomes 255 * 255 = 65025 and is
    // clamped to 255, fully opaque.
    if (!has_alpha) items.push_back("255");
    out = {functional_item(items[0], false), functional_item(items[1], false), functional_item(items[2], false),
           functional_item(items[3], true)};
    return true;
}

uint8_t round_channel(float v) { return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

Color lerp_color(const Color& a, const Color& b, float t) {
    return {lerp_channel(a.r, b.r, t), lerp_channel(a.g, b.g, t), lerp_channel(a.b, b.b, t), lerp_channel(a.a, b.a, t)};
}

Color get_pulse_color(uint32_t period) {
    auto ms = static_cast<uint64_t>(palimon::time_since_start().count() / 1000000);
    auto r = static_cast<float>(ms % period);
    // A triangle wave that runs from 1 down to 0 at half the period and back up. With a period of
    // 1000, 0 ms gives t = 1 (the second colour), 250 ms gives 0.5 and 500 ms gives 0 (the first).
    // The period must not be zero, because it is the divisor of the modulo above.
    float t = std::fabs(2.0f * r / static_cast<float>(period) - 1.0f);
    return lerp_color({23, 214, 232, 255}, {162, 239, 246, 255}, t);
}

// Splits the hue into six sectors of 43 steps and scales the rest by 6 to about 0-255. For h = 64,
// s = 255, v = 255 the sector is 1 and the remainder 21 * 6 = 126, so p is 0, q is 129 and the
// result is {129, 255, 0}.
void HsvToRgb(HsvColor& in, RgbColor& out) {
    if (in.s == 0) {
        out = {in.v, in.v, in.v};
        return;
    }
    unsigned h = in.h, s = in.s, v = in.v;
    unsigned sector = h / 43;
    unsigned rem = (h - sector * 43) * 6;
    auto p = static_cast<uint8_t>(((255 - s) * v) >> 8);
    auto q = static_cast<uint8_t>(((255 - ((s * rem) >> 8)) * v) >> 8);
    auto t = static_cast<uint8_t>(((255 - ((s * (255 - rem)) >> 8)) * v) >> 8);
    auto vv = static_cast<uint8_t>(v);
    switch (sector) {
        case 0:
            out = {vv, t, p};
            break;
        case 1:
            out = {q, vv, p};
            break;
        case 2:
            out = {p, vv, t};
            break;
        case 3:
            out = {p, q, vv};
            break;
        case 4:
            out = {t, p, vv};
            break;
        default:
            out = {vv, p, q};
            break;
    }
}

void RgbToHsv(RgbColor& in, HsvColor& out) {
    int r = in.r, g = in.g, b = in.b;
    int v = std::max({r, g, b});
    int mn = std::min({r, g, b});
    out.v = static_cast<uint8_t>(v);
    if (v == 0) {
        out.h = out.s = 0;
        return;
    }
    out.s = static_cast<uint8_t>(255 * (v - mn) / v);
    // Saturation is zero here just when all three channels are equal. Returning now also keeps the
    // divisions by d below from dividing by zero.
    if (out.s == 0) {
        out.h = 0;
        return;
    }
    auto d = static_cast<int16_t>(v - mn);
    int16_t h;
    if (v == r) {
        h = static_cast<int16_t>(static_cast<int16_t>(43 * (g - b)) / d);
    } else if (v == g) {
        h = static_cast<int16_t>(85 + static_cast<int16_t>(43 * (b - r)) / d);
    } else {
        h = static_cast<int16_t>(171 + static_cast<int16_t>(43 * (r - g)) / d);
    }
    // Reds that lean towards blue get a negative hue, and the mask wraps it round the circle:
    // {255, 0, 128} gives 43 * -128 / 255 = -21, stored as 235.
    out.h = static_cast<uint8_t>(h & 0xFF);
}

void HsvFToRgb(HsvColorF in, RgbColor& out) {
    uint8_t V = round_channel(255.0f * in.v);
    if (in.s <= 0.0f) {
        out = {V, V, V};
        return;
    }
    // The whole part of hue / 60 picks the sector and the fraction blends inside it. A hue of 90
    // at full saturation and value gives 1.5, so sector 1 with f = 0.5 and {128, 255, 0}. A hue of
    // 360 or more is treated as 0.
    float hh = in.h >= 360.0f ? 0.0f : in.h / 60.0f;
    int i = static_cast<int>(hh);
    float f = hh - static_cast<float>(i);
    uint8_t P = round_channel((1.0f - in.s) * in.v * 255.0f);
    uint8_t Q = round_channel((1.0f - in.s * f) * in.v * 255.0f);
    uint8_t T = round_channel((1.0f - in.s * (1.0f - f)) * in.v * 255.0f);
    switch (i) {
        case 0:
            out = {V, T, P};
            break;
        case 1:
            out = {Q, V, P};
            break;
        case 2:
            out = {P, V, T};
            break;
        case 3:
            out = {P, Q, V};
            break;
        case 4:
            out = {T, P, V};
            break;
        default:
            out = {V, P, Q};
            break;
    }
}

// Builds the name table at registration, so the first named colour parsed does not pay for it.
PropertyParserColorHack::PropertyParserColorHack() { (void)html_colours(); }

bool PropertyParserColorHack::ParseValue(qrml::Property& property, std::string_view value) const {
    if (value.empty()) return false;
    qrml::Colour c;
    if (value.front() == '#') {
        if (!parse_hex(value, c)) return false;
    } else if (value.substr(0, 3) == "rgb") {
        if (!parse_functional(value, c)) return false;
    } else {
        std::string lower(value);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        auto it = html_colours().find(lower);
        if (it == html_colours().end()) return false;
        c = it->second;
    }
    // Reached only when a form has matched in full, so a rejected value leaves the property
    // untouched.
    property = qrml::Property::colour_value(c);
    return true;
}

void apply_color_hack() {
    // Never freed, so the registered callback can use it for as long as the process runs.
    static const PropertyParserColorHack* parser = new PropertyParserColorHack();
    qrml::register_parser("color", [](std::string_view text, const qrml::PropertyInfo&, qrml::Property& out) {
        return parser->ParseValue(out, text);
    });
}

}  // namespace vanticui
