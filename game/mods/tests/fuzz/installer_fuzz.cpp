// Any bytes dropped as a mod archive on the installer: whatever it accepts or refuses, it writes nothing outside
// the mods folder, and cancelling leaves no ".new" file behind. Each process works in a folder of its own under the
// working folder (the test's own), removed when the run ends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <system_error>

#include "game/mods/mod_installer.h"

namespace {

namespace fs = std::filesystem;

struct Sandbox {
    fs::path root = fs::absolute("qvc_installer_fuzz_" + std::to_string(::getpid()));
    Sandbox() {
        fs::remove_all(root);
        fs::create_directories(root / "mods");
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Sandbox sandbox;
    const fs::path dropped = sandbox.root / "dropped.zip";
    std::ofstream(dropped, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<long>(size));

    vanticui::ModInstaller installer(sandbox.root / "mods");
    vanticui::ModInstaller::Result result;
    installer.start_mod_installation({dropped}, {}, result);
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.root)) {
        const fs::path& path = entry.path();
        if (path != dropped && path != sandbox.root / "mods" &&
            path.lexically_relative(sandbox.root / "mods").native().starts_with("..")) {
            std::abort();  // written outside the mods folder
        }
    }
    std::vector<std::string> errors;
    installer.cancel_mod_installation(result, errors);
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.root / "mods")) {
        if (entry.path().extension() == ".new") std::abort();
    }
    fs::remove_all(sandbox.root / "mods");
    fs::create_directories(sandbox.root / "mods");
    return 0;
}
