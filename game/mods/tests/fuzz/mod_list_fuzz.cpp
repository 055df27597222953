// Any bytes as "mods.json": the reader takes or refuses the file without crashing, and a list it takes, saved and
// read again, comes back unchanged. Each process works in a folder of its own under the working folder (the
// test's own), removed when the run ends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/platform/testing/fuzz_sandbox.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/runtime.h"
#include "game/mods/mod_list_file.h"

// The runtime's answers that the configuration files' code links against; "mods.json" uses neither.
namespace vantic {
std::filesystem::path get_config_path() { return {}; }
Version get_project_version() { return {}; }
}  // namespace vantic

namespace {

namespace fs = std::filesystem;

struct ModList {
    std::string latest;
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
    bool operator==(const ModList&) const = default;
};

bool read(const fs::path& path, ModList& list) {
    return vantic::mods::parse_mods_config(path, list.latest, list.enabled, list.order);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const platform::testing::FuzzSandbox sandbox("qvc_mod_list_fuzz");
    const fs::path file = sandbox.root() / "mods.json";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<long>(size));
    ModList loaded;
    if (!read(file, loaded)) return 0;
    const fs::path saved = sandbox.root() / "saved.json";
    ModList reread;
    if (!vantic::mods::save_mods_config(saved, loaded.latest, loaded.enabled, loaded.order) || !read(saved, reread)) {
        std::abort();
    }
    if (!(reread == loaded)) std::abort();  // a list does not survive its own save
    return 0;
}
