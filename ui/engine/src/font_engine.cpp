// FreeType faces, HarfBuzz shaping with per-character fallback faces, and the glyph atlas.
#include "ui/engine/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <map>

#include "text_util.h"
#include "ui/engine/style.h"

namespace qrml {

// One font file opened twice, by FreeType for character lookup and glyph images and by HarfBuzz
// for shaping and metrics. The struct owns all handles, including one HarfBuzz font per size used.
struct FontEngine::Face {
    FT_Face ft = nullptr;
    hb_face_t* hb_face = nullptr;
    std::map<int32_t, hb_font_t*> hb_fonts;  // by size in 1/64 px
    std::string family;
    int weight = 400;
    bool italic = false;
    bool fallback = false;
    int32_t raster_size = -1;

    ~Face() {
        for (auto& [s, f] : hb_fonts) hb_font_destroy(f);
        if (hb_face) hb_face_destroy(hb_face);
        if (ft) FT_Done_Face(ft);
    }
    // Positions come from HarfBuzz's own OpenType functions at a scale of 1/64 px, so they match hb-shape.
    hb_font_t* font(int32_t size64) {
        auto it = hb_fonts.find(size64);
        if (it != hb_fonts.end()) return it->second;
        hb_font_t* f = hb_font_create(hb_face);
        hb_font_set_scale(f, size64, size64);
        hb_fonts[size64] = f;
        return f;
    }
};

namespace {

// Sizes and spacings become whole 1/64 px units, 14.5 px being 928. Cache keys built from them
// compare exactly, and sizes that round alike share an entry.
int32_t to64(float v) { return static_cast<int32_t>(std::lround(v * 64.0f)); }

}  // namespace

size_t FontEngine::KeyHash::operator()(const Key& k) const {
    size_t h = std::hash<std::string>()(k.text);
    h ^= (static_cast<size_t>(k.face) * 0x9E3779B97F4A7C15ull) + static_cast<size_t>(k.size) * 31 +
         static_cast<size_t>(k.spacing) * 131;
    return h;
}

FontEngine::FontEngine() {
    FT_Library lib = nullptr;
    // On failure lib stays null and the engine lives on without fonts: load_face then refuses
    // every file, and metrics falls back to estimates.
    if (FT_Init_FreeType(&lib) != 0) report("fonts: FreeType could not be initialised");
    library_ = lib;
}

FontEngine::~FontEngine() {
    // Faces must go first, because FT_Done_FreeType also destroys the faces still open in the
    // library and their destructors would then free them again.
    faces_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Opens the file with both libraries and adds the face only if both succeed; on an early return
// the unique_ptr releases what was opened. A weight of zero or less means the weight is taken from
// the font itself.
bool FontEngine::load_face(const std::string& path, bool fallback, int weight) {
    if (!library_) return false;
    auto face = std::make_unique<Face>();
    if (FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), 0, &face->ft) != 0 || !face->ft) {
        face->ft = nullptr;
        report("fonts: cannot load face '" + path + "'");
        return false;
    }
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob) {
        report("fonts: cannot read face '" + path + "'");
        return false;
    }
    face->hb_face = hb_face_create(blob, 0);
    // The HarfBuzz face holds its own reference to the blob, so only the local one is dropped
    // here.
    hb_blob_destroy(blob);
    face->family = face->ft->family_name ? face->ft->family_name : "";
    face->italic = (face->ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (weight <= 0) {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face->ft, FT_SFNT_OS2));
        // Fonts without an OS/2 table have no numeric weight, so the bold style flag decides
        // between 700 and 400.
        weight = os2 ? os2->usWeightClass : ((face->ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
    }
    face->weight = weight;
    face->fallback = fallback;
    faces_.push_back(std::move(face));
    // A new face may be a better answer to an earlier request, so remembered matches are
    // discarded.
    match_cache_.clear();
    return true;
}

size_t FontEngine::face_count() const { return faces_.size(); }
// The accessors index without a range check, so callers must pass a valid face index and not the
// -1 that match can return.
const std::string& FontEngine::family(int face) const { return faces_[face]->family; }
int FontEngine::weight(int face) const { return faces_[face]->weight; }
bool FontEngine::italic(int face) const { return faces_[face]->italic; }

// Returns a face index, or -1 when no faces are loaded. The first pass considers only non-fallback
// faces of the requested family, compared without regard to case; if there are none, the second
// pass scores every face, fallbacks included.
int FontEngine::match(std::string_view family, bool italic, int weight) const {
    std::string key = std::string(family) + (italic ? "|i|" : "|n|") + std::to_string(weight);
    if (auto it = match_cache_.find(key); it != match_cache_.end()) return it->second;
    std::string want = lower(trim(family));
    int best = -1;
    long best_score = 0;
    for (size_t pass = 0; pass < 2 && best < 0; ++pass) {
        for (size_t i = 0; i < faces_.size(); ++i) {
            const Face& f = *faces_[i];
            if (pass == 0 && (f.fallback || lower(f.family) != want)) continue;
            // Style first, then weight distance; heavier wins ties for bold requests, lighter otherwise.
            long score = (f.italic == italic ? 0 : 100000) + std::abs(f.weight - weight) * 2 +
                         ((f.weight > weight) == (weight < 500) ? 1 : 0);
            if (best < 0 || score < best_score) {
                best = static_cast<int>(i);
                best_score = score;
            }
        }
    }
    match_cache_[key] = best;
    return best;
}

