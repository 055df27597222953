#pragma once
// Texture packs as mod content: a container holding "prismo.json" ("pmz" files need no manifest). The mod
// system only tells the renderer's texture-pack host when a pack is enabled, disabled or moved; the host queues
// the work for the renderer and returns at once.
#include "game/mods/mod_context.h"

namespace vantic::mods {

class TexturePackHost {
public:
    virtual ~TexturePackHost() = default;
    virtual void enable_texture_pack(ModContext& context, const ModHandle& mod) = 0;
    virtual void disable_texture_pack(const ModHandle& mod) = 0;
    virtual void trigger_texture_pack_update() = 0;
};

// Registers the texture-pack content type and the "pmz" container; `host` must outlive the context. Returns the
// content type's id.
ModContentTypeId register_texture_pack_content(ModContext& context, TexturePackHost& host);

// A host that ignores every call, for programs and tests without a renderer.
TexturePackHost& null_texture_pack_host();

// The option through which a texture-pack mod switches its pack on and off while the mod stays enabled, and the
// forms it may come in; only a two-choice enum is a switch.
inline constexpr const char* texture_pack_enabled_option_id = "_vantic_texture_pack_enabled";
enum class TexturePackOptionForm { NotSpecial, Switch, NotEnum, WrongChoiceCount };
TexturePackOptionForm texture_pack_option_form(const config::ConfigOption& option);

}  // namespace vantic::mods
