// The game-module cache, the stored image and the stamp that ties a module to them.
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "base/platform/files.h"
#include "console/runtime/game_registry.h"
#include "game/cartridge/cartridge_identity.h"
#include "game/cartridge/sha1.h"
#include "game/cartridge/supported_game.h"
#include "game/shell/data_folder.h"
#include "gamecode_internal.h"
#include "qvc/version.h"

namespace qvc::gamecode::detail {

namespace {

std::optional<std::string> environment(const char* name) {
    if (const char* value = std::getenv(name)) {
        return std::string(value);
    }
    return std::nullopt;
}

// Taken while static objects are constructed, before main and anything it starts can touch the environment.
const DeveloperSwitches startup_switches = read_developer_switches_now();

}  // namespace

DeveloperSwitches read_developer_switches_now() {
    DeveloperSwitches switches;
    switches.tools_dir = environment("QVC_TOOLS_DIR");
    switches.cc = environment("QVC_CC");
    switches.jobs = environment("QVC_GAMECODE_JOBS");
    switches.keep_build = environment("QVC_KEEP_GAMECODE_BUILD").has_value();
    return switches;
}

const DeveloperSwitches& developer_switches() { return startup_switches; }

fs::path cache_dir() { return qvc::get_app_folder_path() / "gamecode-cache"; }

fs::path stored_rom_path() { return vantic::get_config_path() / (std::string(qvc::game_id) + ".z64"); }

// Only regular files: a FIFO or device put where a configuration file, the stamp or the stored image belongs is
// an unreadable file, not a reason to wait forever.
bool read_file(const fs::path& path, std::string& out) {
    return platform::read_regular_file(path, out).status == platform::FileReadStatus::ok;
}

bool write_file(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // The bytes only reach the file on close; a full disk shows only then.
    out.close();
    return !out.fail();
}

std::string path_u8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string stamp_text(const std::string& app_version, const std::string& rom_sha1) {
    return "qvc-gamecode abi=" + std::to_string(kHostTableAbiVersion) + " app=" + app_version + " rom=" + rom_sha1 +
           " gen=" + kTranslatorIdentity;
}

namespace {

// The image's SHA-1, read and hashed again only when its size or time of writing changes: a start asks three times
// whether the module is current (before loading it, in loading it, for the launcher's state), each for the whole
// image. Installing writes a new file, which moves its time of writing.
std::string image_sha1(const fs::path& image) {
    struct Known {
        fs::path path;
        std::uintmax_t size = 0;
        fs::file_time_type written;
        std::string digest;
    };
    static std::mutex mutex;
    static Known known;
    std::error_code size_error, time_error;
    const std::uintmax_t size = fs::file_size(image, size_error);
    const fs::file_time_type written = fs::last_write_time(image, time_error);
    const bool identified = !size_error && !time_error;
    if (identified) {
        const std::lock_guard lock(mutex);
        if (!known.digest.empty() && known.path == image && known.size == size && known.written == written) {
            return known.digest;
        }
    }
    std::string bytes;
    if (!read_file(image, bytes)) {
        return {};
    }
    std::string digest =
        qvc::sha1_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (identified) {
        const std::lock_guard lock(mutex);
        known = {image, size, written, digest};
    }
    return digest;
}

}  // namespace

std::string expected_stamp_for(const fs::path& stored_rom, const std::string& supported_sha1,
                               const std::string& app_version, std::string* sha1) {
    const std::string digest = image_sha1(stored_rom);
    if (digest.size() != 40 || digest != supported_sha1) {
        return {};
    }
    if (sha1 != nullptr) {
        *sha1 = digest;
    }
    return stamp_text(app_version, digest);
}

bool module_is_current_in(const fs::path& cache, const std::string& expected) {
    std::string recorded;
    if (!read_file(cache / kStampFileName, recorded)) {
        return false;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(cache / kModuleFileName, ec);
    if (status.type() == fs::file_type::none || status.type() == fs::file_type::not_found) {
        return false;
    }
    return !expected.empty() && recorded == expected;
}

PipelineInputs default_inputs() {
    PipelineInputs inputs;
    inputs.cache_dir = cache_dir();
    inputs.stored_rom = stored_rom_path();
    inputs.exe_dir = exe_dir();
    inputs.supported_sha1 = qvc::supported_cartridge().sha1;
    inputs.app_version = QVC_PROGRAM_VERSION;
    inputs.switches = developer_switches();
    inputs.hardware_threads = std::thread::hardware_concurrency();
    return inputs;
}

}  // namespace qvc::gamecode::detail

namespace qvc::gamecode {

std::string expected_stamp(std::string* sha1) {
    return detail::expected_stamp_for(detail::stored_rom_path(), qvc::supported_cartridge().sha1, QVC_PROGRAM_VERSION,
                                      sha1);
}

bool module_is_current() { return detail::module_is_current_in(detail::cache_dir(), expected_stamp()); }

bool is_static() { return false; }

}  // namespace qvc::gamecode
