// Loads the game module once per process, hands it the host-function table and registers its code sections.
#include "module_load.h"

#include <cstring>
#include <memory>
#include <vector>

#include "console/os/error_handling.h"
#include "console/runtime/rsp.h"
#include "gamecode_internal.h"

namespace qvc::gamecode::detail {

bool open_module(const std::filesystem::path& module, const std::string& recorded_stamp, const HostImports& imports,
                 ModuleExports& exports, platform::DynamicLibrary& library, std::string& error) {
    if (!library.open(module)) {
        error = "Could not load " + path_u8(module) + " (error " + library.error() + ").";
        return false;
    }
    auto init = reinterpret_cast<GameInitFunction>(library.symbol("qvc_game_init"));
    if (init == nullptr) {
        error = "The game module is invalid (no qvc_game_init).";
        return false;
    }
    std::memset(&exports, 0, sizeof(exports));
    exports.size = sizeof(ModuleExports);
    if (const int code = init(&imports, &exports); code != 0) {
        error = "The game module does not match this version (code " + std::to_string(code) + ").";
        return false;
    }
    if (exports.stamp == nullptr || std::strlen(exports.stamp) != recorded_stamp.size() ||
        std::memcmp(exports.stamp, recorded_stamp.data(), recorded_stamp.size()) != 0) {
        error = "The game module is from another version.";
        return false;
    }
    return true;
}

}  // namespace qvc::gamecode::detail

namespace qvc::gamecode {

namespace {

// Process-lifetime records: the module may keep the table's address, and the runtime keeps the section data.
HostImports imports{};
ModuleExports exports{};
bool loaded = false;
// Reachable from here for the whole process, so nothing counts them as leaked.
std::vector<platform::DynamicLibrary*>* const libraries = new std::vector<platform::DynamicLibrary*>();

}  // namespace

bool load(std::string& error) {
    if (loaded) {
        return true;
    }
    std::string recorded;
    if (!module_is_current() || !detail::read_file(detail::cache_dir() / detail::kStampFileName, recorded)) {
        error = "The game has not been prepared yet.";
        return false;
    }
    imports = make_host_imports();
    // Never unloaded, and a failed attempt's library stays open too: the module may still be referenced.
    auto* library = libraries->emplace_back(new platform::DynamicLibrary());
    if (!detail::open_module(detail::cache_dir() / detail::kModuleFileName, recorded, imports, exports, *library,
                             error)) {
        return false;
    }
    vantic::overlays::register_overlays(exports.sections, exports.overlays);
    loaded = true;
    return true;
}

bool is_loaded() { return loaded; }

}  // namespace qvc::gamecode

extern "C" void qvc_gamecode_entrypoint(std::uint8_t* rdram, vantic_context* ctx) {
    if (qvc::gamecode::exports.boot_entry != nullptr) {
        return qvc::gamecode::exports.boot_entry(rdram, ctx);
    }
    palimon::error_handling::message_box("The game has not been prepared yet. Start it from the launcher.");
    palimon::error_handling::quick_exit(__FILE__, __LINE__, "qvc_gamecode_entrypoint", 1);
}

extern "C" std::uint32_t qvc_gamecode_n_aspMain(std::uint8_t* rdram, std::uint32_t ucode_address) {
    using qvc::gamecode::exports;
    std::memcpy(exports.dmem, dmem, sizeof(dmem));
    const std::uint32_t result = exports.audio_microcode(rdram, ucode_address);
    std::memcpy(dmem, exports.dmem, sizeof(dmem));
    return result;
}
