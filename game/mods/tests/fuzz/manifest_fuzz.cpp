// Any bytes as "mod.json", read without and with a configuration, and as that configuration's stored file: the
// reader must answer with a known error and never throw or crash. A good manifest's id and library names must
// be plain file names, and the configuration it filled must write and read its values back.
#include <cstdlib>

#include "game/mods/config.h"
#include "game/mods/mod_manifest.h"

namespace {

void check_good_manifest(const vantic::mods::ModManifest& manifest) {
    if (!vantic::mods::is_safe_file_name(manifest.mod_id)) std::abort();
    for (const auto& library : manifest.native_libraries) {
        if (!vantic::mods::is_safe_file_name(library.name)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    vantic::mods::ModManifest manifest;
    std::string detail;
    auto error = vantic::mods::parse_manifest(manifest, bytes, detail);
    if (static_cast<std::uint32_t>(error) > 20) std::abort();
    if (error == vantic::mods::ModOpenError::Good) check_good_manifest(manifest);

    vantic::mods::ModManifest with_config;
    vantic::config::Config config;
    auto config_error = vantic::mods::parse_manifest(with_config, bytes, detail, &config);
    // Only a configuration can check the option dependencies, so only with one may a readable manifest fail them.
    const bool dependency_error = config_error == vantic::mods::ModOpenError::InvalidDisableOptionDependency ||
                                  config_error == vantic::mods::ModOpenError::InvalidHiddenOptionDependency;
    if (config_error != error && config_error != vantic::mods::ModOpenError::Good &&
        !(error == vantic::mods::ModOpenError::Good && dependency_error)) {
        std::abort();
    }
    if (config_error != vantic::mods::ModOpenError::Good) return 0;
    check_good_manifest(with_config);

    // The manifest's own bytes as the stored file, then a round trip through the written form.
    vantic::config::json document = vantic::config::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_discarded()) config.take_values_from(document);
    vantic::config::json stored;
    stored["storage"] = config.get_storage_json();
    std::string text = vantic::config::dump_json(stored);
    vantic::config::json reread = vantic::config::json::parse(text, nullptr, false);
    if (reread.is_discarded() || !config.take_values_from(reread)) std::abort();
    return 0;
}
