/*
 * Carries out the command-line modes that install a cartridge image or prepare the game, and turns
 * their outcomes into exit statuses. Arguments become a request first, in which preparing wins
 * over installing. Both modes try for the data folder's lock before they store or generate
 * anything, and stop if another holder keeps it past the limit. An install checks the image, takes
 * the lock, stores the image, confirms the stored file exists and generates the game module if
 * needed. Its outcomes pass through one reporting function, which writes the same message to a
 * stream and to the optional result file.
 */
#include "game/cartridge/cli_modes.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "console/runtime/game_registry.h"
#include "game/cartridge/rom_check.h"
#include "game/cartridge/supported_game.h"

namespace qvc {

namespace {

void print_progress(std::FILE* out, int percent, const std::string& text) {
    std::fprintf(out, "[%3d%%] %s\n", percent, text.c_str());
    // Output to a pipe or file is usually buffered in blocks, so without the flush a program
    // reading these lines would see the progress late.
    std::fflush(out);
}

// Where the install writes its result file, and the player's files that the file must never replace.
struct ResultTarget {
    std::optional<std::filesystem::path> file;
    std::filesystem::path image;
    std::filesystem::path stored;
};

// In C++20 u8string() yields char8_t units, which neither printf nor std::string accepts directly,
// so they are copied one by one into plain chars.
std::string path_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A result file that is refused or cannot be written is said on the error stream (and so in the run log); the
// status stays the install's own.
void write_result(const CliModeContext& context, const ResultTarget& target, const std::string& message) {
    if (!target.file) {
        return;
    }
    const std::string name = path_text(*target.file);
    // The refusal is settled before anything is opened for writing, because a write would already
    // have replaced the player's image.
    if (const std::string refusal = result_file_refusal(*target.file, target.image, target.stored); !refusal.empty()) {
        std::fprintf(context.err, "[data] The result file %s was not written: %s.\n", name.c_str(), refusal.c_str());
        std::fflush(context.err);
        return;
    }
    int error = 0;
    if (!write_result_file(*target.file, message, &error)) {
        // These two codes get their own words, since the system's text for them would not tell the
        // player what is wrong with the path.
        const std::string reason = error == ELOOP    ? std::string("it is a symbolic link")
                                   : error == EINVAL ? std::string("it is not a regular file")
                                                     : platform::error_text(error);
        std::fprintf(context.err, "[data] The result file %s could not be written: %s.\n", name.c_str(),
                     reason.c_str());
        std::fflush(context.err);
    }
}

// Hands the status back unchanged so that callers can report and return in one statement. Trouble
// with the result file does not alter it.
int report(const CliModeContext& context, const ResultTarget& target, int status, const std::string& message) {
    std::FILE* stream = status == 0 ? context.out : context.err;
    std::fprintf(stream, "%s\n", message.c_str());
    std::fflush(stream);
    write_result(context, target, message);
    return status;
}

std::string busy_text(const std::filesystem::path& folder) {
    return "another installation of the game is running in " + path_text(folder) +
           ". Please try again when it has finished.";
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

// The program's own name stays at index 0, which is why the option scan starts at 1.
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

CliModeRequest select_cli_mode(const ArgumentList& args) {
    CliModeRequest request;
    // An option with a value needs at least three entries: program, option and value. An option in
    // last place has no value and is ignored, and a repeated option keeps its last value. With
    // "--install-rom --result-file out", the image is "--result-file" and the result file is
    // "out".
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
    request.prepare = has_arg(args, "--prepare-game");
    return request;
}

ProgressCallback every_step_printer(std::FILE* out) {
    // A std::function must be copyable and a mutex is not, so the lock is held by a shared
    // pointer. Copies of the callback then share one lock, and their lines do not mix.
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
    // The last printed value is shared by copies of the callback too, and is read and changed only
    // under the lock. Reports of 10, 14 and 21 percent print 10 and 21, as 14 has the same tens as
    // 10.
    auto shared = std::make_shared<Shared>();
    return [out, shared](float progress, const std::string& text) {
        const int percent = static_cast<int>(progress * 100);
        std::lock_guard guard(shared->lock);
        if (percent / 10 != shared->last_printed / 10) {
            shared->last_printed = percent;
            print_progress(out, percent, text);
        }
    };
}

std::filesystem::path install_lock_path(const std::filesystem::path& data_folder) {
    return data_folder / "install.lock";
}

FolderLock lock_data_folder(platform::FileLock& lock, const LockWait& wait, std::FILE* err) {
    // A missing folder needs no word here: storing into it fails and says so.
    const auto cannot_lock = [&] {
        if (lock.error() != ENOENT) {
            std::fprintf(err, "[data] Cannot use the lock file %s: %s.\n", path_text(lock.path()).c_str(),
                         platform::error_text(lock.error()).c_str());
            std::fflush(err);
        }
        return FolderLock::failed;
    };
    if (lock.try_lock()) {
        return FolderLock::taken;
    }
    // Only EWOULDBLOCK means that someone else holds the lock. Other errors would not go away by
    // waiting, so they end the attempt at once, here and inside the loop.
    if (lock.error() != EWOULDBLOCK) {
        return cannot_lock();
    }
    std::fprintf(err, "[data] Another installation of the game is running in %s; waiting for it to finish...\n",
                 path_text(lock.path().parent_path()).c_str());
    std::fflush(err);
    // The deadline counts from after the first attempt. The loop sleeps before each new attempt,
    // so with the default 10 minutes and 100 ms there are at most about 6000 of them, and a limit
    // of zero gives up without a second try.
    const auto deadline = wait.now() + wait.limit;
    while (wait.now() < deadline) {
        if (wait.sleep) {
            wait.sleep(wait.poll);
        } else {
            std::this_thread::sleep_for(wait.poll);
        }
        if (lock.try_lock()) {
            return FolderLock::taken;
        }
        if (lock.error() != EWOULDBLOCK) {
            return cannot_lock();
        }
    }
    return FolderLock::busy;
}

int prepare_game_cli(const CliModeContext& context) {
    // Taken before the lock, so the time printed at the end includes any wait for another
    // installation.
    const auto start = std::chrono::steady_clock::now();
    const std::filesystem::path folder = vantic::get_config_path();
    platform::FileLock lock(install_lock_path(folder));
    std::string error;
    bool prepared = false;
    // Only a busy folder stops the preparation; with a lock file that cannot be used it goes on
    // without the lock. The lock object lives until the function returns, so it covers the
    // generation.
    if (lock_data_folder(lock, context.lock_wait, context.err) == FolderLock::busy) {
        error = "The game was not prepared: " + busy_text(folder);
    } else {
        prepared = context.gamecode.generate(every_step_printer(context.out), error);
    }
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

// Exit statuses: 0 installed, 2 the image was not accepted, 3 it could not be stored or the folder
// stayed busy, 4 stored but preparing failed.
int install_rom_cli(const std::filesystem::path& image, const std::optional<std::filesystem::path>& result_file,
                    bool no_build, const CliModeContext& context) {
    // Done first, so that each of the returns below is already covered.
    mark_clean_exit(context);
    const std::filesystem::path folder = vantic::get_config_path();
    const std::filesystem::path stored_file = folder / (std::string(game_id) + ".z64");
    const ResultTarget target{result_file, image, stored_file};
    // Checked before locking, so a wrong image is reported at once even while another installation
    // is running.
    const RomCheck check = check_rom_file(image, context.identity);
    if (check.status != 0) {
        return report(context, target, 2, rom_check_message(check, context.identity));
    }
    // Held to the end: storing and preparing share the data folder's files with any other install.
    platform::FileLock lock(install_lock_path(folder));
    switch (lock_data_folder(lock, context.lock_wait, context.err)) {
        case FolderLock::taken:
        case FolderLock::failed:  // no other install can use an unusable lock file either; storing says the rest
            break;
        case FolderLock::busy:
            return report(context, target, 3, "The ROM is correct, but it could not be saved: " + busy_text(folder));
    }
    const int stored = vantic::select_rom(image, game_id);
    if (stored != 0) {
        return report(context, target, 3,
                      "The ROM is correct, but it could not be saved (error " + std::to_string(stored) + ").");
    }
    // A zero status from the runtime is not taken as proof; the file itself must be found before
    // success is reported.
    if (!stored_file_present(stored_file)) {
        return report(context, target, 3, "The ROM is correct, but it could not be written to the game's data folder.");
    }
    const std::string message = "ROM verified (SHA1 " + check.sha1 + ") and stored in " + stored_file.string();
    // The order matters: the module is only examined when a build is wanted and the game code is
    // not linked in statically.
    if (no_build || context.gamecode.is_static || context.gamecode.module_is_current()) {
        return report(context, target, 0, message);
    }
    std::string error;
    // The stored image is kept when generating fails, which is why this failure has its own status
    // and wording.
    if (context.gamecode.generate(every_tenth_printer(context.out), error)) {
        return report(context, target, 0, message + "; game prepared");
    }
    return report(context, target, 4, "Your ROM was saved, but preparing the game failed: " + error);
}

std::optional<int> run_cli_modes(const ArgumentList& args, const CliModeContext& context) {
    const CliModeRequest request = select_cli_mode(args);
    if (request.prepare) {
        return prepare_game_cli(context);
    }
    if (request.image) {
        // An absolute path stays as it is.
        const auto from_start = [&](const std::filesystem::path& path) { return context.start_folder / path; };
        // Stays empty when no result file was named, so that nothing is written. Joining an empty
        // start folder with "a.z64" gives "a.z64", which the system then reads from the current
        // folder.
        std::optional<std::filesystem::path> result_file;
        if (request.result_file) {
            result_file = from_start(*request.result_file);
        }
        return install_rom_cli(from_start(*request.image), result_file, has_arg(args, "--no-build"), context);
    }
    return std::nullopt;
}

}  // namespace qvc
