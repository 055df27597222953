/*
 * Converts user settings to and from JSON text held under a "configuration" key. Enum fields pass
 * through the text tables, while the buffering mode travels as a plain number. Reading builds a
 * complete result from defaults plus the keys present, and hands it to the caller only when
 * nothing has thrown; a JSON error leaves the caller with defaults and false. Ranges are not
 * checked here, so out-of-range numbers survive until UserConfiguration::validate is run.
 */
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/platform/log.h"
#include "renderer/host/configuration.h"

namespace PRISMO {

// An unknown value writes, and an unknown text reads, the first entry of each table.
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::GraphicsAPI, {{UserConfiguration::GraphicsAPI::D3D12, "D3D12"},
                                                              {UserConfiguration::GraphicsAPI::Vulkan, "Vulkan"},
                                                              {UserConfiguration::GraphicsAPI::Metal, "Metal"},
                                                              {UserConfiguration::GraphicsAPI::Automatic, "Automatic"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Resolution,
                             {{UserConfiguration::Resolution::Original, "Original"},
                              {UserConfiguration::Resolution::WindowIntegerScale, "WindowIntegerScale"},
                              {UserConfiguration::Resolution::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Antialiasing, {{UserConfiguration::Antialiasing::None, "None"},
                                                               {UserConfiguration::Antialiasing::MSAA2X, "MSAA2X"},
                                                               {UserConfiguration::Antialiasing::MSAA4X, "MSAA4X"},
                                                               {UserConfiguration::Antialiasing::MSAA8X, "MSAA8X"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Filtering,
                             {{UserConfiguration::Filtering::Nearest, "Nearest"},
                              {UserConfiguration::Filtering::Linear, "Linear"},
                              {UserConfiguration::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::AspectRatio, {{UserConfiguration::AspectRatio::Original, "Original"},
                                                              {UserConfiguration::AspectRatio::Expand, "Expand"},
                                                              {UserConfiguration::AspectRatio::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::Upscale2D, {{UserConfiguration::Upscale2D::Original, "Original"},
                                                            {UserConfiguration::Upscale2D::ScaledOnly, "ScaledOnly"},
                                                            {UserConfiguration::Upscale2D::All, "All"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::RefreshRate, {{UserConfiguration::RefreshRate::Original, "Original"},
                                                              {UserConfiguration::RefreshRate::Display, "Display"},
                                                              {UserConfiguration::RefreshRate::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::InternalColorFormat,
                             {{UserConfiguration::InternalColorFormat::Standard, "Standard"},
                              {UserConfiguration::InternalColorFormat::High, "High"},
                              {UserConfiguration::InternalColorFormat::Automatic, "Automatic"}})
NLOHMANN_JSON_SERIALIZE_ENUM(UserConfiguration::HardwareResolve,
                             {{UserConfiguration::HardwareResolve::Disabled, "Disabled"},
                              {UserConfiguration::HardwareResolve::Enabled, "Enabled"},
                              {UserConfiguration::HardwareResolve::Automatic, "Automatic"}})

namespace {

// A missing key keeps the default; a present key of the wrong JSON type raises the library's type error.
template <typename T>
void readKey(const nlohmann::json& j, const char* key, T& value) {
    const auto it = j.find(key);
    if (it == j.end()) {
        return;
    }
    // The three branches differ in how strict they are. Enum and other types take the last one,
    // where the tables above decide: a JSON number given for an enum matches no text and so
    // becomes the first entry instead of raising an error.
    if constexpr (std::is_same_v<T, bool>) {
        // get_ref demands a stored boolean, so 1 or "true" raises a type error rather than being
        // converted.
        value = it->template get_ref<const nlohmann::json::boolean_t&>();
    } else if constexpr (std::is_arithmetic_v<T>) {
        // The library's own conversion to a number also accepts booleans, so without this check
        // true would be read as 1. Any JSON number passes, and a fraction read into an integer
        // field loses its decimals: 2.7 becomes 2.
        if (!it->is_number()) {
            throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + it->type_name(),
                                                     &*it);
        }
        value = it->template get<T>();
    } else {
        value = it->template get<T>();
    }
}

}  // namespace

// The key names here must match those in from_json exactly. A key renamed on one side only would
// raise no error; the setting would simply return to its default at the next load.
void to_json(nlohmann::json& j, const UserConfiguration& c) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array. The buffering mode is cast to an integer because it has no text table above.
    j = nlohmann::json{{"graphicsAPI", c.graphicsAPI},
                       {"resolution", c.resolution},
                       {"displayBuffering", int32_t(c.displayBuffering)},
                       {"antialiasing", c.antialiasing},
                       {"resolutionMultiplier", c.resolutionMultiplier},
                       {"downsampleMultiplier", c.downsampleMultiplier},
                       {"filtering", c.filtering},
                       {"aspectRatio", c.aspectRatio},
                       {"aspectTarget", c.aspectTarget},
                       {"extAspectRatio", c.extAspectRatio},
                       {"extAspectTarget", c.extAspectTarget},
                       {"upscale2D", c.upscale2D},
                       {"threePointFiltering", c.threePointFiltering},
                       {"refreshRate", c.refreshRate},
                       {"refreshRateTarget", c.refreshRateTarget},
                       {"internalColorFormat", c.internalColorFormat},
                       {"hardwareResolve", c.hardwareResolve},
                       {"idleWorkActive", c.idleWorkActive},
                       {"developerMode", c.developerMode}};
}

void from_json(const nlohmann::json& j, UserConfiguration& c) {
    // Starting from defaults means that a key missing from the JSON gives the default, not
    // whatever the target held before the call.
    c = UserConfiguration();
    // Looking up a key in an array or a string finds nothing and raises nothing, so without this
    // check such input would pass as a configuration made up entirely of defaults.
    if (!j.is_object()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + j.type_name(), &j);
    }
    // The number is read into a plain integer that starts at the default, so a missing key keeps
    // the default buffering. It is cast back at the end without a range check; validate later
    // folds it into Double or Triple, so 5 ends up as Triple.
    int32_t buffering = int32_t(c.displayBuffering);
    readKey(j, "graphicsAPI", c.graphicsAPI);
    readKey(j, "resolution", c.resolution);
    readKey(j, "displayBuffering", buffering);
    readKey(j, "antialiasing", c.antialiasing);
    readKey(j, "resolutionMultiplier", c.resolutionMultiplier);
    readKey(j, "downsampleMultiplier", c.downsampleMultiplier);
    readKey(j, "filtering", c.filtering);
    readKey(j, "aspectRatio", c.aspectRatio);
    readKey(j, "aspectTarget", c.aspectTarget);
    readKey(j, "extAspectRatio", c.extAspectRatio);
    readKey(j, "extAspectTarget", c.extAspectTarget);
    readKey(j, "upscale2D", c.upscale2D);
    readKey(j, "threePointFiltering", c.threePointFiltering);
    readKey(j, "refreshRate", c.refreshRate);
    readKey(j, "refreshRateTarget", c.refreshRateTarget);
    readKey(j, "internalColorFormat", c.internalColorFormat);
    readKey(j, "hardwareResolve", c.hardwareResolve);
    readKey(j, "idleWorkActive", c.idleWorkActive);
    readKey(j, "developerMode", c.developerMode);
    c.displayBuffering = UserConfiguration::DisplayBuffering(buffering);
}

// Returns true when the text was valid JSON with an object at the top, even if it holds no
// "configuration" key; the caller then gets plain defaults. Empty or malformed text and wrongly
// typed values take the catch branch. The target is assigned on both paths, so its earlier
// contents never survive the call.
bool ConfigurationJSON::read(UserConfiguration& config, std::istream& stream) {
    try {
        const nlohmann::json root = nlohmann::json::parse(stream);
        // A top level such as [] is valid JSON and would otherwise look like an object with no
        // "configuration" key, giving defaults and a success result.
        if (!root.is_object()) {
            throw nlohmann::json::type_error::create(
                302, std::string("type must be object, but is ") + root.type_name(), &root);
        }
        UserConfiguration result;
        const auto it = root.find("configuration");
        if (it != root.end()) {
            result = it->get<UserConfiguration>();
        }
        // Assigned only after the whole conversion has succeeded, so a half-read configuration
        // never reaches the caller.
        config = result;
        // Reaching the end of the input is normal and does not count; only an unrecoverable stream
        // error turns the result to false.
        return !stream.bad();
    } catch (const nlohmann::json::exception& e) {
        platform::log::print(platform::log::Area::Untagged, "JSON parsing error: %s", e.what());
        config = UserConfiguration();
        return false;
    }
}

bool ConfigurationJSON::write(const UserConfiguration& config, std::ostream& stream) {
    // The inner pair starts with a string, so the library builds an object with one key, the same
    // shape that read expects.
    const nlohmann::json root = {{"configuration", config}};
    // std::endl flushes as well as ending the line, so a failure to write out buffered text can
    // show up in the check that follows.
    stream << root.dump(4) << std::endl;
    return !stream.bad();
}

}  // namespace PRISMO
