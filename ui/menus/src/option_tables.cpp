/*
 * Supplies, for the option enums listed here, a table pairing their values with the strings that
 * stand for them. Each table is a specialization of option_table with its own static array, which
 * table_of wraps together with its length, so code that is generic over the enum gets the right
 * table from the type alone. Adding a selectable value means adding a pair to its list; the length
 * follows by itself.
 */
#include "ui/menus/option_binding.h"

namespace vanticui {

using namespace palimon::renderer;

// Takes the array by reference so that N is deduced from it: the four Antialiasing pairs give N =
// 4, and the count cannot drift from the list.
template <class E, size_t N>
static OptionTable<E> table_of(const std::pair<E, const char*> (&entries)[N]) {
    return {entries, N};
}

// The list arrives through __VA_ARGS__ because the preprocessor splits macro arguments at commas
// inside braces too. The array is static, so the pointer given to the table stays valid after the
// function returns.
#define QVC_OPTION_TABLE(Type, ...)                                        \
    template <>                                                            \
    OptionTable<Type> option_table<Type>() {                               \
        static const std::pair<Type, const char*> entries[] = __VA_ARGS__; \
        return table_of(entries);                                          \
    }

// Text and enumerator may differ, as Fps60 and "60" do further down, so neither can be derived
// from the other.
QVC_OPTION_TABLE(vantic::BackgroundInputMode,
                 {{vantic::BackgroundInputMode::On, "On"}, {vantic::BackgroundInputMode::Off, "Off"}})
QVC_OPTION_TABLE(WindowMode, {{WindowMode::Windowed, "Windowed"}, {WindowMode::Fullscreen, "Fullscreen"}})
QVC_OPTION_TABLE(HUDRatioMode, {{HUDRatioMode::Original, "Original"},
                                {HUDRatioMode::Clamp16x9, "Clamp16x9"},
                                {HUDRatioMode::Full, "Full"}})
QVC_OPTION_TABLE(Antialiasing, {{Antialiasing::None, "None"},
                                {Antialiasing::MSAA2X, "MSAA2X"},
                                {Antialiasing::MSAA4X, "MSAA4X"},
                                {Antialiasing::MSAA8X, "MSAA8X"}})
// Only the back ends this platform has; a stored Direct3D 12 or Metal value shows as Auto, which means Vulkan.
QVC_OPTION_TABLE(GraphicsApi, {{GraphicsApi::Auto, "Auto"}, {GraphicsApi::Vulkan, "Vulkan"}})
QVC_OPTION_TABLE(RefreshRate, {{RefreshRate::Original, "Original"},
                               {RefreshRate::Display, "Display"},
                               {RefreshRate::Manual, "Manual"}})
QVC_OPTION_TABLE(Resolution, {{Resolution::Original, "Original"},
                              {Resolution::Original2x, "Original2x"},
                              {Resolution::Auto, "Auto"}})
QVC_OPTION_TABLE(AspectRatio, {{AspectRatio::Original, "Original"},
                               {AspectRatio::Expand, "Expand"},
                               {AspectRatio::Manual, "Manual"}})
QVC_OPTION_TABLE(qvc::FramerateMode, {{qvc::FramerateMode::Fps60, "60"},
                                      {qvc::FramerateMode::Fps90, "90"},
                                      {qvc::FramerateMode::Fps120, "120"},
                                      {qvc::FramerateMode::Fps144, "144"},
                                      {qvc::FramerateMode::Fps238, "238"},
                                      {qvc::FramerateMode::Uncapped, "Uncapped"},
                                      {qvc::FramerateMode::Custom, "Custom"},
                                      {qvc::FramerateMode::VSync, "VSync"}})
QVC_OPTION_TABLE(qvc::ResolutionMode, {{qvc::ResolutionMode::Native, "Native"},
                                       {qvc::ResolutionMode::Native2x, "Native2x"},
                                       {qvc::ResolutionMode::Res720p, "720p"},
                                       {qvc::ResolutionMode::Res1080p, "1080p"},
                                       {qvc::ResolutionMode::Res1440p, "1440p"},
                                       {qvc::ResolutionMode::Res2160p, "2160p"},
                                       {qvc::ResolutionMode::Window, "Window"}})

#undef QVC_OPTION_TABLE

}  // namespace vanticui
