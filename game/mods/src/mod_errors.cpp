/*
 * Turns the three mod error enums into readable text. An enum's numeric value is its position in a
 * table expanded from an .inc list, so each list must keep the order of its enum. One shared
 * lookup serves the three overloads.
 */
#include "game/mods/mod_errors.h"

#include <array>
#include <string_view>

namespace vantic::mods {
namespace {

// The size is fixed by hand: a longer list fails to compile, while a shorter one leaves empty
// texts at the end.
constexpr std::array<std::string_view, 21> open_error_texts{
#define QVC_MOD_OPEN_ERROR(name, text) text,
#include "game/mods/mod_open_errors.inc"
#undef QVC_MOD_OPEN_ERROR
};

constexpr std::array<std::string_view, 8> load_error_texts{
#define QVC_MOD_LOAD_ERROR(name, text) text,
#include "game/mods/mod_load_errors.inc"
#undef QVC_MOD_LOAD_ERROR
};

constexpr std::array<std::string_view, 24> code_load_error_texts{
#define QVC_CODE_MOD_LOAD_ERROR(name, text) text,
#include "game/mods/code_mod_load_errors.inc"
#undef QVC_CODE_MOD_LOAD_ERROR
};

template <std::size_t N, typename E>
std::string text_or_unknown(const std::array<std::string_view, N>& texts, E error, const char* unknown) {
    // A negative error wraps to a huge unsigned value and so misses the table; a load error of -1
    // becomes "Unknown mod loading error -1".
    auto value = static_cast<std::uint32_t>(error);
    if (value < texts.size()) return std::string(texts[value]);
    return unknown + std::to_string(static_cast<std::int32_t>(error));
}

}  // namespace

std::string error_to_string(ModOpenError error) {
    return text_or_unknown(open_error_texts, error, "Unknown mod opening error: ");
}

std::string error_to_string(ModLoadError error) {
    return text_or_unknown(load_error_texts, error, "Unknown mod loading error ");
}

std::string error_to_string(CodeModLoadError error) {
    return text_or_unknown(code_load_error_texts, error, "Unknown code mod loading error ");
}

}  // namespace vantic::mods
