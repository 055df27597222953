#include "game/mods/install_journal.h"

#include <algorithm>
#include <cassert>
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
// The two lists of a record of undoing; a journal of moves is a plain list of names.
constexpr const char* restore_key = "restore";
constexpr const char* remove_key = "remove";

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

// What a journal asks for: the files whose ".new" files take their places, or, in a record of undoing, the files
// whose old copies go back and the files that go.
struct JournalContent {
    std::vector<std::string> moves;
    std::vector<std::string> restores;
    std::vector<std::string> removes;
};

std::optional<std::vector<std::string>> plain_names(const nlohmann::json& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const nlohmann::json& entry : list) {
        if (!entry.is_string() || !is_plain_file_name(entry.get_ref<const std::string&>())) return std::nullopt;
        names.push_back(entry.get<std::string>());
    }
    return names;
}

// Nothing when the journal is not one the installer wrote.
std::optional<JournalContent> read_journal(const fs::path& journal) {
    std::string text;
    if (platform::read_regular_file(journal, text, max_journal_size).status != platform::FileReadStatus::ok) {
        return std::nullopt;
    }
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    JournalContent content;
    if (document.is_array()) {
        std::optional<std::vector<std::string>> moves = plain_names(document);
        if (!moves || moves->empty()) return std::nullopt;
        content.moves = std::move(*moves);
        return content;
    }
    if (!document.is_object() || document.size() != 2 || !document.contains(restore_key) ||
        !document.contains(remove_key)) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> restores = plain_names(document[restore_key]);
    std::optional<std::vector<std::string>> removes = plain_names(document[remove_key]);
    if (!restores || !removes || (restores->empty() && removes->empty())) return std::nullopt;
    content.restores = std::move(*restores);
    content.removes = std::move(*removes);
    return content;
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

// The names of `files`, when all of them are plain names in `folder`.
std::optional<nlohmann::json> names_in(const fs::path& folder, const std::vector<fs::path>& files) {
    nlohmann::json names = nlohmann::json::array();
    for (const fs::path& file : files) {
        if (file.parent_path() != folder || !is_plain_file_name(file.filename().string())) return std::nullopt;
        names.push_back(file.filename().string());
    }
    return names;
}

std::vector<fs::path> paths_in(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    for (const std::string& name : names) paths.push_back(folder / name);
    return paths;
}

int plain_rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec.value();
}

// Completes the moves of one journal; true when none failed.
bool complete_moves(const fs::path& folder, const std::vector<std::string>& names, std::vector<fs::path>& moved) {
    bool complete = true;
    for (const std::string& name : names) {
        const fs::path target = folder / name;
        const fs::path new_file = with_appended_extension(target, NewExtension);
        // The installer writes plain files only; a link under the ".new" name is no file of an installation.
        if (type_of(new_file) != fs::file_type::regular) continue;
        if (plain_rename(new_file, target) != 0) {
            complete = false;
        } else {
            moved.push_back(target);
        }
    }
    return complete;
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
    const std::optional<nlohmann::json> names = names_in(folder, files);
    if (!names) return EINVAL;
    // The ".new" files' names must be on storage before a journal that sends them on their way.
    platform::sync_folder(folder);
    return platform::replace_file(install_journal_path(files.front()), names->dump());
}

int write_undo_journal(const fs::path& mod_file, const InstallUndo& undo) {
    const fs::path folder = mod_file.parent_path();
    const std::optional<nlohmann::json> restores = names_in(folder, undo.restored);
    const std::optional<nlohmann::json> removes = names_in(folder, undo.added);
    if (!restores || !removes || (restores->empty() && removes->empty())) return EINVAL;
    // The moves made so far must be on storage before the record that takes them back.
    platform::sync_folder(folder);
    const nlohmann::json record{{restore_key, *restores}, {remove_key, *removes}};
    return platform::replace_file(install_journal_path(mod_file), record.dump());
}

std::vector<fs::path> undo_installation(const InstallUndo& undo, const FileRename& rename) {
    assert(!undo.restored.empty() || !undo.added.empty());
    std::vector<fs::path> stuck;
    for (const fs::path& file : undo.restored) {
        const fs::path old_file = with_appended_extension(file, OldExtension);
        if (type_of(old_file) == fs::file_type::not_found) continue;
        if (rename(old_file, file) != 0) stuck.push_back(file);
    }
    std::error_code ignored;
    for (const fs::path& file : undo.added) fs::remove(file, ignored);
    for (const std::vector<fs::path>* files : {&undo.restored, &undo.added}) {
        for (const fs::path& file : *files) fs::remove(with_appended_extension(file, NewExtension), ignored);
    }
    const fs::path& any_file = undo.restored.empty() ? undo.added.front() : undo.restored.front();
    platform::sync_folder(any_file.parent_path());
    return stuck;
}

int remove_install_journal(const fs::path& mod_file) { return remove_journal_file(install_journal_path(mod_file)); }

std::vector<fs::path> finish_interrupted_installations(const fs::path& mods_directory) {
    std::vector<fs::path> moved;
    for (const fs::path& journal : sorted_entries(mods_directory)) {
        if (!is_journal(journal)) continue;
        const std::optional<JournalContent> read = read_journal(journal);
        if (!read) {
            // Not the installer's: it asks for nothing.
            remove_journal_file(journal);
            continue;
        }
        const JournalContent& content = *read;
        if (!content.moves.empty()) {
            if (!complete_moves(mods_directory, content.moves, moved)) continue;
            remove_journal_file(journal);
            std::error_code ignored;
            for (const fs::path& file : paths_in(mods_directory, content.moves))
                fs::remove(with_appended_extension(file, OldExtension), ignored);
            continue;
        }
        const InstallUndo undo{paths_in(mods_directory, content.restores), paths_in(mods_directory, content.removes)};
        const std::vector<fs::path> stuck = undo_installation(undo, plain_rename);
        for (const fs::path& file : undo.restored) {
            if (std::find(stuck.begin(), stuck.end(), file) == stuck.end()) moved.push_back(file);
        }
        if (stuck.empty()) remove_journal_file(journal);
    }
    return moved;
}

std::vector<fs::path> remove_abandoned_installation_files(const fs::path& mods_directory) {
    // The ".new" files a journal still moves, and the old copies a record of undoing still puts back.
    std::set<std::string> pending;
    std::set<std::string> kept_old;
    const std::vector<fs::path> entries = sorted_entries(mods_directory);
    for (const fs::path& entry : entries) {
        if (!is_journal(entry)) continue;
        const JournalContent content = read_journal(entry).value_or(JournalContent{});
        pending.insert(content.moves.begin(), content.moves.end());
        kept_old.insert(content.restores.begin(), content.restores.end());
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
        } else if (entry.extension() == OldExtension && is_installed_kind(own_name) && file_or_link &&
                   !kept_old.count(own_name.filename().string())) {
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
