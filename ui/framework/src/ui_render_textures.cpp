// Textures of the render interface: the two reserved 1x1 textures, textures the engine generates from pixels,
// and images queued by name that are decoded when the engine first asks for them. Every upload goes through the
// copy queue and is waited for, so a texture is complete before any frame reads it.
#include <cstring>

#include "renderer/texture_cache/image_data.h"
#include "renderer/texture_cache/texture_map.h"
#include "ui_render_interface_impl.h"

namespace vanticui {

using namespace PRISMO;

namespace {

// Opaque white in all four channels. It is also the handle given for a generated texture with an
// empty size.
constexpr uint64_t kWhiteTexture = 0;
// Zero in all four channels, so a name with no queued image samples as fully transparent.
constexpr uint64_t kMissingTexture = 1;

RenderTextureDesc sampled_desc(uint32_t width, uint32_t height) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(width, height, 1, RenderFormat::R8G8B8A8_UNORM);
    return desc;
}

}  // namespace

// Blocks until the copy queue has passed the fence. Callers depend on that wait: they reuse the
// command list and upload buffer, or destroy a local staging buffer, right after it returns. The
// list must already be ended.
bool RmlRenderInterface_PRISMO_impl::submit_copies() {
    const RenderCommandList* lists[] = {copy_command_list.get()};
    copy_queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copy_command_fence.get());
    return copy_queue->waitForCommandFence(copy_command_fence.get());
}

bool RmlRenderInterface_PRISMO_impl::upload_to_texture(RenderTexture* texture, const uint8_t* data, uint32_t width,
                                                       uint32_t height) {
    uint32_t row_pitch = 0, padding = 0;
    const uint32_t row_bytes = width * 4;
    // Copies from a buffer need padded rows. A width of 100 gives 400 bytes, padded to 512 with
    // 112 left over; a width of 64 gives exactly 256 and no padding.
    CalculateTextureRowWidthPadding(row_bytes, row_pitch, padding);
    const uint64_t needed = uint64_t(row_pitch) * height;
    // The old buffer can go at once because the previous upload was waited for. The size is zeroed
    // before the new allocation, so a failed one leaves a state that the next call will allocate
    // from again.
    if (upload_buffer_size < needed) {
        upload_buffer.reset();
        upload_buffer_size = 0;
        // Half as much again is reserved to spare later, slightly larger uploads a new buffer. For
        // 100x50 pixels, 512 x 50 = 25600 bytes are needed and 38400 are allocated.
        upload_buffer = device->createBuffer({needed + needed / 2, RenderHeapType::UPLOAD, RenderBufferFlag::NONE});
        if (!upload_buffer) return false;
        upload_buffer_size = needed + needed / 2;
    }
    auto* mapped = static_cast<uint8_t*>(upload_buffer->map());
    if (mapped == nullptr) return false;
    // Source rows are tight and destination rows are padded, so they are copied one at a time with
    // different strides. Without padding the two layouts match and one copy does it.
    if (padding != 0) {
        for (uint32_t row = 0; row < height; ++row) {
            std::memcpy(mapped + uint64_t(row) * row_pitch, data + uint64_t(row) * row_bytes, row_bytes);
        }
    } else {
        std::memcpy(mapped, data, needed);
    }
    upload_buffer->unmap();
    copy_command_list->begin();
    // The texture has to be in COPY_DEST before the copy is recorded, and it is left there; the
    // change for sampling is not made here.
    const RenderTextureBarrier barrier{texture, RenderTextureLayout::COPY_DEST};
    copy_command_list->barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    // The footprint takes its row width in pixels, hence the division by 4: a 512-byte pitch is
    // 128 pixels, even for an image 100 wide.
    copy_command_list->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(texture, 0),
        RenderTextureCopyLocation::PlacedFootprint(upload_buffer.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1,
                                                   row_pitch / 4));
    copy_command_list->end();
    return submit_copies();
}

// Takes ownership. A handle already in the map keeps its first texture, and the one passed in is
// destroyed on return, as it is when the descriptor set cannot be made.
void RmlRenderInterface_PRISMO_impl::add_texture(uint64_t handle, std::unique_ptr<RenderTexture> texture) {
    if (textures.count(handle) != 0) return;
    TextureHandle entry;
    entry.set = texture_set_builder.create(device);
    if (!entry.set) return;
    // Must come before the move below, which leaves the local pointer null.
    entry.set->setTexture(texture_binding, texture.get(), RenderTextureLayout::SHADER_READ);
    entry.texture = std::move(texture);
    textures.emplace(handle, std::move(entry));
}

bool RmlRenderInterface_PRISMO_impl::create_texture(uint64_t handle, const uint8_t* data, uint32_t width,
                                                    uint32_t height) {
    const uint64_t limit = device->getCapabilities().maxTextureSize;
    // A reported limit of 0 is treated as no limit.
    if (width == 0 || height == 0 || (limit != 0 && (width > limit || height > limit))) return false;
    auto texture = device->createTexture(sampled_desc(width, height));
    if (!texture || !upload_to_texture(texture.get(), data, width, height)) return false;
    add_texture(handle, std::move(texture));
    return textures.count(handle) != 0;
}

