/*
 * Connects texture packs to the mod content system. Registration hands the context callbacks that
 * forward to a TexturePackHost, a shared do-nothing host is there for use without a real one, and
 * a small classifier checks the form of the option that switches a pack.
 */
#include "game/mods/texture_packs.h"

#include <variant>

namespace vantic::mods {

// The callbacks capture host by reference, so it must outlive their use by the context.
ModContentTypeId register_texture_pack_content(ModContext& context, TexturePackHost& host) {
    ModContentType type;
    type.marker_file = "prismo.json";
    type.runtime_toggle = true;
    type.enable_callback = [&host](ModContext& ctx, const ModHandle& mod) { host.enable_texture_pack(ctx, mod); };
    type.disable_callback = [&host](ModContext&, const ModHandle& mod) { host.disable_texture_pack(mod); };
    type.reorder_callback = [&host](ModContext&) { host.trigger_texture_pack_update(); };
    // The content type goes first because the container type refers to it by the id returned here.
    ModContentTypeId id = context.register_content_type(type);
    context.register_container_type("pmz", {id}, false);
    return id;
}

TexturePackHost& null_texture_pack_host() {
    struct NullHost final : TexturePackHost {
        void enable_texture_pack(ModContext&, const ModHandle&) override {}
        void disable_texture_pack(const ModHandle&) override {}
        void trigger_texture_pack_update() override {}
    };
    static NullHost host;
    return host;
}

TexturePackOptionForm texture_pack_option_form(const config::ConfigOption& option) {
    // The id is tested before the form, so other options are NotSpecial whatever their type.
    if (option.id != texture_pack_enabled_option_id) return TexturePackOptionForm::NotSpecial;
    const auto* choices = std::get_if<config::ConfigOptionEnum>(&option.details);
    if (option.type != config::ConfigOptionType::Enum || choices == nullptr) return TexturePackOptionForm::NotEnum;
    if (choices->options.size() != 2) return TexturePackOptionForm::WrongChoiceCount;
    return TexturePackOptionForm::Switch;
}

}  // namespace vantic::mods
