// The render interface's device objects and per-frame state; tests reach it to read sizes and counts.
#pragma once

#include <concurrentqueue.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "renderer/interface/render_builders.h"
#include "renderer/interface/render_interface.h"
#include "ui/engine/render_interface.h"

namespace vanticui {

// The name is the key that load_texture looks up. Width and height are read for raw pixels alone;
// an encoded file brings its own size, which the decoder reports.
struct ImageFromBytes {
    uint32_t type = 0;  // 0: an encoded file; 1: raw RGBA pixels
    uint32_t width = 0;
    uint32_t height = 0;
    std::string name;
    std::vector<char> bytes;
};

using Matrix4 = std::array<float, 16>;  // column-major
inline constexpr Matrix4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class RmlRenderInterface_PRISMO_impl : public qrml::RenderInterface {
public:
    struct DynamicBuffer {
        std::unique_ptr<PRISMO::RenderBuffer> buffer;
        uint64_t size = 0;
        uint64_t bytes_used = 0;
        // Everything pushed this frame, including what went into buffers it outgrew.
        uint64_t frame_bytes = 0;
        uint8_t* mapped_data = nullptr;
        PRISMO::RenderBufferFlags flags = 0;
    };
    // The descriptor set points at the texture, so the two are moved and retired as one entry. An
    // upload leaves the texture in the COPY_DEST layout while the set names SHADER_READ, which is
    // why transitioned starts out false.
    struct TextureHandle {
        std::unique_ptr<PRISMO::RenderTexture> texture;
        std::unique_ptr<PRISMO::RenderDescriptorSet> set;
        bool transitioned = false;
    };

    // Null when one of the device objects could not be made.
    static std::unique_ptr<RmlRenderInterface_PRISMO_impl> create(PRISMO::RenderInterface* interface,
                                                                  PRISMO::RenderDevice* device, uint32_t sample_count);
    RmlRenderInterface_PRISMO_impl(PRISMO::RenderInterface* interface, PRISMO::RenderDevice* device);
    ~RmlRenderInterface_PRISMO_impl() override;

    void render_geometry(const qrml::Vertex* vertices, int vertex_count, const int* indices, int index_count,
                         qrml::TextureHandle texture, qrml::Vec2 translation) override;
    void enable_scissor(bool enable) override { scissor_enabled = enable; }
    void set_scissor(int x, int y, int width, int height) override;
    // An unknown name still succeeds, with the missing texture and a size of 1x1. False means that
    // decoding, or making the descriptor set, failed.
    bool load_texture(qrml::TextureHandle& handle, qrml::Vec2i& dimensions, const std::string& source) override;
    bool generate_texture(qrml::TextureHandle& handle, const uint8_t* rgba, qrml::Vec2i dimensions) override;
    // Handles 0 and 1 and handles not in the map are ignored.
    void release_texture(qrml::TextureHandle handle) override;
    void set_transform(const float* row_major) override;

    void start(PRISMO::RenderCommandList* list, int width, int height);
    void end(PRISMO::RenderCommandList* list, PRISMO::RenderFramebuffer* framebuffer);
    // Hands the image to the concurrent queue and touches neither the map nor the device. It
    // becomes visible to lookups once load_texture drains the queue.
    void queue_image(ImageFromBytes image);

    PRISMO::RenderInterface* interface;
    PRISMO::RenderDevice* device;
    int32_t scissor_x = 0, scissor_y = 0, scissor_width = 0, scissor_height = 0;
    int32_t window_width = 0, window_height = 0;
    PRISMO::RenderMultisampling multisampling;
    Matrix4 projection_mtx{};
    Matrix4 transform_mtx{};
    Matrix4 mvp{};
    // Keyed by the handle given to the engine. Entries 0 and 1 appear when texture_for is first
    // asked for them; the others take their number from texture_count.
    std::unordered_map<uint64_t, TextureHandle> textures;
    // Next free handle. It starts at 2 because 0 and 1 are reserved, and it is not wound back when
    // a creation fails, so a number is not handed out twice.
    uint64_t texture_count = 2;
    DynamicBuffer vertex_buffer;
    DynamicBuffer index_buffer;
    std::unique_ptr<PRISMO::RenderSampler> linear_sampler;
    std::unique_ptr<PRISMO::RenderShader> vertex_shader, pixel_shader;
    PRISMO::RenderDescriptorSetBuilder sampler_set_builder;
    std::unique_ptr<PRISMO::RenderDescriptorSet> sampler_set;
    PRISMO::RenderDescriptorSetBuilder texture_set_builder;
    std::unique_ptr<PRISMO::RenderPipelineLayout> pipeline_layout;
    std::unique_ptr<PRISMO::RenderPipeline> pipeline, msaa_pipeline;
    std::unique_ptr<PRISMO::RenderTexture> msaa_texture, resolve_texture;
    std::unique_ptr<PRISMO::RenderFramebuffer> msaa_framebuffer;
    std::unique_ptr<PRISMO::RenderDescriptorSet> screen_texture_set;
    std::unique_ptr<PRISMO::RenderBuffer> screen_vertex_buffer;
    std::unique_ptr<PRISMO::RenderCommandQueue> copy_queue;
    std::unique_ptr<PRISMO::RenderCommandList> copy_command_list;
    std::unique_ptr<PRISMO::RenderBuffer> upload_buffer;
    // Each upload waits on this fence before it returns, so the one copy command list can be
    // recorded again straight away.
    std::unique_ptr<PRISMO::RenderCommandFence> copy_command_fence;
    // Capacity of upload_buffer in bytes. It must be 0 whenever that buffer is null, since
    // upload_to_texture compares against this number and not the pointer.
    uint64_t upload_buffer_size = 0;
    uint32_t texture_binding = 0;
    PRISMO::RenderInputSlot vertex_slot{0, 20, PRISMO::RenderInputSlotClassification::PER_VERTEX_DATA};
    PRISMO::RenderCommandList* list = nullptr;
    bool scissor_enabled = false;
    std::vector<std::unique_ptr<PRISMO::RenderBuffer>> stale_buffers;
    // Released textures with the frame they left in: a list recorded before the release may still read them
    // until it has run, so they are destroyed two frames later.
    std::vector<std::pair<uint64_t, TextureHandle>> retired_textures;
    uint64_t frame_number = 0;
    // The 1024 is an initial capacity, not a limit: enqueue allocates more when it is exceeded.
    moodycamel::ConcurrentQueue<ImageFromBytes> image_queue{1024};
    // Images stay here after they are loaded, so asking for the same name again decodes it again
    // into a new handle. The first image queued under a name is kept.
    std::unordered_map<std::string, ImageFromBytes> image_from_bytes_map;
    // Set when the offscreen target of the current size could not be made; the frame then draws nothing.
    bool frame_failed = false;

    bool resize_dynamic_buffer(DynamicBuffer& buffer, uint64_t size, bool map);
    // Expects tightly packed RGBA rows. Returns false for a zero side or one above the device
    // limit.
    bool create_texture(uint64_t handle, const uint8_t* data, uint32_t width, uint32_t height);

private:
    bool build_pipelines(uint32_t sample_count);
    bool build_copy_objects();
    bool make_offscreen_targets(int width, int height);
    bool push_bytes(DynamicBuffer& buffer, const void* data, uint64_t bytes, uint64_t& offset);
    // Null for an unknown handle. The pointer goes into the map, so it holds until that entry is
    // erased; adding other textures does not move it.
    TextureHandle* texture_for(uint64_t handle);
    // Reads width x height x 4 bytes from data and returns once the copy has run.
    bool upload_to_texture(PRISMO::RenderTexture* texture, const uint8_t* data, uint32_t width, uint32_t height);
    bool submit_copies();
    // Reports nothing; callers look the handle up in the map afterwards to learn whether it was
    // added.
    void add_texture(uint64_t handle, std::unique_ptr<PRISMO::RenderTexture> texture);
    void drain_image_queue();
    // The texture, width and height are written on success alone.
    bool decode_image(const ImageFromBytes& image, std::unique_ptr<PRISMO::RenderTexture>& texture, uint32_t& width,
                      uint32_t& height);
    void composite(PRISMO::RenderFramebuffer* framebuffer);
    void bind_geometry_buffers(uint64_t vertex_offset, uint64_t vertex_bytes, uint64_t index_offset,
                               uint64_t index_bytes);
};

// Rows of `row_bytes` padded up to a multiple of 256.
void CalculateTextureRowWidthPadding(uint32_t row_width, uint32_t& padded_row_width, uint32_t& padding);

}  // namespace vanticui
