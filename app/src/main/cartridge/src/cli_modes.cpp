/*
 * Implements the windowless modes. run_cli_modes turns the arguments into a request and dispatches
 * it: preparing wins over installing, and with neither the caller gets no status. Installing
 * checks the image, stores it, confirms the stored file and then prepares the game if needed, with
 * each outcome leaving through report. Output streams, the game-module hooks and the clean-exit
 * callback come from the context.
 */
#include "qvc/cli_modes.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include "qvc/rom_check.h"
#include "qvc/supported_game.h"
#include "vantic/game_registry.h"

namespace qvc {

namespace {

void print_progress(std::FILE* out, int percent, const std::string& text) {
    std::fprintf(out, "[%3d%%] %s\n", percent, text.c_str());
    // Flushed per line so that a program reading through a pipe sees progress as it happens.
    std::fflush(out);
}

// Success goes to the output stream, any other status to the error stream; the result file, if
// requested, gets the same message in both cases. Returning the status lets callers report and
// return in one statement.
int report(const CliModeContext& context, const std::optional<std::filesystem::path>& result_file, int status,
           const std::string& message) {
    std::FILE* stream = status == 0 ? context.out : context.err;
    std::fprintf(stream, "%s\n", message.c_str());
    std::fflush(stream);
    if (result_file) {
        write_result_file(*result_file, message);
    }
    return status;
}

void mark_clean_exit(const CliModeContext& context) {
    if (context.mark_clean_exit) {
        context.mark_clean_exit();
    }
}

}  // namespace

GamecodeHooks unavailable_gamecode() {
    GamecodeHooks hooks;
    hooks.module_is_current = [] { return false; };
    hooks.generate = [](const ProgressCallback&, std::string& error) {
        error = std::string(pipeline_unavailable_text);
        return false;
    };
    return hooks;
}

ArgumentList argument_list(int argc, const char* const* argv) {
    ArgumentList args;
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return args;
}

bool has_arg(const ArgumentList& args, const std::filesystem::path& name) {
    for (const auto& arg : args) {
        if (arg == name) {
            return true;
        }
    }
    return false;
}

// Element 0 is the program name, so an option with its value needs at least three elements. A
// repeated option keeps its last value, and an option at the very end has no value and is ignored.
CliModeRequest select_cli_mode(const ArgumentList& args) {
    CliModeRequest request;
    if (args.size() >= 3) {
        // Every position is looked at, so a value that looks like an option is still taken as the value.
        for (std::size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i].native() == "--install-rom") {
                request.image = args[i + 1];
            } else if (args[i].native() == "--result-file") {
                request.result_file = args[i + 1];
            }
        }
    }
    // Needs no value, so it is searched for in every position, including those already taken as
    // values.
    request.prepare = has_arg(args, "--prepare-game");
    return request;
}

ProgressCallback every_step_printer(std::FILE* out) {
    // std::function may be copied; the shared pointer makes all copies use one mutex, so lines
    // from several threads do not interleave.
    auto lock = std::make_shared<std::mutex>();
    return [out, lock](float progress, const std::string& text) {
        std::lock_guard guard(*lock);
        print_progress(out, static_cast<int>(progress * 100), text);
    };
}

ProgressCallback every_tenth_printer(std::FILE* out) {
    struct Shared {
        std::mutex lock;
        int last_printed = -1;
    };
    auto shared = std::make_shared<Shared>();
    return [out, shared](float progress, const std::string& text) {
        const int percent = static_cast<int>(progress * 100);
        std::lock_guard guard(shared->lock);
        // Compares tens, not percentages: after 12 was printed, 15 stays silent and 20 prints. The
        // check and the update happen under one lock, so two threads cannot both print the same
        // step.
        if (percent / 10 != shared->last_printed / 10) {
            shared->last_printed = percent;
            print_progress(out, percent, text);
        }
    };
}

int prepare_game_cli(const CliModeContext& context) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const bool prepared = context.gamecode.generate(every_step_printer(context.out), error);
    // Called after generating but before the result is looked at, so success and failure are both
    // marked.
    mark_clean_exit(context);
    if (!prepared) {
        std::fprintf(context.err, "%s\n", error.c_str());
        std::fflush(context.err);
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::fprintf(context.out, "Game prepared in %.1f s\n", elapsed.count());
    std::fflush(context.out);
    return 0;
}

bool stored_file_present(const std::filesystem::path& file) {
    // Trouble looking at the stored file means it cannot be relied on, so it counts as not written.
    std::error_code ec;
    return std::filesystem::exists(file, ec) && !ec;
}

// Exit statuses: 0 for done, 2 when the image fails the check, 3 when it could not be stored, 4
// when it was stored but preparing failed. The clean exit is marked first, so it covers every
// return.
int install_rom_cli(const std::filesystem::path& image, const std::optional<std::filesystem::path>& result_file,
                    bool no_build, const CliModeContext& context) {
    mark_clean_exit(context);
    const RomCheck check = check_rom_file(image, context.identity);
    if (check.status != 0) {
        return report(context, result_file, 2, rom_check_message(check, context.identity));
    }
    const int stored = vantic::select_rom(image, game_id);
    if (stored != 0) {
        return report(context, result_file, 3,
                      "The ROM is correct, but it could not be saved (error " + std::to_string(stored) + ").");
    }
    // A zero from select_rom is not taken as proof: the file named after the game id must also
    // exist in the configuration folder.
    const std::filesystem::path stored_file = vantic::get_config_path() / (std::string(game_id) + ".z64");
    if (!stored_file_present(stored_file)) {
        return report(context, result_file, 3,
                      "The ROM is correct, but it could not be written to the game's data folder.");
    }
    const std::string message = "ROM verified (SHA1 " + check.sha1 + ") and stored in " + stored_file.string();
    // Evaluated left to right, so the module is asked whether it is current only if building is
    // allowed and the game code is not static.
    if (no_build || context.gamecode.is_static || context.gamecode.module_is_current()) {
        return report(context, result_file, 0, message);
    }
    std::string error;
    if (context.gamecode.generate(every_tenth_printer(context.out), error)) {
        return report(context, result_file, 0, message + "; game prepared");
    }
    // The image stays stored at this point, so the message says so and status 4 sets this apart
    // from a failed save.
    return report(context, result_file, 4, "Your ROM was saved, but preparing the game failed: " + error);
}

std::optional<int> run_cli_modes(const ArgumentList& args, const CliModeContext& context) {
    const CliModeRequest request = select_cli_mode(args);
    if (request.prepare) {
        return prepare_game_cli(context);
    }
    // A result file named without an image selects no mode, so the function falls through to the
    // empty result.
    if (request.image) {
        return install_rom_cli(*request.image, request.result_file, has_arg(args, "--no-build"), context);
    }
    return std::nullopt;
}

}  // namespace qvc
