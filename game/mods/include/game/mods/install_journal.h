#pragma once
// A mod with native libraries is several files, and a kill while they take their places must not leave the mod
// half new. Before the first of them moves, a journal beside the mod file ("<mod file>.commit", written in one
// step) names them all; whoever finds a journal later completes the moves, and it goes once every file is in place.
// An error half-way turns the journal, again in one step, into a record of the undoing, and whoever finds that puts
// the old files back instead. A single file needs no journal: its rename replaces the installed file in one step.
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace vanticui {

inline constexpr std::string_view CommitExtension = ".commit";

// `path` with `extension` appended to its whole name, after its own extension ("a.nvm" -> "a.nvm.new").
std::filesystem::path with_appended_extension(const std::filesystem::path& path, std::string_view extension);

// Where the journal of an installation whose mod file is `mod_file` lives.
std::filesystem::path install_journal_path(const std::filesystem::path& mod_file);

// Records, durably and in one step, that `files` (the mod file first, then its additional files, all in the mod
// file's folder) take the places of their ".new" files. 0, or the errno that kept the journal from being written
// (EINVAL for a file outside that folder or without a plain name).
int write_install_journal(const std::vector<std::filesystem::path>& files);

// Removes the journal of `mod_file` once its files are in place, their moves flushed first. 0 or the errno.
int remove_install_journal(const std::filesystem::path& mod_file);

// Undoing a commit that stopped half-way: each file of `restored` gets back the installed copy kept under its
// ".old" name (a file without that copy is already the old one), each file of `added` goes, and so does the ".new"
// file of every one of them.
struct InstallUndo {
    std::vector<std::filesystem::path> restored;
    std::vector<std::filesystem::path> added;
};

// Replaces the journal of `mod_file` in one step with the record of `undo` (all files in the mod file's folder), so
// that a start finding it undoes the commit rather than completing it. 0, or the errno (EINVAL as above).
int write_undo_journal(const std::filesystem::path& mod_file, const InstallUndo& undo);

// Moves one name to another in one step; 0 or the errno.
using FileRename = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Carries out `undo`; returns the files of `restored` whose old copy could not take its place (it is kept).
std::vector<std::filesystem::path> undo_installation(const InstallUndo& undo, const FileRename& rename);

// Completes every installation whose journal is in `mods_directory`: each named file whose ".new" file is still
// there takes its place, and the journal goes with the ".old" copies when all moved; a record of undoing is carried
// out and goes when every old file is back. Run where no installation is being finished (the scan). Returns the
// files it moved or put back.
std::vector<std::filesystem::path> finish_interrupted_installations(const std::filesystem::path& mods_directory);

// What an installation that never reached its journal left: its ".new" files, a journal's unfinished temporary, and
// an ".old" file (put back when nothing is under its own name, as a kill between the two renames leaves it).
// Only at start-up, after `finish_interrupted_installations`, when no installation can be pending. Files named by
// a journal that could not be completed are kept, and so are the old copies a record of undoing still needs. Returns
// the names it removed or put back.
std::vector<std::filesystem::path> remove_abandoned_installation_files(const std::filesystem::path& mods_directory);

}  // namespace vanticui