FontMetrics FontEngine::metrics(int face, float size) {
    FontMetrics m;
    if (face < 0 || face >= static_cast<int>(faces_.size())) {
        // Without a usable face the line still gets a height: a size of 20 is split into 16 above
        // and 4 below the baseline.
        m.ascent = size * 0.8f;
        m.descent = size * 0.2f;
        return m;
    }
    // The face index fills the upper 32 bits and the size in 1/64 px the lower ones, so two pairs
    // cannot share a key.
    uint64_t key = (static_cast<uint64_t>(face) << 32) | static_cast<uint32_t>(to64(size));
    if (auto it = metrics_cache_.find(key); it != metrics_cache_.end()) return it->second;
    hb_font_extents_t ext{};
    hb_font_get_h_extents(faces_[face]->font(to64(size)), &ext);
    m.ascent = ext.ascender / 64.0f;
    // HarfBuzz gives the descender as a negative number below the baseline, while FontMetrics
    // stores it as a positive depth.
    m.descent = -ext.descender / 64.0f;
    m.line_gap = ext.line_gap / 64.0f;
    metrics_cache_[key] = m;
    return m;
}

// Asks the primary face first, then the fallbacks in load order. If none has the character the
// primary is returned, and its missing-glyph shape is drawn. The primary index must be valid.
int FontEngine::face_for(uint32_t cp, int primary) {
    // Spaces and control characters stay with the primary face without a lookup.
    if (cp < 0x21 || FT_Get_Char_Index(faces_[primary]->ft, cp) != 0) return primary;
    for (size_t i = 0; i < faces_.size(); ++i) {
        if (faces_[i]->fallback && FT_Get_Char_Index(faces_[i]->ft, cp) != 0) return static_cast<int>(i);
    }
    return primary;
}

void FontEngine::shape_segment(std::string_view text, size_t begin, size_t end, int face, float size, ShapedText& out) {
    hb_buffer_t* buf = hb_buffer_create();
    // The whole text is passed along with the range, so HarfBuzz sees the characters around the
    // run as context, and cluster values are byte offsets into the full text, not into the run.
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(begin),
                       static_cast<int>(end - begin));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(faces_[face]->font(to64(size)), buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    for (unsigned i = 0; i < n; ++i) {
        ShapedGlyph g;
        // After hb_shape the codepoint field holds a glyph index of this face, no longer a
        // character.
        g.glyph = info[i].codepoint;
        g.face = static_cast<uint16_t>(face);
        g.cluster = info[i].cluster;
        g.x_offset = pos[i].x_offset;
        g.y_offset = pos[i].y_offset;
        g.advance = pos[i].x_advance;
        out.glyphs.push_back(g);
    }
    hb_buffer_destroy(buf);
}

// Shapes a text once per combination of text, face, size and spacing and returns a reference to
// the cached result. Glyph positions are in 1/64 px. Empty text or an invalid face gives a result
// with no glyphs and width 0, which is cached as well.
const ShapedText& FontEngine::shape(std::string_view text, int face, float size, float letter_spacing) {
    Key key{std::string(text), face, to64(size), to64(letter_spacing)};
    auto it = shape_cache_.find(key);
    if (it != shape_cache_.end()) return it->second;
    ShapedText out;
    if (face >= 0 && face < static_cast<int>(faces_.size())) {
        // Runs of characters that one face covers are shaped together, so kerning applies inside each run.
        size_t run_start = 0;
        int run_face = -1;
        for (size_t i = 0; i < text.size();) {
            // next_codepoint moves i past the character, so its start is saved for use as the
            // boundary when the face changes here.
            size_t at = i;
            int f = face_for(next_codepoint(text, i), face);
            if (run_face >= 0 && f != run_face) {
                shape_segment(text, run_start, at, run_face, size, out);
                run_start = at;
            }
            run_face = f;
        }
        if (run_face >= 0) shape_segment(text, run_start, text.size(), run_face, size, out);
    }
    int32_t pen = 0;
    for (ShapedGlyph& g : out.glyphs) {
        // Spacing is added after each glyph, the last one included. Two glyphs of 640 units with a
        // spacing of 64 start at 0 and 704, and the width becomes 1408, or 22 px.
        g.advance += key.spacing;
        g.pen_x = pen;
        pen += g.advance;
    }
    out.width = pen;
    return shape_cache_.emplace(std::move(key), std::move(out)).first->second;
}

