#include "game/mods/install_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "base/platform/file_sync.h"
#include "base/platform/files.h"
#include "game/mods/mod_installer.h"

namespace vanticui {
namespace fs = std::filesystem;

namespace {

// A journal lists a handful of names; anything larger was not written by the installer.
constexpr std::uint64_t max_journal_size = 1 << 20;
// What the journal's one-step write leaves under a temporary name when it is killed halfway.
constexpr std::string_view journal_temporary_part = ".commit.";
constexpr std::string_view journal_temporary_end = ".temp";

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

fs::file_type type_of(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

// Only files the installer places (containers, packs and libraries) get ".new" and ".old" names of its making.
bool is_installed_kind(const fs::path& name) {
    const fs::path extension = name.extension();
    return extension == ".nvm" || extension == ".pmz" || is_dynamic_lib(name);
}

std::vector<fs::path> sorted_entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool is_journal(const fs::path& path) {
    return path.extension() == CommitExtension && type_of(path) == fs::file_type::regular;
}

// The names a journal lists; nothing when it is not one the installer wrote.
std::optional<std::vector<std::string>> read_journal(const fs::path& journal) {
    std::string text;
    if (platform::read_regular_file(journal, text, max_journal_size).status != platform::FileReadStatus::ok) {
        return std::nullopt;
    }
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_array() || document.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const nlohmann::json& entry : document) {
        if (!entry.is_string() || !is_plain_file_name(entry.get_ref<const std::string&>())) return std::nullopt;
        names.push_back(entry.get<std::string>());
    }
    return names;
}

int remove_journal_file(const fs::path& journal) {
    const fs::path folder = journal.parent_path();
    platform::sync_folder(folder);
    std::error_code ec;
    if (!fs::remove(journal, ec)) return ec ? ec.value() : ENOENT;
    platform::sync_folder(folder);
    return 0;
}

bool is_journal_temporary(std::string_view name) {
    return ends_with(name, journal_temporary_end) && name.find(journal_temporary_part) != std::string_view::npos;
}

}  // namespace

fs::path with_appended_extension(const fs::path& path, std::string_view extension) {
    fs::path result = path;
    result += std::string(extension);
    return result;
}

fs::path install_journal_path(const fs::path& mod_file) { return with_appended_extension(mod_file, CommitExtension); }

int write_install_journal(const std::vector<fs::path>& files) {
    if (files.empty()) return EINVAL;
    const fs::path folder = files.front().parent_path();
    nlohmann::json names = nlohmann::json::array();
    for (const fs::path& file : files) {
        if (file.parent_path() != folder || !is_plain_file_name(file.filename().string())) return EINVAL;
        names.push_back(file.filename().string());
    }
    // The ".new" files' names must be on storage before a journal that sends them on their way.
    platform::sync_folder(folder);
    return platform::replace_file(install_journal_path(files.front()), names.dump());
}

int remove_install_journal(const fs::path& mod_file) { return remove_journal_file(install_journal_path(mod_file)); }

std::vector<fs::path> finish_interrupted_installations(const fs::path& mods_directory) {
    std::vector<fs::path> moved;
    for (const fs::path& journal : sorted_entries(mods_directory)) {
        if (!is_journal(journal)) continue;
        const std::optional<std::vector<std::string>> names = read_journal(journal);
        bool complete = true;
        for (const std::string& name : names.value_or(std::vector<std::string>{})) {
            const fs::path target = mods_directory / name;
            const fs::path new_file = with_appended_extension(target, NewExtension);
            // The installer writes plain files only; a link under the ".new" name is no file of an installation.
            if (type_of(new_file) != fs::file_type::regular) continue;
            std::error_code ec;
            fs::rename(new_file, target, ec);
            if (ec) {
                complete = false;
            } else {
                moved.push_back(target);
            }
        }
        if (complete) remove_journal_file(journal);
    }
    return moved;
}

std::vector<fs::path> remove_abandoned_installation_files(const fs::path& mods_directory) {
    std::set<std::string> pending;
    const std::vector<fs::path> entries = sorted_entries(mods_directory);
    for (const fs::path& entry : entries) {
        if (!is_journal(entry)) continue;
        for (const std::string& name : read_journal(entry).value_or(std::vector<std::string>{})) pending.insert(name);
    }
    std::vector<fs::path> changed;
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        const fs::path own_name = mods_directory / entry.stem();
        const fs::file_type type = type_of(entry);
        const bool file_or_link = type == fs::file_type::regular || type == fs::file_type::symlink;
        std::error_code ec;
        if (entry.extension() == NewExtension && is_installed_kind(own_name) && file_or_link &&
            !pending.count(own_name.filename().string())) {
            if (fs::remove(entry, ec)) changed.push_back(entry);
        } else if (is_journal_temporary(name) && type == fs::file_type::regular) {
            if (fs::remove(entry, ec)) changed.push_back(entry);
        } else if (entry.extension() == OldExtension && is_installed_kind(own_name) && file_or_link) {
            if (type_of(own_name) == fs::file_type::not_found) {
                fs::rename(entry, own_name, ec);
            } else {
                fs::remove(entry, ec);
            }
            if (!ec) changed.push_back(entry);
        }
    }
    if (!changed.empty()) platform::sync_folder(mods_directory);
    return changed;
}

}  // namespace vanticui
