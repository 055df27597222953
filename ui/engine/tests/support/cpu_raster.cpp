/*
 * Draws the engine's triangles in software into an RGBA8 image in memory, so tests can check
 * pixels without a GPU. Textures arrive by name, answered only from images a test provided, or as
 * raw pixels; either way a copy is stored under a fresh handle that render_geometry later looks
 * up. A draw clips to the scissor, tests pixel centres against each triangle, samples the texture
 * and blends onto the target. Nothing here clears the target between frames, so a test that
 * renders twice must do it. compare_golden judges a finished image against a stored PNG.
 */
#include "support/cpu_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Private copies, so a test may also link a library that carries its own.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace qrml::test {

Colour Image::at(int x, int y) const {
    // Rows are packed from the top with 4 bytes a pixel: at width 200, (3, 2) starts at byte (2 *
    // 200 + 3) * 4 = 1612. Nothing checks the range, so callers must stay inside the image.
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool Image::save_png(const std::string& path) const {
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

bool Image::load_png(const std::string& path, Image& out) {
    int w, h, n;
    // The last argument forces four channels whatever the file holds; n receives the file's own
    // count and is not used.
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    // On failure `out` keeps its old contents.
    if (!data) return false;
    out.width = w;
    out.height = h;
    out.rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    return true;
}

CpuRaster::CpuRaster(int width, int height, Colour clear_colour) {
    target_.width = width;
    target_.height = height;
    // Must come before clear, which fills only the bytes that exist.
    target_.rgba.resize(static_cast<size_t>(width) * height * 4);
    clear(clear_colour);
}

void CpuRaster::clear(Colour c) {
    for (size_t i = 0; i < target_.rgba.size(); i += 4) {
        target_.rgba[i] = c.r;
        target_.rgba[i + 1] = c.g;
        target_.rgba[i + 2] = c.b;
        target_.rgba[i + 3] = c.a;
    }
}

void CpuRaster::set_scissor(int x, int y, int width, int height) {
    // Only stored here. It takes effect when enable_scissor has switched it on, and is cut to the
    // target at draw time.
    sx_ = x;
    sy_ = y;
    sw_ = width;
    sh_ = height;
}

bool CpuRaster::load_texture(TextureHandle& handle, Vec2i& dimensions, const std::string& source) {
    // Noted before the lookup, so tests also see names that were refused.
    load_requests.push_back(source);
    auto it = named_.find(source);
    if (it == named_.end()) return false;
    // Handles start at 1 because render_geometry takes 0 as "no texture". Loading one source twice
    // gives two handles with separate copies.
    handle = next_++;
    textures_[handle] = it->second;
    dimensions = {it->second.width, it->second.height};
    return true;
}

bool CpuRaster::generate_texture(TextureHandle& handle, const uint8_t* rgba, Vec2i dimensions) {
    Image img;
    img.width = dimensions.x;
    img.height = dimensions.y;
    // Copies the pixels, so the caller's buffer may go after the call. It must hold width * height
    // * 4 bytes.
    img.rgba.assign(rgba, rgba + static_cast<size_t>(dimensions.x) * dimensions.y * 4);
    handle = next_++;
    textures_[handle] = std::move(img);
    ++generated;
    return true;
}

void CpuRaster::release_texture(TextureHandle handle) {
    textures_.erase(handle);
    // Counts each call, for named textures as well as generated ones, so it need not match
    // `generated`.
    ++released;
}

Colour CpuRaster::sample(const Image& tex, float u, float v) const {
    // Bilinear with clamp to edge; texel centres at half-integers.
    float x = u * tex.width - 0.5f, y = v * tex.height - 0.5f;
    // Floor and not a plain cast, which rounds towards zero: u = 0 gives x = -0.5, so x0 is -1 and
    // fx 0.5. Both columns then clamp to 0, giving the edge texel unmixed.
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = x - x0, fy = y - y0;
    auto texel = [&](int xi, int yi) {
        // Needs a texture of at least 1 x 1, or the clamp range would be inverted.
        xi = std::clamp(xi, 0, tex.width - 1);
        yi = std::clamp(yi, 0, tex.height - 1);
        return tex.at(xi, yi);
    };
    Colour c00 = texel(x0, y0), c10 = texel(x0 + 1, y0), c01 = texel(x0, y0 + 1), c11 = texel(x0 + 1, y0 + 1);
    auto mix = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
        return static_cast<uint8_t>(std::lround(top + (bottom - top) * fy));
    };
    return {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
            mix(c00.a, c10.a, c01.a, c11.a)};
}

void CpuRaster::render_geometry(const Vertex* vertices, int vertex_count, const int* indices, int index_count,
                                TextureHandle texture, Vec2 t) {
    // Counted before the texture lookup, so a call that draws nothing still counts.
    ++draw_calls;
    const Image* tex = nullptr;
    if (texture) {
        auto it = textures_.find(texture);
        // An unknown or released handle draws nothing at all, not an untextured shape.
        if (it == textures_.end()) return;
        tex = &it->second;
    }
    int clip_x0 = 0, clip_y0 = 0, clip_x1 = target_.width, clip_y1 = target_.height;
    if (scissor_on_) {
        // The scissor can only shrink the target's rectangle, which keeps the pixel writes below
        // inside the buffer. Right and bottom limits are exclusive.
        clip_x0 = std::max(clip_x0, sx_);
        clip_y0 = std::max(clip_y0, sy_);
        clip_x1 = std::min(clip_x1, sx_ + sw_);
        clip_y1 = std::min(clip_y1, sy_ + sh_);
    }
    // One or two leftover indices at the end are ignored.
    for (int i = 0; i + 2 < index_count; i += 3) {
        if (indices[i] >= vertex_count || indices[i + 1] >= vertex_count || indices[i + 2] >= vertex_count) continue;
        Vertex v[3] = {vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]};
        // Moves the local copies; the caller's vertices stay as they were.
        for (Vertex& x : v) x.position = {x.position.x + t.x, x.position.y + t.y};
        // Twice the signed area: (0,0), (10,0), (0,10) gives 100, and the opposite winding -100.
        float area = (v[1].position.x - v[0].position.x) * (v[2].position.y - v[0].position.y) -
                     (v[2].position.x - v[0].position.x) * (v[1].position.y - v[0].position.y);
        // Such a triangle covers no pixels, and the weights below divide by this value.
        if (area == 0) continue;
        // Swapping whole vertices carries colour and uv along. After it the edge values are
        // positive inside, so both windings are drawn.
        if (area < 0) std::swap(v[1], v[2]), area = -area;
        float minx = std::min({v[0].position.x, v[1].position.x, v[2].position.x});
        float maxx = std::max({v[0].position.x, v[1].position.x, v[2].position.x});
        float miny = std::min({v[0].position.y, v[1].position.y, v[2].position.y});
        float maxy = std::max({v[0].position.y, v[1].position.y, v[2].position.y});
        int x0 = std::max(clip_x0, static_cast<int>(std::floor(minx))),
            x1 = std::min(clip_x1, static_cast<int>(std::ceil(maxx)));
        int y0 = std::max(clip_y0, static_cast<int>(std::floor(miny))),
            y1 = std::min(clip_y1, static_cast<int>(std::ceil(maxy)));
        // The same formula as the area, so the three values add up to it. In the triangle above,
        // the point (2.5, 2.5) gives 50, 25 and 25, hence weights 0.5, 0.25 and 0.25.
        auto edge = [](Vec2 a, Vec2 b, float px, float py) {
            return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        };
        // Top-left rule, so pixels on an edge shared by two triangles are covered once.
        auto owns = [](Vec2 a, Vec2 b, float w) {
            if (w != 0) return w > 0;
            float dx = b.x - a.x, dy = b.y - a.y;
            // With y pointing down, an edge running right is a top edge and one running up is a
            // left edge. Neighbours walk their shared edge in opposite directions, so just one of
            // them owns it.
            return (dy == 0 && dx > 0) || dy < 0;
        };
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                float px = x + 0.5f, py = y + 0.5f;
                float w0 = edge(v[1].position, v[2].position, px, py);
                float w1 = edge(v[2].position, v[0].position, px, py);
                float w2 = edge(v[0].position, v[1].position, px, py);
                if (!owns(v[1].position, v[2].position, w0) || !owns(v[2].position, v[0].position, w1) ||
                    !owns(v[0].position, v[1].position, w2)) {
                    continue;
                }
                float b0 = w0 / area, b1 = w1 / area, b2 = w2 / area;
                auto lerp = [&](float a, float b, float c) { return a * b0 + b * b1 + c * b2; };
                float cr = lerp(v[0].colour.r, v[1].colour.r, v[2].colour.r);
                float cg = lerp(v[0].colour.g, v[1].colour.g, v[2].colour.g);
                float cb = lerp(v[0].colour.b, v[1].colour.b, v[2].colour.b);
                float ca = lerp(v[0].colour.a, v[1].colour.a, v[2].colour.a);
                if (tex) {
                    Colour s =
                        sample(*tex, lerp(v[0].uv.x, v[1].uv.x, v[2].uv.x), lerp(v[0].uv.y, v[1].uv.y, v[2].uv.y));
                    // Texture and vertex colour multiply, so a white vertex shows the texel
                    // unchanged.
                    cr *= s.r / 255.0f;
                    cg *= s.g / 255.0f;
                    cb *= s.b / 255.0f;
                    ca *= s.a / 255.0f;
                }
                float a = ca / 255.0f;
                uint8_t* d = &target_.rgba[(static_cast<size_t>(y) * target_.width + x) * 4];
                // Straight alpha: white with alpha 102 (a = 0.4) over 16 gives 102 + 9.6, stored
                // as 112.
                d[0] = static_cast<uint8_t>(std::lround(cr * a + d[0] * (1 - a)));
                d[1] = static_cast<uint8_t>(std::lround(cg * a + d[1] * (1 - a)));
                d[2] = static_cast<uint8_t>(std::lround(cb * a + d[2] * (1 - a)));
                // Alpha is not multiplied by itself, so an opaque backdrop stays at 255.
                d[3] = static_cast<uint8_t>(std::lround(ca + d[3] * (1 - a)));
            }
        }
    }
}

