/*
 * Sets up the mod folders and scans them through the mod context, holding one mutex for both.
 * initialize_mods has to run first, because scan_mods takes the data folder stored there.
 */
#include "vantic/mods/mod_facade.h"

#include <cstdio>
#include <system_error>

namespace vantic::mods {

void ModFacade::initialize_mods(const std::filesystem::path& data_folder) {
    std::lock_guard lock(mutex_);
    data_folder_ = data_folder;
    // Collects errors from both calls so that neither throws; a folder that already exists is no
    // error.
    std::error_code ignored;
    std::filesystem::create_directories(data_folder / "mods", ignored);
    std::filesystem::create_directories(data_folder / "mod_config", ignored);
    context_.set_mods_config_path(data_folder / "mods.json");
    context_.set_mod_config_directory(data_folder / "mod_config");
}

void ModFacade::scan_mods() {
    std::vector<ModOpenErrorDetails> failures;
    {
        // "mods.json" is read under the lock too: a Refresh may run beside other mod calls.
        std::lock_guard lock(mutex_);
        failures = context_.scan_mod_folder(data_folder_ / "mods");
        context_.load_mods_config();
    }
    // Works on the local list after the lock is released, so `print` does not run under this
    // function's lock.
    for (const ModOpenErrorDetails& failure : failures) {
        std::string line = "Error opening mod " + failure.mod_path.string() + ": " + error_to_string(failure.error) +
                           " (" + failure.detail + ")\n";
        if (print) {
            print(line);
        } else {
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    }
}

}  // namespace vantic::mods
