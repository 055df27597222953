// Runtime functions mod code imports from the game ("*"): its options, its version, paths and dependencies.
// Guest addresses are clipped to the RDRAM window; text results come from the guest heap.
#include "game/mods/mod_exports.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/platform/log.h"
#include "console/os/error_handling.h"
#include "console/runtime/heap.h"
#include "console/runtime/mods.h"
#include "console/runtime/overlays.h"
#include "console/runtime/saves.h"
#include "vantic_abi.h"

namespace vantic::mods {
namespace {

// Set by register_config_exports before it registers the first export, so the exports use it
// without a test. unmet_dependency_handler also copes with null.
ModFacade* export_facade = nullptr;
SaveFileService save_files{};

// Longest guest text an export reads; option ids and dependency ids are far shorter.
constexpr std::uint32_t max_guest_text = 4096;

// Guest registers are 64 bits wide and hold 32-bit results sign-extended, so 0x80001000 must be
// returned as 0xFFFFFFFF80001000.
gpr sign_extend(std::uint32_t value) {
    return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(value)));
}

// Copies a NUL-terminated guest string. Text that leaves the window, or has no NUL within its
// first 4096 bytes, gives an empty string rather than a cut one, so callers cannot tell it from a
// text that really is empty.
std::string guest_text(const std::uint8_t* rdram, gpr reg) {
    const auto address = static_cast<std::uint32_t>(reg);
    std::string text;
    for (std::uint32_t i = 0; i < max_guest_text && vantic_in_window(address + i, 1); ++i) {
        // Guest memory is kept as host-order words, so the bytes of each word lie reversed: guest
        // offset 0 is host offset 3, and offset 1 is 2.
        const char c = static_cast<char>(rdram[((address + i) ^ 3u) - VANTIC_RDRAM_VRAM_BASE]);
        if (c == '\0') return text;
        text.push_back(c);
    }
    return {};
}

// A misaligned address or one outside the window is skipped silently. An aligned word already has
// host byte order in RDRAM, so it is copied whole, without the ^ 3 that single bytes need.
void write_guest_word(std::uint8_t* rdram, gpr reg, std::uint32_t value) {
    const auto address = static_cast<std::uint32_t>(reg);
    if (address % 4 != 0 || !vantic_in_window(address, 4)) return;
    std::memcpy(rdram + (address - VANTIC_RDRAM_VRAM_BASE), &value, 4);
}

// v0 = a new guest block holding the text and a NUL, or 0 (nothing written) when the heap has no room.
void return_text(std::uint8_t* rdram, vantic_context* ctx, const std::string& text) {
    // Rounds up to a multiple of 16 that has room for the NUL: 15 characters take 16 bytes, 16
    // characters take 32, and an empty text still takes 16.
    auto* block = static_cast<std::uint8_t*>(alloc(rdram, (text.size() & ~std::size_t{15}) + 16));
    if (block == nullptr) {
        ctx->r2 = 0;
        return;
    }
    const auto address = VANTIC_RDRAM_VRAM_BASE + static_cast<std::uint32_t>(block - rdram);
    // Runs one step past the last character to write the NUL, with the same byte swap that
    // guest_text undoes.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        rdram[((address + i) ^ 3u) - VANTIC_RDRAM_VRAM_BASE] = static_cast<std::uint8_t>(c);
    }
    ctx->r2 = sign_extend(address);
}

// Shared by the three config getters: the option id is the guest string in a0, and each getter
// converts the resulting variant to its own return type.
config::ConfigValue option(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index) {
    const std::string id = guest_text(rdram, ctx->r4);
    return export_facade->with_context(
        [&](ModContext& context) { return context.get_mod_config_value(mod_index, id); });
}