std::string compare_golden(const Image& actual, const std::string& golden_path, int tolerance, int max_bad) {
    std::string name = golden_path.substr(golden_path.find_last_of('/') + 1);
    // Drops the four characters of ".png", so the path must end in such an extension:
    // "goldens/a.png" gives "a".
    name = name.substr(0, name.size() - 4);
    // Being set is enough, even to an empty value. Nothing is compared then, and the result counts
    // as success.
    if (std::getenv("QRML_UPDATE_GOLDENS")) {
        actual.save_png(golden_path);
        return {};
    }
    Image golden;
    if (!Image::load_png(golden_path, golden)) {
        actual.save_png(name + ".actual.png");
        return "cannot read golden " + golden_path + " (actual saved as " + name + ".actual.png)";
    }
    // Has to come before the loop, which reads the golden at the actual image's offsets.
    if (golden.width != actual.width || golden.height != actual.height) return "golden size differs";
    Image diff = actual;
    int bad = 0;
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        int worst = 0;
        // A pixel is judged by its worst channel and counts once: at tolerance 2, differences of
        // 1, 3, 0 and 0 make one bad pixel.
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(actual.rgba[i + c] - golden.rgba[i + c]));
        bool off = worst > tolerance;
        bad += off;
        // Bad pixels turn pure red and the rest drop to a quarter of their brightness, so the
        // faults stand out. Alpha is forced opaque below to keep them visible.
        diff.rgba[i] = off ? 255 : actual.rgba[i] / 4;
        diff.rgba[i + 1] = off ? 0 : actual.rgba[i + 1] / 4;
        diff.rgba[i + 2] = off ? 0 : actual.rgba[i + 2] / 4;
        diff.rgba[i + 3] = 255;
    }
    if (bad <= max_bad) return {};
    actual.save_png(name + ".actual.png");
    diff.save_png(name + ".diff.png");
    return std::to_string(bad) + " pixels differ from " + golden_path + " by more than " + std::to_string(tolerance) +
           " (saved " + name + ".actual.png and " + name + ".diff.png)";
}

}  // namespace qrml::test
