#pragma once
// The modes that run without a window: "--prepare-game" builds the game module from the stored image, and
// "--install-rom IMAGE [--result-file OUT] [--no-build]" checks, stores and (unless told not to) prepares.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/files.h"
#include "game/cartridge/cartridge_identity.h"

namespace qvc {

using ProgressCallback = std::function<void(float progress, const std::string& text)>;

// The game-module side that the modes drive.
struct GamecodeHooks {
    bool is_static = false;
    std::function<bool()> module_is_current;
    std::function<bool(const ProgressCallback& progress, std::string& error)> generate;
};

// Hooks that say the game-module pipeline is not part of this build: nothing is current and preparing fails.
GamecodeHooks unavailable_gamecode();
inline constexpr std::string_view pipeline_unavailable_text =
    "Preparing the game is not available in this build of the program.";

// How long an install or a preparation waits while another one works in the same data folder, and the clock it
// waits on (tests step a clock of their own).
struct LockWait {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;  // the real sleep when empty
    std::chrono::milliseconds limit = std::chrono::minutes(10);
    std::chrono::milliseconds poll = std::chrono::milliseconds(100);
};

struct CliModeContext {
    CartridgeIdentity identity = supported_cartridge();
    GamecodeHooks gamecode = unavailable_gamecode();
    std::function<void()> mark_clean_exit;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    LockWait lock_wait;
    // The folder the player started the program from: relative paths on the command line are read from there,
    // not from the program's own folder it changes to. Empty: the current folder.
    std::filesystem::path start_folder;
};

using ArgumentList = std::vector<std::filesystem::path>;

ArgumentList argument_list(int argc, const char* const* argv);
bool has_arg(const ArgumentList& args, const std::filesystem::path& name);

struct CliModeRequest {
    bool prepare = false;
    std::optional<std::filesystem::path> image;
    std::optional<std::filesystem::path> result_file;
};
CliModeRequest select_cli_mode(const ArgumentList& args);

// Runs the mode the arguments name and returns its exit status; nothing when no mode was named.
std::optional<int> run_cli_modes(const ArgumentList& args, const CliModeContext& context);

int prepare_game_cli(const CliModeContext& context);
int install_rom_cli(const std::filesystem::path& image, const std::optional<std::filesystem::path>& result_file,
                    bool no_build, const CliModeContext& context);

// True when the stored image is there; any error while looking counts as absent.
bool stored_file_present(const std::filesystem::path& file);

// UTF-16LE with the byte-order mark and a final CR LF, put in place in one step and never through a symbolic
// link; false when the file could not be written, with the errno in `error` when given.
bool write_result_file(const std::filesystem::path& file, std::string_view message, int* error = nullptr);
// Why the result file must not be written where it is named (empty when it may): the image being installed and
// the stored copy are the player's data, never a place for a message.
std::string result_file_refusal(const std::filesystem::path& file, const std::filesystem::path& image,
                                const std::filesystem::path& stored);

// The lock that lets one install or preparation at a time work in a data folder.
std::filesystem::path install_lock_path(const std::filesystem::path& data_folder);
enum class FolderLock { taken, busy, failed };
// Takes the lock, waiting up to the limit while another process holds it; says so on `err` when it waits or fails.
FolderLock lock_data_folder(platform::FileLock& lock, const LockWait& wait, std::FILE* err);
// Invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The "[%3d%%] %s" progress lines: every report, or only when the tens digit changes.
ProgressCallback every_step_printer(std::FILE* out);
ProgressCallback every_tenth_printer(std::FILE* out);

}  // namespace qvc
