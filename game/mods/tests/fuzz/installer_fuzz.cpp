// Any bytes dropped as a mod archive on the installer: whatever it accepts or refuses, it writes nothing outside
// the mods folder, and cancelling leaves no ".new" file behind. Each process works in a folder of its own under the
// working folder (the test's own), removed when the run ends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>

#include "base/platform/testing/fuzz_sandbox.h"
#include "game/mods/mod_installer.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const platform::testing::FuzzSandbox sandbox("qvc_installer_fuzz");
    const fs::path& root = sandbox.root();
    fs::create_directories(root / "mods");
    const fs::path dropped = root / "dropped.zip";
    std::ofstream(dropped, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<long>(size));

    vanticui::ModInstaller installer(root / "mods");
    vanticui::ModInstaller::Result result;
    installer.start_mod_installation({dropped}, {}, result);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (path != dropped && path != root / "mods" &&
            path.lexically_relative(root / "mods").native().starts_with("..")) {
            std::abort();  // written outside the mods folder
        }
    }
    std::vector<std::string> errors;
    installer.cancel_mod_installation(result, errors);
    for (const auto& entry : fs::recursive_directory_iterator(root / "mods")) {
        if (entry.path().extension() == ".new") std::abort();
    }
    fs::remove_all(root / "mods");
    return 0;
}
