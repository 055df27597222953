#include "qvc/mod_system.h"

#include "vantic/mods.h"
#include "vantic/mods/mod_config_facade.h"
#include "vantic/mods/texture_packs.h"

namespace qvc {

vantic::mods::ModFacade& mod_facade() {
    static vantic::mods::ModFacade facade;
    return facade;
}

void start_mod_system() {
    vantic::mods::set_mods_backend(vantic::mods::make_mods_backend(mod_facade()));
    vantic::mods::set_mod_config_backend(vantic::mods::make_mod_config_backend(mod_facade()));
}

void register_texture_pack_content() {
    // The renderer's texture-pack host does not exist yet; its seam takes the calls and does nothing.
    mod_facade().with_context([](vantic::mods::ModContext& context) {
        vantic::mods::register_texture_pack_content(context, vantic::mods::null_texture_pack_host());
    });
}

}  // namespace qvc