// Makes the reserved textures on first demand, so nothing has to be uploaded up front. If that
// fails the result is null and the next call tries again.
RmlRenderInterface_PRISMO_impl::TextureHandle* RmlRenderInterface_PRISMO_impl::texture_for(uint64_t handle) {
    auto found = textures.find(handle);
    if (found == textures.end() && (handle == kWhiteTexture || handle == kMissingTexture)) {
        const uint8_t value = handle == kWhiteTexture ? 0xFF : 0x00;
        const uint8_t pixel[4] = {value, value, value, value};
        create_texture(handle, pixel, 1, 1);
        found = textures.find(handle);
    }
    return found == textures.end() ? nullptr : &found->second;
}

bool RmlRenderInterface_PRISMO_impl::generate_texture(qrml::TextureHandle& handle, const uint8_t* rgba,
                                                      qrml::Vec2i dimensions) {
    // An empty size counts as success and yields the white texture, without using up a handle or
    // reading the pixels.
    if (dimensions.x <= 0 || dimensions.y <= 0) {
        handle = kWhiteTexture;
        return true;
    }
    // The handle is written before the upload is tried, so it has a new number even when the call
    // returns false.
    handle = texture_count++;
    return create_texture(handle, rgba, uint32_t(dimensions.x), uint32_t(dimensions.y));
}

void RmlRenderInterface_PRISMO_impl::release_texture(qrml::TextureHandle handle) {
    // The reserved textures are shared by whatever asks for them, so releasing one must not remove
    // it for the others.
    auto found = handle >= 2 ? textures.find(handle) : textures.end();
    if (found == textures.end()) return;
    // The entry leaves the map now, so the handle stops resolving, but its device objects live on
    // in the retired list, stamped with the current frame.
    retired_textures.emplace_back(frame_number, std::move(found->second));
    textures.erase(found);
}

void RmlRenderInterface_PRISMO_impl::queue_image(ImageFromBytes image) { image_queue.enqueue(std::move(image)); }

void RmlRenderInterface_PRISMO_impl::drain_image_queue() {
    ImageFromBytes image;
    while (image_queue.try_dequeue(image)) {
        // The name is copied out first because the image is moved into the map in the same call.
        // When the name is already there, emplace keeps the earlier image.
        const std::string name = image.name;
        image_from_bytes_map.emplace(name, std::move(image));
    }
}

bool RmlRenderInterface_PRISMO_impl::decode_image(const ImageFromBytes& image, std::unique_ptr<RenderTexture>& texture,
                                                  uint32_t& width, uint32_t& height) {
    const uint64_t limit = device->getCapabilities().maxTextureSize;
    if (image.type == 1) {
        // Raw pixels must be exactly width x height x 4 bytes, so the upload never reads past them.
        const uint64_t expected = uint64_t(image.width) * image.height * 4;
        if (image.width == 0 || image.height == 0 || expected != image.bytes.size()) return false;
        if (limit != 0 && (image.width > limit || image.height > limit)) return false;
    } else if (image.type != 0) {
        return false;
    }
    // Declared outside the branches because the recorded copies read from it: it has to outlive
    // submit_copies, not just the recording.
    std::unique_ptr<RenderBuffer> staging;
    std::unique_ptr<Texture> record;
    copy_command_list->begin();
    if (image.type == 0) {
        // The loader takes unsigned bytes and the image holds char, hence the copy.
        const std::vector<uint8_t> bytes(image.bytes.begin(), image.bytes.end());
        record.reset(loadTextureFromBytes(device, copy_command_list.get(), bytes, staging));
    } else {
        record = std::make_unique<Texture>();
        setRGBA32(record.get(), device, copy_command_list.get(), reinterpret_cast<const uint8_t*>(image.bytes.data()),
                  image.width, image.height, image.width * 4, staging);
    }
    copy_command_list->end();
    // Submitting comes first in the condition, so whatever was recorded has finished before any
    // return destroys the record and the staging buffer.
    if (!submit_copies() || !record || !record->texture) return false;
    width = record->width;
    height = record->height;
    texture = std::move(record->texture);
    return true;
}

bool RmlRenderInterface_PRISMO_impl::load_texture(qrml::TextureHandle& handle, qrml::Vec2i& dimensions,
                                                  const std::string& source) {
    // Draining here means an image queued before this call is found by it.
    drain_image_queue();
    auto found = image_from_bytes_map.find(source);
    // Not an error: the engine gets a drawable placeholder. An image queued later under this name
    // is picked up when the engine asks for it again.
    if (found == image_from_bytes_map.end()) {
        handle = kMissingTexture;
        dimensions = {1, 1};
        return true;
    }
    std::unique_ptr<RenderTexture> texture;
    uint32_t width = 0, height = 0;
    if (!decode_image(found->second, texture, width, height)) return false;
    // Taken after decoding, so a broken image uses up no number. The caller's handle and
    // dimensions are left alone until the texture is in the map.
    const uint64_t new_handle = texture_count++;
    add_texture(new_handle, std::move(texture));
    if (textures.count(new_handle) == 0) return false;
    handle = new_handle;
    dimensions = {int(width), int(height)};
    return true;
}

}  // namespace vanticui