// Converting a double outside the target range is undefined in C++, so the limits are handled
// before the cast. 3e9 gives 2147483647, NaN gives 0, and a value in range is cut towards zero:
// -2.9 becomes -2.
std::int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    if (value <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (value >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// A double goes through the signed range first, so -1.0 arrives as 0xFFFFFFFF and 3e9 as
// 0x7FFFFFFF. A value that is no number or bool, such as a string, gives 0.
void get_config_u32(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index) {
    const config::ConfigValue value = option(rdram, ctx, mod_index);
    std::uint32_t result = 0;
    if (auto* u = std::get_if<std::uint32_t>(&value)) result = *u;
    if (auto* d = std::get_if<double>(&value)) result = static_cast<std::uint32_t>(saturate(*d));
    if (auto* b = std::get_if<bool>(&value)) result = *b ? 1 : 0;
    ctx->r2 = sign_extend(result);
}

void get_config_double(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index) {
    const config::ConfigValue value = option(rdram, ctx, mod_index);
    // Clears the whole 64-bit register first, so that an option of another type reads as 0.0
    // instead of a leftover value.
    ctx->f0.u64 = 0;
    if (auto* u = std::get_if<std::uint32_t>(&value)) ctx->f0.d = static_cast<double>(*u);
    if (auto* d = std::get_if<double>(&value)) ctx->f0.d = *d;
    if (auto* b = std::get_if<bool>(&value)) ctx->f0.d = *b ? 1.0 : 0.0;
}

// The guest owns the returned block and gives it back through "vantic_free_config_string". An
// option that is not a string gives 0, the same answer as a full heap.
void get_config_string(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index) {
    const config::ConfigValue value = option(rdram, ctx, mod_index);
    if (auto* s = std::get_if<std::string>(&value)) {
        return_text(rdram, ctx, *s);
    } else {
        ctx->r2 = 0;
    }
}

// The guest passes three pointers, in a0 to a2, for major, minor and patch. Each is checked on its
// own, so one bad pointer does not stop the other two from being written.
void get_mod_version(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index) {
    const Version version =
        export_facade->with_context([&](ModContext& context) { return context.get_mod_version(mod_index); });
    write_guest_word(rdram, ctx->r4, static_cast<std::uint32_t>(version.major));
    write_guest_word(rdram, ctx->r5, static_cast<std::uint32_t>(version.minor));
    write_guest_word(rdram, ctx->r6, static_cast<std::uint32_t>(version.patch));
}

void get_mod_folder_path(std::uint8_t* rdram, vantic_context* ctx) {
    return_text(rdram, ctx, std::filesystem::absolute(get_mods_directory()).string());
}

// Takes the mod index that the overlay system passes to extended exports, so a mod gets the path
// of its own file. The text is a new guest block, as for the config strings.
void get_mod_file_path(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index) {
    const std::filesystem::path path =
        export_facade->with_context([&](ModContext& context) { return context.get_mod_path(mod_index); });
    return_text(rdram, ctx, std::filesystem::absolute(path).string());
}

void is_dependency_met(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index) {
    const std::string id = guest_text(rdram, ctx->r4);
    const DependencyState state =
        export_facade->with_context([&](ModContext& context) { return context.is_dependency_met(mod_index, id); });
    // The guest sees the enumerator's bare number, so changing the values of DependencyState
    // changes what existing mods read.
    ctx->r2 = sign_extend(static_cast<std::uint32_t>(state));
}

// Save file names stay inside the mod's own save folder: letters, digits, blank, "_", "." and "-", no leading
// "." (so neither ".." nor hidden files), at most 64 bytes.
bool valid_save_name(const std::string& name) {
    // Testing the first character is enough to refuse "..", while "a..b" passes as an ordinary
    // name; "a/b" fails below because a slash is not in the permitted set.
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
               c == '.' || c == '-';
    });
}

void change_save_file(std::uint8_t* rdram, vantic_context* ctx, std::uint64_t mod_index) {
    const std::string name = guest_text(rdram, ctx->r4);
    const std::string mod_id =
        export_facade->with_context([&](ModContext& context) { return context.get_mod_id(mod_index); });
    // The mod id is held to the same rule because it is handed to the save service together with
    // the name. Unreadable guest text arrives as an empty name and is refused too, leaving the
    // current save file in place.
    if (!valid_save_name(name) || !valid_save_name(mod_id)) {
        platform::log::print(platform::log::Area::Warn, "Mod %s asked for a save file with a refused name: \"%s\"",
                             mod_id.c_str(), name.c_str());
        return;
    }
    save_files.change(mod_id, name);
}

void get_save_file_path(std::uint8_t* rdram, vantic_context* ctx) {
    return_text(rdram, ctx, std::filesystem::absolute(save_files.path()).string());
}

}  // namespace

// Binds the service to the runtime's own functions; register_config_exports takes it as a
// parameter, so a caller can pass other ones.
SaveFileService runtime_save_files() { return {&palimon::change_save_file, &palimon::get_save_file_path}; }

// Takes both indices packed in one value: the mod in the low 32 bits, the import in the high 32.
// 0x0000000300000002 means import 3 of mod 2. The handler ends the process, since the called
// function does not exist.
void unmet_dependency_handler(std::uint8_t*, vantic_context*, std::uint64_t import_and_mod) {
    const std::uint64_t mod_index = import_and_mod & 0xFFFFFFFFu;
    const std::uint64_t import_index = import_and_mod >> 32;
    std::string name;
    std::pair<std::string, std::string> import;
    // Without a facade the message still appears, with the names left blank.
    if (export_facade != nullptr) {
        export_facade->with_context([&](ModContext& context) {
            name = context.get_mod_display_name(mod_index);
            import = context.get_mod_import_info(mod_index, import_index);
        });
    }
    const std::string message = "Fatal error in mod \"" + name + "\": Called function \"" + import.second +
                                "\" in unmet optional dependency \"" + import.first + "\".\n";
    palimon::error_handling::message_box(message.c_str());
    palimon::error_handling::quick_exit(__FILE__, __LINE__, "unmet_dependency_handler", 1);
}

// Keeps the address of the facade, which must therefore outlive every call from mod code.
// Functions that take a mod index go through register_ext_base_export, those without one through
// register_base_export; the signature decides which call fits.
void register_config_exports(ModFacade& facade, SaveFileService saves) {
    export_facade = &facade;
    save_files = saves;
    overlays::register_ext_base_export("vantic_get_config_u32", &get_config_u32);
    overlays::register_ext_base_export("vantic_get_config_double", &get_config_double);
    overlays::register_ext_base_export("vantic_get_config_string", &get_config_string);
    overlays::register_base_export("vantic_free_config_string", &::vantic_free);
    overlays::register_ext_base_export("vantic_get_mod_version", &get_mod_version);
    overlays::register_ext_base_export("vantic_change_save_file", &change_save_file);
    overlays::register_base_export("vantic_get_save_file_path", &get_save_file_path);
    overlays::register_base_export("vantic_get_mod_folder_path", &get_mod_folder_path);
    overlays::register_ext_base_export("vantic_get_mod_file_path", &get_mod_file_path);
    overlays::register_ext_base_export("vantic_is_dependency_met", &is_dependency_met);
}

}  // namespace vantic::mods
