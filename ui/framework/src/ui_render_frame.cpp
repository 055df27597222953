// One frame of interface drawing: start maps the geometry buffers and binds the pipeline, each geometry call
// streams its vertices and indices into them, end resolves and composites the offscreen target when there is one.
#include <cstring>

#include "base/platform/log.h"
#include "ui_render_interface_impl.h"

namespace vanticui {

using namespace PRISMO;

namespace {

// Both operands and the result are column-major, element (row, column) sitting at column * 4 +
// row. The product is a times b, so a vector meets b first. That is why mvp is built as projection
// times transform: the document's transform acts in pixels, and the result is then taken to clip
// space.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            out[column * 4 + row] = sum;
        }
    }
    return out;
}

// Pixel (x, y), y downwards, to clip (2x/width - 1, 1 - 2y/height).
Matrix4 orthographic(int width, int height) {
    // For a 1920 by 1080 target, x = 960 gives 960 * 2/1920 - 1 = 0, y = 0 gives 1 and y = 1080
    // gives -1. The negative m[5] turns the downward pixel axis into the upward clip axis.
    Matrix4 m{};
    m[0] = 2.0f / float(width);
    m[5] = -2.0f / float(height);
    // Depth is scaled almost flat, so a transform that moves geometry along z by up to 10000 units
    // still lands within the viewport's 0 to 1 range.
    m[10] = 0.0001f;
    m[12] = -1.0f;
    m[13] = 1.0f;
    m[14] = -0.0f;
    m[15] = 1.0f;
    return m;
}

// Sent as raw bytes with each draw: 64 for the matrix and 8 for the translation. The size must
// agree with the push constant range declared in the pipeline layout, so a new field means
// changing both.
struct PushConstants {
    Matrix4 transform;
    float translation[2];
};
static_assert(sizeof(PushConstants) == 72);

RenderTextureDesc target_desc(int width, int height, uint32_t samples) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(
        uint32_t(width), uint32_t(height), 1, RenderFormat::B8G8R8A8_UNORM, RenderTextureFlag::RENDER_TARGET);
    desc.multisampling.sampleCount = samples;
    desc.committed = true;
    return desc;
}

}  // namespace

bool RmlRenderInterface_PRISMO_impl::make_offscreen_targets(int width, int height) {
    // All three are dropped before anything can fail, the framebuffer ahead of the texture it
    // refers to. A zero size or a failed creation therefore leaves msaa_framebuffer null, which
    // start takes as a failed frame and as the signal to try again next time.
    msaa_framebuffer.reset();
    msaa_texture.reset();
    resolve_texture.reset();
    if (width <= 0 || height <= 0) return false;
    resolve_texture = device->createTexture(target_desc(width, height, 1));
    msaa_texture = device->createTexture(target_desc(width, height, multisampling.sampleCount));
    if (!resolve_texture || !msaa_texture) return false;
    const RenderTexture* attachments[] = {msaa_texture.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    msaa_framebuffer = device->createFramebuffer(desc);
    if (!msaa_framebuffer) return false;
    // The set must be pointed at the new resolve texture whenever the targets are rebuilt, because
    // composite samples through it and the former texture is gone.
    screen_texture_set->setTexture(texture_binding, resolve_texture.get(), RenderTextureLayout::SHADER_READ);
    return true;
}

// Must run before any geometry call of the frame, and end must follow it. With one sample no
// framebuffer is bound here, so draws go to the one already bound on the list; with more they go
// to the offscreen target.
void RmlRenderInterface_PRISMO_impl::start(RenderCommandList* frame_list, int width, int height) {
    list = frame_list;
    const bool msaa = multisampling.sampleCount > 1;
    // The comparison needs the previous frame's size, so window_width and window_height are
    // updated only further down.
    if (msaa && (width != window_width || height != window_height || !msaa_framebuffer)) {
        if (!make_offscreen_targets(width, height)) {
            platform::log::print(platform::log::Area::Renderer, "The interface's %dx%d target could not be created",
                                 width, height);
        }
    }
    // A failed frame still runs through to end, but render_geometry draws nothing and composite is
    // skipped. Without multisampling this is false.
    frame_failed = msaa && !msaa_framebuffer;
    list->setPipeline(msaa ? msaa_pipeline.get() : pipeline.get());
    list->setGraphicsPipelineLayout(pipeline_layout.get());
    list->setGraphicsDescriptorSet(sampler_set.get(), 0);
    window_width = width;
    window_height = height;
    projection_mtx = orthographic(width, height);
    // The transform outlives the frame while the projection may just have changed, so the product
    // is recomputed even when set_transform is not called again.
    mvp = multiply(projection_mtx, transform_mtx);
    while (!stale_buffers.empty()) stale_buffers.pop_back();
    ++frame_number;
    // An entry stamped 10 is kept through frame 11 and released when frame_number reaches 12.
    std::erase_if(retired_textures, [&](const auto& retired) { return retired.first + 2 <= frame_number; });
    for (DynamicBuffer* buffer : {&vertex_buffer, &index_buffer}) {
        // bytes_used is the write position in the current buffer and returns to zero when the
        // buffer is replaced. frame_bytes counts everything pushed this frame across replacements,
        // which is what end needs for sizing.
        buffer->bytes_used = 0;
        buffer->frame_bytes = 0;
        buffer->mapped_data = buffer->buffer ? static_cast<uint8_t*>(buffer->buffer->map()) : nullptr;
    }
    if (msaa && !frame_failed) {
        const RenderTextureBarrier barrier{msaa_texture.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        list->setFramebuffer(msaa_framebuffer.get());
        // Cleared to transparent, so that pixels the interface leaves untouched add nothing when
        // the image is composited.
        list->clearColor(0, RenderColor{0, 0, 0, 0});
    }
}

void RmlRenderInterface_PRISMO_impl::set_scissor(int x, int y, int width, int height) {
    scissor_x = x;
    scissor_y = y;
    scissor_width = width;
    scissor_height = height;
}

// Null restores the identity. Otherwise the row-major input is transposed into column-major
// storage, so its element 3, the x translation, ends up at index 12.
void RmlRenderInterface_PRISMO_impl::set_transform(const float* row_major) {
    if (row_major == nullptr) {
        transform_mtx = kIdentity;
    } else {
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) transform_mtx[column * 4 + row] = row_major[row * 4 + column];
        }
    }
    mvp = multiply(projection_mtx, transform_mtx);
}

