/*
 * Joins the mod system to the runtime and to the renderer's texture packs. start_mod_system builds
 * the one facade and installs it behind the runtime's mod and mod-configuration functions.
 * register_texture_pack_content then lets mods carry texture packs, whose requests pass through
 * RendererTexturePacks into the renderer, while the renderer looks up a mod's order and file by
 * id.
 */
#include "app/startup/mod_system.h"

#include <variant>

#include "app/renderer/prismo_context.h"
#include "app/renderer/texture_pack_actions.h"
#include "console/runtime/mods.h"
#include "game/mods/mod_config_facade.h"
#include "game/mods/texture_packs.h"

namespace qvc {
namespace {

using vantic::mods::ModContext;
using vantic::mods::ModHandle;

// The mod system's texture-pack requests become actions the renderer context applies before its next display list.
class RendererTexturePacks final : public vantic::mods::TexturePackHost {
public:
    // Enables the pack itself first and then applies the mod's own switch, if it has one. The
    // second step follows the stored setting, so a pack can be enabled as a mod and still be
    // switched off.
    void enable_texture_pack(ModContext& context, const ModHandle& mod) override {
        const std::string& id = mod.manifest.mod_id;
        renderer::queue_texture_pack_action(renderer::TexturePackEnableAction{id});
        const vantic::config::ConfigSchema& schema = context.get_mod_config_schema(id);
        const auto option = schema.options_by_id.find(vantic::mods::texture_pack_enabled_option_id);
        // An option that is missing or is not a switch says nothing about the pack, so the enable
        // action queued above stands alone.
        if (option == schema.options_by_id.end() ||
            vantic::mods::texture_pack_option_form(schema.options[option->second]) !=
                vantic::mods::TexturePackOptionForm::Switch) {
            return;
        }
        const vantic::config::ConfigValue value =
            context.get_mod_config_value(id, vantic::mods::texture_pack_enabled_option_id);
        const auto* index = std::get_if<std::uint32_t>(&value);
        // The switch is stored as an option index: 0 is off, and a value of another type also
        // counts as off.
        if (index != nullptr && *index != 0) {
            renderer::secondary_enable_texture_pack(id);
        } else {
            renderer::secondary_disable_texture_pack(id);
        }
    }
    void disable_texture_pack(const ModHandle& mod) override { renderer::disable_texture_pack(mod.manifest.mod_id); }
    void trigger_texture_pack_update() override { renderer::trigger_texture_pack_update(); }
};

}  // namespace

vantic::mods::ModFacade& mod_facade() {
    static vantic::mods::ModFacade facade;
    return facade;
}

void start_mod_system() {
    vantic::mods::set_mods_backend(vantic::mods::make_mods_backend(mod_facade()));
    vantic::mods::set_mod_config_backend(vantic::mods::make_mod_config_backend(mod_facade()));
}

void register_texture_pack_content() {
    // Static, because the registered content keeps calling the host long after this function has
    // returned.
    static RendererTexturePacks host;
    mod_facade().with_context([](ModContext& context) { vantic::mods::register_texture_pack_content(context, host); });
    renderer::ModLookup mods;
    mods.order_index = [](const std::string& id) { return int64_t(vantic::mods::get_mod_order_index(id)); };
    mods.filename = [](const std::string& id) { return vantic::mods::get_mod_filename(id).string(); };
    renderer::set_texture_pack_mods(std::move(mods));
}

}  // namespace qvc
