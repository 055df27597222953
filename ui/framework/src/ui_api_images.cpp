// Textures mods create from guest pixels or encoded image bytes, named "?/mod_api/<id>", and image elements that
// show them.
#include <mutex>
#include <unordered_set>

#include "console/runtime/overlays.h"
#include "ui/core/ui_state.h"
#include "ui/framework/ui_api.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/framework/ui_widgets.h"
#include "ui_api_guest.h"

namespace vanticui {
namespace {

using guest::kNone;
using guest::kRoot;
// Each texture's bytes are copied once more into the image store; a mod cannot ask for more than this at once.
constexpr uint64_t kMaxTextureBytes = 256ull << 20;

// The mutex guards both the set and the counter, since mods may create and destroy textures from
// different threads.
struct TextureState {
    std::mutex mutex;
    std::unordered_set<uint32_t> live_ids;
    // Counts up and is not wound back when a texture is destroyed, so a stale id does not soon
    // come to mean a newer texture.
    int32_t next_id = 0;
};

TextureState& texture_state() {
    static TextureState state;
    return state;
}

std::string texture_name(uint32_t id) { return "?/mod_api/" + std::to_string(id); }

// Scratch space reused by both creation exports, one per thread so that they need no lock while
// filling it. It holds the bytes in plain order after read_bytes has undone the guest's word
// layout, and each call overwrites it.
thread_local std::vector<char> swapped_image_bytes;

// Takes the number and records it as live under one lock, so two threads cannot get the same id.
// The lock is released on return, before the caller queues the image.
uint32_t new_texture_id() {
    TextureState& state = texture_state();
    std::lock_guard lock(state.mutex);
    const uint32_t id = uint32_t(state.next_id++);
    state.live_ids.insert(id);
    return id;
}

}  // namespace
}  // namespace vanticui

extern "C" {

using namespace vanticui;

void vanticui_create_texture_rgba32(uint8_t* rdram, vantic_context* ctx) {
    const uint32_t width = guest::arg(rdram, ctx, 1);
    const uint32_t height = guest::arg(rdram, ctx, 2);
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (width == 0 || height == 0) mod_fatal_error("attempted to create a texture of zero width or height");
    // A size equal to the limit passes: 8192 by 8192 pixels at 4 bytes each is exactly 256 MiB.
    // The limit also lies below 4 GiB, so the cast to uint32_t in the next step loses nothing.
    if (bytes > kMaxTextureBytes) mod_fatal_error("attempted to create a texture larger than 256 MiB");
    guest::read_bytes(rdram, guest::arg(rdram, ctx, 0), uint32_t(bytes), swapped_image_bytes, "a texture's pixels");
    const uint32_t id = new_texture_id();
    queue_image_from_bytes_rgba32(texture_name(id), swapped_image_bytes, width, height);
    guest::return_int(ctx, int32_t(id));
}

void vanticui_create_texture_image_bytes(uint8_t* rdram, vantic_context* ctx) {
    // The length counts encoded bytes; no width or height is passed, as the image file format
    // carries them.
    const uint32_t length = guest::arg(rdram, ctx, 1);
    if (length > kMaxTextureBytes) mod_fatal_error("attempted to create a texture larger than 256 MiB");
    guest::read_bytes(rdram, guest::arg(rdram, ctx, 0), length, swapped_image_bytes, "a texture's image bytes");
    const uint32_t id = new_texture_id();
    queue_image_from_bytes_file(texture_name(id), swapped_image_bytes);
    guest::return_int(ctx, int32_t(id));
}

void vanticui_destroy_texture(uint8_t* rdram, vantic_context* ctx) {
    const uint32_t id = guest::arg(rdram, ctx, 0);
    TextureState& state = texture_state();
    std::lock_guard lock(state.mutex);
    // erase returns 0 both for an id that was never handed out and for one already destroyed, so a
    // second destroy is a mod fault. The mutex stays held during release_image, which fixes the
    // lock order as this mutex first and the UI lock second. Code holding the UI lock must not
    // wait for this mutex.
    if (state.live_ids.erase(id) == 0) mod_fatal_error("attempted to destroy texture that doesn't exist!");
    // release_image takes the UI lock, so the release never races the draw hook's use of the texture table.
    release_image(texture_name(id));
}

void vanticui_create_imageview(uint8_t* rdram, vantic_context* ctx) {
    ContextId context{guest::arg(rdram, ctx, 0)};
    const uint32_t parent_id = guest::arg(rdram, ctx, 1);
    Element* parent = nullptr;
    // Follows the same parent rules as parent_arg in ui_api.cpp, which is local to that file: -2
    // is the root of the given context, -1 leaves the parent null, and other ids must name an
    // element.
    if (parent_id == kRoot) {
        parent = context.get_root_element();
    } else if (parent_id != kNone) {
        Style* style = *ResourceId{parent_id};
        if (!style->is_element()) mod_fatal_error("attempted to create an element under a style");
        parent = static_cast<Element*>(style);
    }
    // The element is tied to the texture by name, so the string must be built by texture_name just
    // as it was at creation.
    Image* image = context.create_element<Image>(parent, texture_name(guest::arg(rdram, ctx, 2)));
    guest::return_int(ctx, int32_t(image->get_resource_id().slot_id));
}

void vanticui_set_imageview_texture(uint8_t* rdram, vantic_context* ctx) {
    const uint32_t id = guest::arg(rdram, ctx, 0);
    // The root id is handled before the lookup because it is a reserved number and not a slot.
    Style* target = id == kRoot ? get_current_context().get_root_element() : *ResourceId{id};
    if (!target->is_element()) mod_fatal_error("attempted to set texture of non-element");
    static_cast<Element*>(target)->set_src(texture_name(guest::arg(rdram, ctx, 1)));
}

}  // extern "C"

namespace vanticui {

// ui_export_table copies these entries into the joined table, and register_ui_image_exports walks
// them, so a new image export needs adding here only.
const std::vector<UiExport>& ui_image_export_table() {
    static const std::vector<UiExport> table = {
        {"vanticui_create_texture_rgba32", &vanticui_create_texture_rgba32},
        {"vanticui_create_texture_image_bytes", &vanticui_create_texture_image_bytes},
        {"vanticui_destroy_texture", &vanticui_destroy_texture},
        {"vanticui_create_imageview", &vanticui_create_imageview},
        {"vanticui_set_imageview_texture", &vanticui_set_imageview_texture},
    };
    return table;
}

void register_ui_image_exports() {
    for (const UiExport& entry : ui_image_export_table()) {
        vantic::overlays::register_base_export(entry.name, entry.function);
    }
}

}  // namespace vanticui
