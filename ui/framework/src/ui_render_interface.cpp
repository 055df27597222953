/*
 * Creates the device objects that interface drawing needs and passes the public calls on to the
 * implementation holding them. Creation is all or nothing: buffers, pipelines and copy objects are
 * built in turn, and the first failure discards the whole implementation. The public class then
 * holds a null pointer, and its start, end and image calls do nothing, just as before init and
 * after reset. The streaming buffers made here are left unmapped; starting a frame maps them, and
 * they are replaced by larger ones as geometry demands.
 */
#include "ui/framework/ui_render_interface.h"

#include <cstring>

#include "InterfacePSBlobSPIRV.h"
#include "InterfaceVSBlobSPIRV.h"
#include "base/platform/log.h"
#include "ui_render_interface_impl.h"

namespace vanticui {

using namespace PRISMO;

namespace {

// Must equal the size of the PushConstants structure that the drawing code sends, a 64-byte matrix
// and two floats.
constexpr uint32_t kPushConstantBytes = 72;
// Starting sizes in bytes, not limits; a push that does not fit allocates a larger buffer.
constexpr uint64_t kVertexBufferStart = 10240;
constexpr uint64_t kIndexBufferStart = 4096;

// Three vertices covering the target with the resolved interface image, opaque white.
struct ScreenVertex {
    // The same 20-byte layout as interface geometry: position at 0, colour at 8, texture
    // coordinates at 12. This lets the composite draw share the pipeline and vertex slot.
    float x, y;
    uint8_t rgba[4];
    float u, v;
};
// One oversized triangle covers the whole clip square. At the corner (1, -1) the coordinates
// interpolate to u = 1, v = 1, so the visible part shows the texture exactly once and the rest is
// clipped.
constexpr ScreenVertex kScreenTriangle[3] = {
    {-1, 1, {255, 255, 255, 255}, 0, 0}, {-1, -3, {255, 255, 255, 255}, 0, 2}, {3, 1, {255, 255, 255, 255}, 2, 0}};
static_assert(sizeof(kScreenTriangle) == 60);

RenderSamplerDesc linear_sampler_desc() {
    RenderSamplerDesc desc;
    desc.minFilter = desc.magFilter = RenderFilter::LINEAR;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    desc.addressU = desc.addressV = desc.addressW = RenderTextureAddressMode::CLAMP;
    return desc;
}

// The description stores the pointers it is given, so the elements and the slot must stay alive
// until the pipeline has been created. The sample count must match the target the pipeline draws
// to.
RenderGraphicsPipelineDesc pipeline_desc(const RenderShader* vs, const RenderShader* ps,
                                         const RenderPipelineLayout* layout, const RenderInputSlot* slot,
                                         const RenderInputElement* elements, uint32_t samples) {
    RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vs;
    desc.pixelShader = ps;
    desc.multisampling.sampleCount = samples;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
    RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    // Alpha uses ONE rather than source alpha so that coverage builds up properly: 0.5 over 0.5
    // gives 0.5 + 0.5 * 0.5 = 0.75.
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    desc.inputSlots = slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = elements;
    // Has to match the length of the array that build_pipelines passes in.
    desc.inputElementsCount = 3;
    return desc;
}

}  // namespace

// Rounds a row up to a multiple of 256: 1000 leaves remainder 232, so padding is 24 and the padded
// width 1024. A width of 512 or 0 gets no padding.
void CalculateTextureRowWidthPadding(uint32_t row_width, uint32_t& padded_row_width, uint32_t& padding) {
    padding = (row_width % 256) != 0 ? 256 - (row_width % 256) : 0;
    padded_row_width = row_width + padding;
}

RmlRenderInterface_PRISMO_impl::RmlRenderInterface_PRISMO_impl(PRISMO::RenderInterface* render_interface,
                                                               PRISMO::RenderDevice* render_device)
    : interface(render_interface), device(render_device) {
    projection_mtx = transform_mtx = mvp = kIdentity;
    // The flags must be set before the first resize_dynamic_buffer call, which creates the buffers
    // with them.
    vertex_buffer.flags = RenderBufferFlag::VERTEX;
    index_buffer.flags = RenderBufferFlag::INDEX;
}

RmlRenderInterface_PRISMO_impl::~RmlRenderInterface_PRISMO_impl() {
    textures.clear();
    stale_buffers.clear();
}

// Returns null on failure. A sample count of zero lets the device decide, while any other value is
// used as given.
std::unique_ptr<RmlRenderInterface_PRISMO_impl> RmlRenderInterface_PRISMO_impl::create(
    PRISMO::RenderInterface* interface, RenderDevice* device, uint32_t sample_count) {
    auto impl = std::make_unique<RmlRenderInterface_PRISMO_impl>(interface, device);
    if (sample_count == 0) {
        // The supported counts form a bit mask in which 8 stands for eight samples. There is no
        // step in between: without eight the interface draws with one sample and needs no
        // offscreen target.
        const bool eight = (device->getSampleCountsSupported(RenderFormat::B8G8R8A8_UNORM) & 8) != 0;
        sample_count = eight ? 8 : 1;
    }
    impl->multisampling.sampleCount = sample_count;
    const bool buffers = impl->resize_dynamic_buffer(impl->vertex_buffer, kVertexBufferStart, false) &&
                         impl->resize_dynamic_buffer(impl->index_buffer, kIndexBufferStart, false);
    if (!buffers || !impl->build_pipelines(sample_count) || !impl->build_copy_objects()) {
        platform::log::print(platform::log::Area::Renderer,
                             "The interface could not create its device objects; the interface is not drawn");
        return nullptr;
    }
    return impl;
}

// Builds the single-sample pipeline in every case, and the multisampled one with its compositing
// objects only for two samples or more.
bool RmlRenderInterface_PRISMO_impl::build_pipelines(uint32_t sample_count) {
    linear_sampler = device->createSampler(linear_sampler_desc());
    // The embedded shaders exist only as SPIR-V, so a device interface that wants another format
    // is refused here.
    const bool spirv = interface->getCapabilities().shaderFormat == RenderShaderFormat::SPIRV;
    if (!linear_sampler || !spirv) return false;
    vertex_shader =
        device->createShader(InterfaceVSBlobSPIRV, sizeof(InterfaceVSBlobSPIRV), "VSMain", RenderShaderFormat::SPIRV);
    pixel_shader =
        device->createShader(InterfacePSBlobSPIRV, sizeof(InterfacePSBlobSPIRV), "PSMain", RenderShaderFormat::SPIRV);
    sampler_set_builder.begin();
    sampler_set_builder.addImmutableSampler(1, linear_sampler.get());
    sampler_set_builder.addConstantBuffer(3, 1);
    sampler_set_builder.end();
    sampler_set = sampler_set_builder.create(device);
    texture_set_builder.begin();
    // The binding index is kept because textures are later attached to sets through it.
    texture_binding = texture_set_builder.addTexture(2);
    texture_set_builder.end();
    RenderPipelineLayoutBuilder layout;
    layout.begin(false, true);
    layout.addPushConstant(0, 0, kPushConstantBytes, RenderShaderStageFlag::VERTEX);
    // The order of these two calls fixes the set numbers used when drawing: the sampler is set 0,
    // bound once per pipeline setup, and the texture is set 1, changed for each draw.
    layout.addDescriptorSet(sampler_set_builder);
    layout.addDescriptorSet(texture_set_builder);
    layout.end();
    pipeline_layout = layout.create(device);
    if (!vertex_shader || !pixel_shader || !sampler_set || !pipeline_layout) return false;
    const RenderInputElement elements[3] = {{"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0},
                                            {"COLOR", 0, 1, RenderFormat::R8G8B8A8_UNORM, 0, 8},
                                            {"TEXCOORD", 0, 2, RenderFormat::R32G32_FLOAT, 0, 12}};
    // With one sample this pipeline draws the geometry itself; with more it draws the resolved
    // image onto the final framebuffer.
    pipeline = device->createGraphicsPipeline(
        pipeline_desc(vertex_shader.get(), pixel_shader.get(), pipeline_layout.get(), &vertex_slot, elements, 1));
    if (!pipeline) return false;
    if (sample_count < 2) return true;
    msaa_pipeline = device->createGraphicsPipeline(pipeline_desc(
        vertex_shader.get(), pixel_shader.get(), pipeline_layout.get(), &vertex_slot, elements, sample_count));
    // Created without a texture; make_offscreen_targets attaches the resolve texture once the
    // window size is known.
    screen_texture_set = texture_set_builder.create(device);
    screen_vertex_buffer =
        device->createBuffer({sizeof(kScreenTriangle), RenderHeapType::UPLOAD, RenderBufferFlag::VERTEX, false});
    if (!msaa_pipeline || !screen_texture_set || !screen_vertex_buffer) return false;
    void* mapped = screen_vertex_buffer->map();
    if (mapped == nullptr) return false;
    std::memcpy(mapped, kScreenTriangle, sizeof(kScreenTriangle));
    screen_vertex_buffer->unmap();
    return true;
}

bool RmlRenderInterface_PRISMO_impl::build_copy_objects() {
    copy_queue = device->createCommandQueue(RenderCommandListType::COPY);
    if (!copy_queue) return false;
    copy_command_list = copy_queue->createCommandList(RenderCommandListType::COPY);
    copy_command_fence = device->createCommandFence();
    return copy_command_list && copy_command_fence;
}

// Replaces the buffer without carrying its contents over, and resets the write position to match.
// With map true, success also means the new buffer is mapped and ready for writing.
bool RmlRenderInterface_PRISMO_impl::resize_dynamic_buffer(DynamicBuffer& buffer, uint64_t size, bool map) {
    if (buffer.mapped_data != nullptr) {
        buffer.buffer->unmap();
        buffer.mapped_data = nullptr;
    }
    // Moved aside rather than destroyed at once, because draws already recorded this frame may
    // still refer to it.
    if (buffer.buffer) stale_buffers.push_back(std::move(buffer.buffer));
    buffer.buffer = device->createBuffer({size, RenderHeapType::UPLOAD, buffer.flags, false});
    buffer.bytes_used = 0;
    // Size zero after a failure makes the next non-empty push see a buffer that is too small and
    // try to create one again.
    buffer.size = buffer.buffer ? size : 0;
    if (!buffer.buffer) return false;
    if (map) buffer.mapped_data = static_cast<uint8_t*>(buffer.buffer->map());
    return !map || buffer.mapped_data != nullptr;
}

RmlRenderInterface_PRISMO::RmlRenderInterface_PRISMO() = default;
RmlRenderInterface_PRISMO::~RmlRenderInterface_PRISMO() = default;

bool RmlRenderInterface_PRISMO::init(PRISMO::RenderInterface* interface, PRISMO::RenderDevice* device,
                                     uint32_t sample_count) {
    auto fresh = RmlRenderInterface_PRISMO_impl::create(interface, device, sample_count);
    // The previous implementation, if there is one, is destroyed here even when the new one
    // failed, so a failed init leaves nothing to draw with.
    impl_ = std::move(fresh);
    return impl_ != nullptr;
}

void RmlRenderInterface_PRISMO::reset() { impl_.reset(); }

// The pointer stays owned by this object and ends with reset or another init. It is null when init
// has not succeeded.
qrml::RenderInterface* RmlRenderInterface_PRISMO::get_rml_interface() { return impl_.get(); }

void RmlRenderInterface_PRISMO::start(PRISMO::RenderCommandList* list, int width, int height) {
    if (impl_) impl_->start(list, width, height);
}

void RmlRenderInterface_PRISMO::end(PRISMO::RenderCommandList* list, PRISMO::RenderFramebuffer* framebuffer) {
    if (impl_) impl_->end(list, framebuffer);
}

void RmlRenderInterface_PRISMO::queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) {
    // The leading 0 marks bytes in an image file's own format, for which the caller gives no
    // dimensions; raw RGBA pixels are marked 1 and carry their width and height.
    if (impl_) impl_->queue_image({0, 0, 0, name, bytes});
}

void RmlRenderInterface_PRISMO::queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes,
                                                              uint32_t width, uint32_t height) {
    if (impl_) impl_->queue_image({1, width, height, name, bytes});
}

}  // namespace vanticui
