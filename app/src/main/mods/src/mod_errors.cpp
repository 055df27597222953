/*
 * Looks up error texts in an array built from the same list as the enum, which keeps both in step.
 */
#include "vantic/mods/mod_errors.h"

#include <array>
#include <string_view>

namespace vantic::mods {
namespace {

constexpr std::array<std::string_view, 21> open_error_texts{
#define QVC_MOD_OPEN_ERROR(name, text) text,
#include "vantic/mods/mod_open_errors.inc"
#undef QVC_MOD_OPEN_ERROR
};

}  // namespace

std::string error_to_string(ModOpenError error) {
    // Negative values wrap to large ones, so one comparison covers both ends: -1 becomes
    // 4294967295.
    auto value = static_cast<std::uint32_t>(error);
    if (value < open_error_texts.size()) return std::string(open_error_texts[value]);
    return "Unknown mod opening error: " + std::to_string(static_cast<std::int32_t>(error));
}

}  // namespace vantic::mods