// Appends the data and returns its offset, which is valid only for the buffer held at that moment.
// On false nothing was written and the caller must not draw.
bool RmlRenderInterface_PRISMO_impl::push_bytes(DynamicBuffer& buffer, const void* data, uint64_t bytes,
                                                uint64_t& offset) {
    const uint64_t end = buffer.bytes_used + bytes;
    if (end > buffer.size || buffer.mapped_data == nullptr) {
        // With 8000 of 10240 bytes used, pushing 4000 gives end = 12000 and a new buffer of 18000.
        // Resizing zeroes bytes_used, so this push lands at offset 0 and the earlier 8000 bytes
        // are not copied.
        if (!resize_dynamic_buffer(buffer, end + end / 2, true)) return false;
    }
    offset = buffer.bytes_used;
    buffer.bytes_used += bytes;
    buffer.frame_bytes += bytes;
    std::memcpy(buffer.mapped_data + offset, data, bytes);
    return true;
}

void RmlRenderInterface_PRISMO_impl::bind_geometry_buffers(uint64_t vertex_offset, uint64_t vertex_bytes,
                                                           uint64_t index_offset, uint64_t index_bytes) {
    const RenderViewport viewport{0, 0, float(window_width), float(window_height), 0, 1};
    list->setViewports(&viewport);
    RenderRect scissor{0, 0, window_width, window_height};
    if (scissor_enabled) {
        // The rectangle is stored as position and size but the list takes edges: x 10, y 20, width
        // 100, height 50 become 10, 20, 110, 70.
        scissor = {scissor_x, scissor_y, scissor_x + scissor_width, scissor_y + scissor_height};
    }
    list->setScissors(&scissor);
    const RenderIndexBufferView index_view{
        {index_buffer.buffer.get(), index_offset}, uint32_t(index_bytes), RenderFormat::R32_UINT};
    list->setIndexBuffer(&index_view);
    const RenderVertexBufferView vertex_view{{vertex_buffer.buffer.get(), vertex_offset}, uint32_t(vertex_bytes)};
    list->setVertexBuffers(0, &vertex_view, 1, &vertex_slot);
}

