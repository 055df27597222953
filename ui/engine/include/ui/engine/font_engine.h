// Font faces (FreeType), shaping (HarfBuzz) with fallback faces, and glyph atlas pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/engine/render_interface.h"
#include "ui/engine/types.h"

namespace qrml {

struct FontMetrics {
    float ascent = 0, descent = 0, line_gap = 0;  // pixels, descent positive downwards
};

struct ShapedGlyph {
    uint32_t glyph = 0;
    uint16_t face = 0;
    uint32_t cluster = 0;  // byte offset of the glyph's first character
    int32_t pen_x = 0;     // 1/64 px, pen position before the glyph
    int32_t x_offset = 0, y_offset = 0;
    int32_t advance = 0;  // 1/64 px, letter-spacing included
};

struct ShapedText {
    std::vector<ShapedGlyph> glyphs;
    int32_t width = 0;  // 1/64 px
};

struct AtlasGlyph {
    int page = -1;  // -1: nothing to draw (space, or empty outline)
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int left = 0, top = 0, width = 0, height = 0;  // bearing and size in pixels
};

class FontEngine {
public:
    FontEngine();
    ~FontEngine();

    // Loads a face; weight 0 reads it from the face. Fallback faces supply glyphs other faces lack.
    bool load_face(const std::string& path, bool fallback = false, int weight = 0);
    size_t face_count() const;
    const std::string& family(int face) const;
    int weight(int face) const;
    bool italic(int face) const;

    // Best face for a family, style and weight; -1 when no face is loaded.
    int match(std::string_view family, bool italic, int weight) const;
    FontMetrics metrics(int face, float size);
    // Shapes one run; results are cached by text, face, size and spacing.
    const ShapedText& shape(std::string_view text, int face, float size, float letter_spacing);
    size_t shape_cache_size() const { return shape_cache_.size(); }
    void clear_shape_cache() { shape_cache_.clear(); }

    const AtlasGlyph& glyph(int face, uint32_t glyph, float size);
    size_t page_count() const { return pages_.size(); }
    // Texture of an atlas page, (re)generated through the render contract when its pixels changed.
    TextureHandle page_texture(int page, RenderInterface& render);
    const std::vector<uint8_t>& page_pixels(int page) const { return pages_[page].rgba; }
    static constexpr int kPageSize = 512;
    void release_textures(RenderInterface& render);

private:
    struct Face;
    struct Page {
        std::vector<uint8_t> rgba;
        int shelf_y = 0, shelf_h = 0, cursor_x = 0;
        TextureHandle handle = 0;
        bool has_texture = false;
        bool dirty = true;
    };
    struct Key {
        std::string text;
        int face;
        int32_t size, spacing;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    void shape_segment(std::string_view text, size_t begin, size_t end, int face, float size, ShapedText& out);
    int face_for(uint32_t codepoint, int primary);
    bool place(int w, int h, int& page, int& x, int& y);

    std::vector<std::unique_ptr<Face>> faces_;
    std::unordered_map<Key, ShapedText, KeyHash> shape_cache_;
    std::unordered_map<uint64_t, AtlasGlyph> glyphs_;
    std::vector<Page> pages_;
    mutable std::unordered_map<std::string, int> match_cache_;
    std::unordered_map<uint64_t, FontMetrics> metrics_cache_;
    void* library_ = nullptr;
};

}  // namespace qrml
