#pragma once
// The modes that run without a window: "--prepare-game" builds the game module from the stored image, and
// "--install-rom IMAGE [--result-file OUT] [--no-build]" checks, stores and (unless told not to) prepares.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qvc/cartridge_identity.h"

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

struct CliModeContext {
    CartridgeIdentity identity = supported_cartridge();
    GamecodeHooks gamecode = unavailable_gamecode();
    std::function<void()> mark_clean_exit;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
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

// UTF-16LE with the byte-order mark and a final CR LF; false when the file could not be written.
bool write_result_file(const std::filesystem::path& file, std::string_view message);
// Invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The "[%3d%%] %s" progress lines: every report, or only when the tens digit changes.
ProgressCallback every_step_printer(std::FILE* out);
ProgressCallback every_tenth_printer(std::FILE* out);

}  // namespace qvc
