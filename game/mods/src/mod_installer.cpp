#include "game/mods/mod_installer.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "base/platform/file_sync.h"
#include "base/platform/files.h"
#include "game/mods/install_journal.h"
#include "game/mods/mod_file_handles.h"
#include "game/mods/mod_manifest.h"

namespace vanticui {
namespace fs = std::filesystem;

namespace {

using vantic::mods::ModOpenError;
using vantic::mods::ZipModFileHandle;

constexpr std::size_t max_entry_name = 1023;
constexpr std::size_t chunk_size = 64 * 1024;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A dangling link counts as something under the name.
bool name_taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool is_container(const fs::path& path) { return path.extension() == ".nvm" || path.extension() == ".pmz"; }

// What a container or pack installs as; empty when it is no mod. A pack needs no manifest when it holds
// "prismo.json", and is then named after its file.
std::optional<ModInstaller::Installation> identify(const vantic::mods::ModFileHandle& handle, const fs::path& name) {
    ModInstaller::Installation installation;
    bool exists = false;
    std::vector<char> manifest_data = handle.read_file(std::string(ManifestFilename), exists);
    if (exists) {
        vantic::mods::ModManifest manifest;
        std::string detail;
        if (vantic::mods::parse_manifest(manifest, manifest_data, detail) != ModOpenError::Good) return std::nullopt;
        installation.mod_id = manifest.mod_id;
        installation.display_name = manifest.display_name;
        installation.version = manifest.version;
        return installation;
    }
    if (name.extension() != ".pmz" || !handle.file_exists("prismo.json")) return std::nullopt;
    installation.mod_id = name.stem().string();
    installation.display_name = installation.mod_id;
    return installation;
}

bool id_taken(const ModInstaller::Result& result, const std::string& mod_id) {
    return std::any_of(result.pending_installations.begin(), result.pending_installations.end(),
                       [&](const ModInstaller::Installation& pending) { return pending.mod_id == mod_id; });
}

bool is_symlink_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return true;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

bool is_dynamic_lib(const fs::path& path) { return path.extension() == ".dll"; }

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

struct ModInstaller::Package {
    zip_t* archive;
    std::string file_name;
    bool holds_mods = false;
    std::optional<std::size_t> code_mod;
    std::vector<fs::path> libraries;
};

ModInstaller::ModInstaller(fs::path mods_directory, FileStepHooks hooks)
    : mods_directory_(std::move(mods_directory)), hooks_(std::move(hooks)) {}

void ModInstaller::start_mod_installation(const std::list<fs::path>& files, const Progress& progress, Result& result) {
    result = {};
    if (std::any_of(files.begin(), files.end(), is_dynamic_lib)) {
        result.error_messages.emplace_back(
            "The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP "
            "file(s) directly.");
        return;
    }
    for (const fs::path& file : files) {
        int error = 0;
        std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(file.c_str(), ZIP_RDONLY, &error));
        if (!archive) {
            result.error_messages.push_back(file.filename().string() + " is not a valid zip or mod.");
            continue;
        }
        if (is_container(file)) {
            archive.reset();
            start_single_mod_installation(file, progress, result);
        } else {
            start_package_mod_installation(file, archive.get(), progress, result);
        }
    }
}

void ModInstaller::start_single_mod_installation(const fs::path& file, const Progress&, Result& result) {
    const fs::path target = mods_directory_ / file.filename();
    const fs::path new_file = with_appended_extension(target, NewExtension);
    ModOpenError opened = ModOpenError::Good;
    std::optional<Installation> installation;
    {
        ZipModFileHandle handle(file, opened);
        if (opened == ModOpenError::Good) installation = identify(handle, file.filename());
    }
    // The ".new" name is not ours yet: a leftover there is left for the copy below to refuse.
    if (!installation) {
        result.error_messages.push_back(file.string() + " is not a mod.");
        return;
    }
    if (id_taken(result, installation->mod_id) || copy(file, new_file) != 0) {
        result.error_messages.push_back("Unable to install " + file.filename().string() + " to mod directory.");
        return;
    }
    installation->mod_file = target;
    installation->needs_overwrite_confirmation = name_taken(target);
    result.pending_installations.push_back(std::move(*installation));
}

void ModInstaller::start_package_mod_installation(const fs::path& file, void* archive, const Progress&,
                                                  Result& result) {
    Package package{static_cast<zip_t*>(archive), file.filename().string(), false, std::nullopt, {}};
    const zip_int64_t count = zip_get_num_entries(package.archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const char* raw_name = zip_get_name(package.archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
        if (!raw_name || std::string_view(raw_name).size() > max_entry_name) continue;
        install_package_entry(package, static_cast<std::uint64_t>(index), raw_name, result);
    }
    if (!package.libraries.empty()) {
        if (package.code_mod) {
            Installation& code_mod = result.pending_installations[*package.code_mod];
            for (const fs::path& library : package.libraries) {
                code_mod.additional_files.push_back(library);
                if (name_taken(library)) code_mod.needs_overwrite_confirmation = true;
            }
        } else {
            for (const fs::path& library : package.libraries)
                remove_quietly(with_appended_extension(library, NewExtension));
        }
    }
    if (!package.holds_mods) result.error_messages.push_back("No mods found in " + package.file_name + ".");
}

bool ModInstaller::install_package_entry(Package& package, std::uint64_t index, const std::string& name,
                                         Result& result) {
    const fs::path entry(name);
    const bool container = is_container(entry);
    if (!container && !is_dynamic_lib(entry)) return false;
    if (container) package.holds_mods = true;
    const std::string invalid = "Invalid mod (" + name + ") in " + package.file_name + ".";
    // An entry becomes a file in the mods folder under its own name: anything but one plain name, or a link, could
    // place or redirect a file elsewhere.
    if (!is_plain_file_name(name) || is_symlink_entry(package.archive, index)) {
        result.error_messages.push_back(invalid);
        return false;
    }
    const fs::path target = mods_directory_ / entry;
    const fs::path new_file = with_appended_extension(target, NewExtension);
    if (int error = extract(package.archive, index, new_file); error != 0) {
        if (error == EEXIST || error == -1) {
            result.error_messages.emplace_back("Unable to write to mod directory.");
        } else {
            result.error_messages.push_back("Failed to install " + package.file_name + " to mod directory.");
        }
        return false;
    }
    if (!container) {
        package.libraries.push_back(target);
        return true;
    }
    ModOpenError opened = ModOpenError::Good;
    std::optional<Installation> installation;
    {
        ZipModFileHandle handle(new_file, opened);
        if (opened == ModOpenError::Good) installation = identify(handle, entry);
    }
    if (!installation || id_taken(result, installation->mod_id)) {
        remove_quietly(new_file);
        result.error_messages.push_back(invalid);
        return false;
    }
    installation->mod_file = target;
    installation->needs_overwrite_confirmation = name_taken(target);
    result.pending_installations.push_back(std::move(*installation));
    if (entry.extension() == ".nvm" && !package.code_mod) package.code_mod = result.pending_installations.size() - 1;
    return true;
}

// Writes entry `index` to the new file `to`, checking its size against the stated one and the cap before
// anything is allocated and its CRC after. -1 or EEXIST: `to` could not be created; other errors: extraction
// failed and `to` is gone again.
int ModInstaller::extract(void* archive_pointer, std::uint64_t index, const fs::path& to) {
    auto* archive = static_cast<zip_t*>(archive_pointer);
    if (hooks_.create) {
        if (int error = hooks_.create(to); error != 0) return -1;
    }
    platform::NewFile out(to);
    if (out.error() != 0) return out.error() == EEXIST ? EEXIST : -1;
    auto fail = [&](int error) {
        out.close();
        remove_quietly(to);
        return error;
    };
    zip_stat_t stat;
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_CRC;
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & needed) != needed ||
        stat.size > vantic::mods::max_mod_file_size(zip_get_name(archive, index, 0))) {
        return fail(EFBIG);
    }
    if (hooks_.extract) {
        if (int error = hooks_.extract(to); error != 0) return fail(error);
    }
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) return fail(EIO);
    std::vector<char> buffer(chunk_size);
    zip_uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) return fail(EIO);
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        if (total > stat.size) return fail(EIO);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(got));
        if (out.write(buffer.data(), static_cast<std::size_t>(got)) != 0) return fail(EIO);
    }
    if (total != stat.size || static_cast<std::uint32_t>(crc) != stat.crc) return fail(EIO);
    if (int error = out.close(); error != 0) {
        remove_quietly(to);
        return error;
    }
    return 0;
}

