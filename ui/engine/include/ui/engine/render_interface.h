// What the engine needs from a renderer: indexed geometry, scissor, textures and a transform.
#pragma once

#include <string>

#include "ui/engine/types.h"

namespace qrml {

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // Draws an indexed triangle list; texture 0 means untextured; translation is added to every position.
    virtual void render_geometry(const Vertex* vertices, int vertex_count, const int* indices, int index_count,
                                 TextureHandle texture, Vec2 translation) = 0;
    virtual void enable_scissor(bool enable) = 0;
    virtual void set_scissor(int x, int y, int width, int height) = 0;
    // Loads a texture by source name (a path, or a name beginning with '?' passed verbatim).
    virtual bool load_texture(TextureHandle& handle, Vec2i& dimensions, const std::string& source) = 0;
    // Creates a texture from tightly packed RGBA8 pixels.
    virtual bool generate_texture(TextureHandle& handle, const uint8_t* rgba, Vec2i dimensions) = 0;
    virtual void release_texture(TextureHandle handle) = 0;
    // A row-major 4x4 matrix, or null for identity.
    virtual void set_transform(const float* matrix) = 0;
};

}  // namespace qrml
