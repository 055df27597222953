/*
 * Chooses the folder that holds the player's data and creates it with its subfolders. Detection
 * prefers the working folder when the portable marker is there and a test write succeeds;
 * otherwise it takes the per-user folder, filled from the older build's folder if it does not
 * exist yet. get_app_folder_path runs detection once and keeps the answer. Detection also leaves
 * its note in a global string, so app_folder_note has something to return only after that first
 * call.
 */
#include "game/shell/data_folder.h"

#include <fstream>
#include <mutex>
#include <system_error>

#include "base/platform/paths.h"

namespace qvc {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPortableMarker = "portable.txt";
constexpr const char* kWriteProbe = ".qvc-write-test";
constexpr const char* kFolderName = "QuorvanBlocks";
constexpr const char* kOlderFolderName = "QuorvanVornixVanticked";
constexpr const char* kMigrationMarker = "migrated-from-QuorvanVornixVanticked.txt";

std::string g_app_folder_note;

// Copies through iterators because u8string yields char8_t characters since C++20, which do not
// convert to std::string.
std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// symlink_status does not follow links, so a link with this name counts even when its target is
// gone.
bool portable_requested() {
    std::error_code ec;
    return fs::exists(fs::symlink_status(kPortableMarker, ec));
}

// The working folder when it can be written, else empty (and the note says why).
fs::path portable_folder() {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    bool usable = !ec;
    if (usable) {
        fs::create_directories(folder, ec);
        usable = !ec;
    }
    if (usable) {
        // A real file is opened and written, since a folder can exist and still refuse new files.
        const fs::path probe = folder / kWriteProbe;
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        bool written = false;
        if (out.is_open()) {
            out << 'x';
            written = !out.fail();
        }
        out.close();
        if (written) {
            fs::remove(probe, ec);
            return folder;
        }
    }
    g_app_folder_note = "portable.txt found, but the game folder is not writable (" + utf8(folder) +
                        "); using the per-user data folder instead. Move the game folder somewhere writable (e.g. "
                        "your Documents) to keep everything in one place.";
    return {};
}

// Copies the older folder's top level, leaving logs and build products behind. Links are copied as links, so
// nothing outside the older folder is ever read through one.
int copy_older_folder(const fs::path& older, const fs::path& folder) {
    // Counts top-level entries, a folder as one however much it holds: a settings file, "saves"
    // and "logs" give 2, because "logs" is skipped.
    int copied = 0;
    std::error_code ec;
    fs::directory_iterator it(older, ec);
    if (ec) {
        return 0;
    }
    const auto options =
        fs::copy_options::recursive | fs::copy_options::skip_existing | fs::copy_options::copy_symlinks;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string name = utf8(it->path().filename());
        // Compared at the top level only; a "logs" folder deeper down is copied with its parent.
        if (name == "logs" || name == "gamecode" || name == "gamecode-cache") {
            continue;
        }
        // An entry that fails is left out of the count, and the loop carries on with the next.
        std::error_code copy_ec;
        fs::copy(it->path(), folder / it->path().filename(), options, copy_ec);
        if (!copy_ec) {
            ++copied;
        }
    }
    // An error while advancing ends the listing with the count reached so far.
    return copied;
}

void migrate(const fs::path& older, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return;
    }
    const int copied = copy_older_folder(older, folder);
    std::ofstream marker(folder / kMigrationMarker, std::ios::binary | std::ios::trunc);
    if (marker.is_open()) {
        marker << "Settings, saves and the stored ROM copy were copied from " << utf8(older) << " (" << copied
               << " items). The old folder was left in place.\n";
    }
    g_app_folder_note = "migrated " + std::to_string(copied) + " items from " + utf8(older);
}

}  // namespace

fs::path detect_app_folder_path() {
    g_app_folder_note.clear();
    if (portable_requested()) {
        fs::path folder = portable_folder();
        if (!folder.empty()) {
            return folder;
        }
    }
    const fs::path root = platform::user_data_root();
    if (root.empty()) {
        return {};
    }
    const fs::path folder = root / kFolderName;
    const fs::path older = root / kOlderFolderName;
    std::error_code ec;
    const bool folder_exists = fs::exists(fs::status(folder, ec));
    // Migration needs the new path to be absent, so once that folder exists later runs leave it
    // alone.
    if (!folder_exists && fs::is_directory(older, ec)) {
        migrate(older, folder);
    }
    return folder;
}

fs::path get_app_folder_path() {
    static std::once_flag once;
    static fs::path folder;
    // Threads that arrive during the first detection wait for its result, so two migrations cannot
    // run at once from here.
    std::call_once(once, [] { folder = detect_app_folder_path(); });
    return folder;
}

std::string app_folder_note() { return g_app_folder_note; }

std::string create_data_folders(const fs::path& folder) {
    // The empty name stands for the data folder itself. The first failure ends the loop, so a
    // blocked "saves" leaves "mods" and "mod_config" untried.
    for (const char* name : {"", "saves", "mods", "mod_config"}) {
        const fs::path path = *name ? folder / name : folder;
        std::error_code ec;
        fs::create_directories(path, ec);
        if (!ec && fs::is_directory(path)) {
            continue;
        }
        // A file named "mods" gives just its path, while a refused creation gives the path with
        // the system's message in brackets.
        std::error_code status_ec;
        // Something other than a folder in the way is the whole story; the error would only restate it.
        if (fs::exists(fs::symlink_status(path, status_ec)) && !fs::is_directory(path, status_ec)) {
            return utf8(path);
        }
        return ec ? utf8(path) + " (" + ec.message() + ")" : utf8(path);
    }
    return {};
}

}  // namespace qvc