// Packs rectangles in rows from left to right on the newest page, leaving one texel free around
// each. Earlier pages are not tried again. Returns false only for a rectangle that cannot fit on
// an empty page with its border.
bool FontEngine::place(int w, int h, int& page, int& x, int& y) {
    if (w + 2 > kPageSize || h + 2 > kPageSize) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!pages_.empty()) {
            Page& p = pages_.back();
            // The row is full, so a new one starts below the tallest glyph placed in it. A glyph
            // 10 wide put at x 1 moves the cursor to 12, leaving column 11 empty.
            if (p.cursor_x + w + 1 > kPageSize) {
                p.shelf_y += p.shelf_h + 1;
                p.shelf_h = 0;
                p.cursor_x = 1;
            }
            if (p.shelf_y + h + 1 <= kPageSize) {
                page = static_cast<int>(pages_.size() - 1);
                x = p.cursor_x;
                y = p.shelf_y;
                p.cursor_x += w + 1;
                p.shelf_h = std::max(p.shelf_h, h);
                return true;
            }
        }
        Page fresh;
        fresh.rgba.assign(static_cast<size_t>(kPageSize) * kPageSize * 4, 0);
        // Texels are white with zero alpha, and glyphs later write only the alpha channel, so the
        // colour is the same at glyph edges and in the gaps.
        for (size_t i = 0; i < fresh.rgba.size(); i += 4) fresh.rgba[i] = fresh.rgba[i + 1] = fresh.rgba[i + 2] = 255;
        fresh.shelf_y = 1;
        fresh.cursor_x = 1;
        pages_.push_back(std::move(fresh));
    }
    return false;
}

// Renders a glyph into the atlas on first use and remembers the outcome. Blank glyphs such as a
// space, and those that fail to load, are stored with default values too, so they are not
// attempted again. The face index must be valid.
const AtlasGlyph& FontEngine::glyph(int face, uint32_t glyph, float size) {
    int32_t s64 = to64(size);
    uint64_t key = (static_cast<uint64_t>(face) << 56) ^ (static_cast<uint64_t>(s64) << 32) ^ glyph;
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    AtlasGlyph g;
    Face& f = *faces_[face];
    // A FreeType face has one active size, so it is set again only when the last glyph drawn from
    // this face had another. At 72 dpi a point equals a pixel, which lets the 1/64 px value pass
    // unchanged.
    if (f.raster_size != s64) {
        FT_Set_Char_Size(f.ft, 0, s64, 72, 72);
        f.raster_size = s64;
    }
    if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) == 0) {
        FT_Bitmap& bm = f.ft->glyph->bitmap;
        int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
        int page, x, y;
        if (w > 0 && h > 0 && place(w, h, page, x, y)) {
            Page& p = pages_[page];
            for (int row = 0; row < h; ++row) {
                for (int col = 0; col < w; ++col) {
                    const uint8_t* src = bm.buffer + row * bm.pitch;
                    uint8_t cov =
                        bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255 : src[col];
                    p.rgba[(static_cast<size_t>(y + row) * kPageSize + x + col) * 4 + 3] = cov;
                }
            }
            // Only the pixels change here; the upload waits for page_texture, so many new glyphs
            // cost one upload.
            p.dirty = true;
            g.page = page;
            g.u0 = static_cast<float>(x) / kPageSize;
            g.v0 = static_cast<float>(y) / kPageSize;
            g.u1 = static_cast<float>(x + w) / kPageSize;
            g.v1 = static_cast<float>(y + h) / kPageSize;
            g.left = f.ft->glyph->bitmap_left;
            g.top = f.ft->glyph->bitmap_top;
            g.width = w;
            g.height = h;
        }
    }
    return glyphs_.emplace(key, g).first->second;
}

// Replaces the texture when the page has gained glyphs. The old handle is released in the process,
// so callers should ask again after new glyphs instead of keeping a handle.
TextureHandle FontEngine::page_texture(int page, RenderInterface& render) {
    Page& p = pages_[page];
    if (p.dirty || !p.has_texture) {
        if (p.has_texture) render.release_texture(p.handle);
        p.has_texture = render.generate_texture(p.handle, p.rgba.data(), {kPageSize, kPageSize});
        // After a failed upload the handle is 0 and has_texture stays false, so the next call
        // tries again.
        if (!p.has_texture) p.handle = 0;
        p.dirty = false;
    }
    return p.handle;
}

// Drops the textures but keeps the pixels, so glyph positions remain valid and page_texture can
// rebuild each page on demand.
void FontEngine::release_textures(RenderInterface& render) {
    for (Page& p : pages_) {
        if (p.has_texture) render.release_texture(p.handle);
        p.has_texture = false;
        p.dirty = true;
    }
}

}  // namespace qrml