void RmlRenderInterface_PRISMO_impl::render_geometry(const qrml::Vertex* vertices, int vertex_count, const int* indices,
                                                     int index_count, qrml::TextureHandle texture,
                                                     qrml::Vec2 translation) {
    // The list is null outside start and end, so a stray call is ignored.
    if (list == nullptr || frame_failed || vertex_count <= 0 || index_count <= 0) return;
    TextureHandle* handle = texture_for(texture);
    if (handle == nullptr) return;
    const uint64_t vertex_bytes = uint64_t(vertex_count) * sizeof(qrml::Vertex);
    const uint64_t index_bytes = uint64_t(index_count) * 4;
    uint64_t vertex_offset = 0, index_offset = 0;
    // Both pushes come before binding because either may replace its buffer, and the views must
    // name the buffers that actually hold these bytes.
    if (!push_bytes(vertex_buffer, vertices, vertex_bytes, vertex_offset) ||
        !push_bytes(index_buffer, indices, index_bytes, index_offset)) {
        return;
    }
    bind_geometry_buffers(vertex_offset, vertex_bytes, index_offset, index_bytes);
    // The flag belongs to the texture, not the frame, so the barrier is recorded only at its first
    // draw.
    if (!handle->transitioned) {
        const RenderTextureBarrier barrier{handle->texture.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        handle->transitioned = true;
    }
    list->setGraphicsDescriptorSet(handle->set.get(), 1);
    const PushConstants constants{mvp, {translation.x, translation.y}};
    list->setGraphicsPushConstants(0, &constants);
    // Start index and base vertex are zero because the bound views already begin at this call's
    // offsets.
    list->drawIndexedInstanced(uint32_t(index_count), 1, 0, 0, 0);
}

// Resolves the multisampled image into the single-sample texture, then draws that over the given
// framebuffer. The barriers must surround the resolve: both textures need their copy layouts
// first, and the result must be readable before it is sampled.
void RmlRenderInterface_PRISMO_impl::composite(RenderFramebuffer* framebuffer) {
    const RenderTextureBarrier resolve_barriers[] = {{msaa_texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                     {resolve_texture.get(), RenderTextureLayout::RESOLVE_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, resolve_barriers, 2);
    list->resolveTexture(resolve_texture.get(), msaa_texture.get());
    const RenderTextureBarrier read_barrier{resolve_texture.get(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &read_barrier, 1);
    list->setFramebuffer(framebuffer);
    // The single-sample pipeline replaces the multisampled one bound by start, and the states
    // after it are set anew for this draw, including a full-window scissor in place of the last
    // element's.
    list->setPipeline(pipeline.get());
    list->setGraphicsPipelineLayout(pipeline_layout.get());
    list->setGraphicsDescriptorSet(sampler_set.get(), 0);
    list->setGraphicsDescriptorSet(screen_texture_set.get(), 1);
    const RenderViewport viewport{0, 0, float(window_width), float(window_height), 0, 1};
    list->setViewports(&viewport);
    const RenderRect scissor{0, 0, window_width, window_height};
    list->setScissors(&scissor);
    const RenderVertexBufferView view{{screen_vertex_buffer.get(), 0}, 60};
    list->setVertexBuffers(0, &view, 1, &vertex_slot);
    // The triangle's vertices are already in clip space, so neither projection nor translation may
    // move them.
    const PushConstants constants{kIdentity, {0, 0}};
    list->setGraphicsPushConstants(0, &constants);
    list->drawInstanced(3, 1, 0, 0);
}

void RmlRenderInterface_PRISMO_impl::end(RenderCommandList* frame_list, RenderFramebuffer* framebuffer) {
    list = frame_list;
    if (multisampling.sampleCount > 1 && !frame_failed) composite(framebuffer);
    for (DynamicBuffer* buffer : {&vertex_buffer, &index_buffer}) {
        if (buffer->mapped_data != nullptr) buffer->buffer->unmap();
        buffer->mapped_data = nullptr;
        // A buffer outgrown mid-frame holds only the frame's tail; make room for the whole frame now, so that the
        // same frame drawn again creates nothing.
        if (buffer->frame_bytes > buffer->size) {
            // Say 10000 bytes sit in a 10240 buffer: pushing 1000 grows it to 16500, and 16000
            // more to 25500. The frame's total is 27000, so it becomes 40500 here. It stays
            // unmapped until the next start maps it.
            resize_dynamic_buffer(*buffer, buffer->frame_bytes + buffer->frame_bytes / 2, false);
        }
    }
    list = nullptr;
}

}  // namespace vanticui
