// Value types shared by the whole interface engine: colours, vectors, vertices and typed property values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrml {

struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Colour&) const = default;
};

struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Vec2i {
    int x = 0, y = 0;
    bool operator==(const Vec2i&) const = default;
};

// A rectangle in pixels: origin and size.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// 20-byte vertex handed to the renderer: position, straight-alpha colour, texture coordinate.
struct Vertex {
    Vec2 position;
    Colour colour;
    Vec2 uv;
};
static_assert(sizeof(Vertex) == 20, "vertex layout is part of the render contract");

using TextureHandle = uint64_t;

enum class PropertyId : uint16_t {
#define X(id, name, inherited, layout, kind, keywords, initial) id,
#include "ui/engine/properties.inc"
#undef X
    Count
};
constexpr size_t kPropertyCount = static_cast<size_t>(PropertyId::Count);

enum class Unit : uint8_t { Unknown, Keyword, Number, Px, Dp, Percent, Em, Colour, String };

// One typed value. A keyword keeps its index into the property's keyword list in `value`
// (for font-weight the keyword's own numeric value, 400 for normal).
struct Property {
    Unit unit = Unit::Unknown;
    float value = 0;
    Colour colour{};
    std::string text;

    static Property px(float v) { return {Unit::Px, v, {}, {}}; }
    static Property dp(float v) { return {Unit::Dp, v, {}, {}}; }
    static Property percent(float v) { return {Unit::Percent, v, {}, {}}; }
    static Property number(float v) { return {Unit::Number, v, {}, {}}; }
    static Property keyword(int index) { return {Unit::Keyword, static_cast<float>(index), {}, {}}; }
    static Property colour_value(Colour c) { return {Unit::Colour, 0, c, {}}; }
    static Property string(std::string s) { return {Unit::String, 0, {}, std::move(s)}; }
    // The keyword of `id` named `name`; an Unknown property when the list has no such name.
    static Property keyword(PropertyId id, std::string_view name);

    int keyword_index() const { return static_cast<int>(value); }
    bool is_keyword(PropertyId id, std::string_view name) const;
    bool operator==(const Property& o) const {
        return unit == o.unit && value == o.value && colour == o.colour && text == o.text;
    }
};

}  // namespace qrml