int ModInstaller::copy(const fs::path& from, const fs::path& to) {
    if (hooks_.create) {
        if (int error = hooks_.create(to); error != 0) return error;
    }
    platform::NewFile out(to);
    if (out.error() != 0) return out.error();
    auto fail = [&](int error) {
        out.close();
        remove_quietly(to);
        return error;
    };
    if (hooks_.extract) {
        if (int error = hooks_.extract(to); error != 0) return fail(error);
    }
    std::ifstream in(from, std::ios::binary);
    if (!in) return fail(EIO);
    std::vector<char> buffer(chunk_size);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got != 0 && out.write(buffer.data(), got) != 0) return fail(EIO);
    }
    if (!in.eof()) return fail(EIO);
    if (int error = out.close(); error != 0) {
        remove_quietly(to);
        return error;
    }
    return 0;
}

void ModInstaller::cancel_mod_installation(const Result& result, std::vector<std::string>& errors) {
    errors.clear();
    for (const Installation& installation : result.pending_installations) {
        remove_quietly(with_appended_extension(installation.mod_file, NewExtension));
        for (const fs::path& file : installation.additional_files)
            remove_quietly(with_appended_extension(file, NewExtension));
    }
}

void ModInstaller::finish_mod_installation(const Result& result, std::vector<std::string>& errors) {
    errors.clear();
    for (const Installation& installation : result.pending_installations) {
        if (installation.additional_files.empty()) {
            remove_and_rename(errors, installation.mod_file);
            continue;
        }
        std::vector<fs::path> files{installation.mod_file};
        files.insert(files.end(), installation.additional_files.begin(), installation.additional_files.end());
        commit_together(files, errors);
    }
}

// A mod of several files moves under a journal, so that the next scan completes a commit cut short; each installed
// file is first renamed to its ".old" name, so that an error half-way can put every old file back.
void ModInstaller::commit_together(const std::vector<fs::path>& files, std::vector<std::string>& errors) {
    const fs::path& mod_file = files.front();
    InstallUndo undo;
    bool stale_copy = false;
    for (const fs::path& file : files) {
        const fs::path old_file = with_appended_extension(file, OldExtension);
        remove_quietly(old_file);
        // An ".old" name that stays taken would be put back in place of the installed file by an undo.
        stale_copy = stale_copy || name_taken(old_file);
        (name_taken(file) ? undo.restored : undo.added).push_back(file);
    }
    if (stale_copy || write_journal(mod_file, [&files] { return write_install_journal(files); }) != 0) {
        // Nothing has moved: the mod stays as it was, in one message.
        for (const fs::path& file : files) remove_quietly(with_appended_extension(file, NewExtension));
        errors.push_back("Unable to rename " + mod_file.filename().string() + ".");
        return;
    }
    for (const fs::path& file : files) {
        const bool installed = std::find(undo.restored.begin(), undo.restored.end(), file) != undo.restored.end();
        if ((installed && rename(file, with_appended_extension(file, OldExtension)) != 0) ||
            rename(with_appended_extension(file, NewExtension), file) != 0) {
            errors.push_back("Unable to rename " + file.filename().string() + ".");
            roll_back(mod_file, undo, errors);
            return;
        }
    }
    remove_install_journal(mod_file);
    for (const fs::path& file : undo.restored) remove_quietly(with_appended_extension(file, OldExtension));
}

// The journal first becomes the record of undoing, so that a kill during the undo never lets a start complete the
// commit; it goes once every old file is back, and stays for the next start when one could not be put back.
void ModInstaller::roll_back(const fs::path& mod_file, const InstallUndo& undo, std::vector<std::string>& errors) {
    // Without the record the journal still names moves, but the undo leaves no ".new" file for a start to move:
    // only a file that cannot be put back is left to report.
    write_journal(mod_file, [&] { return write_undo_journal(mod_file, undo); });
    const std::vector<fs::path> stuck =
        undo_installation(undo, [this](const fs::path& from, const fs::path& to) { return rename(from, to); });
    for (const fs::path& file : stuck) errors.push_back("Unable to restore " + file.filename().string() + ".");
    if (stuck.empty()) remove_install_journal(mod_file);
}

int ModInstaller::write_journal(const fs::path& mod_file, const std::function<int()>& write) {
    if (hooks_.create) {
        if (int error = hooks_.create(install_journal_path(mod_file)); error != 0) return error;
    }
    return write();
}

int ModInstaller::rename(const fs::path& from, const fs::path& to) {
    if (hooks_.rename) {
        if (int error = hooks_.rename(from); error != 0) return error;
    }
    // rename() moves the names themselves: a link at either name is moved or replaced, never followed.
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec.value();
}

// The rename replaces whatever is under the target's name in one step, so the installed file keeps its place until
// the new one has taken it and a kill never leaves the name empty; a stale ".old" copy goes.
void ModInstaller::remove_and_rename(std::vector<std::string>& errors, const fs::path& target) {
    const fs::path new_file = with_appended_extension(target, NewExtension);
    remove_quietly(with_appended_extension(target, OldExtension));
    if (rename(new_file, target) != 0) {
        remove_quietly(new_file);
        errors.push_back("Unable to rename " + target.filename().string() + ".");
        return;
    }
    platform::sync_folder(target.parent_path());
}

}  // namespace vanticui
