#pragma once
// Puts dropped mod files into the mods folder in two phases: every file is first written beside its final name
// with ".new" appended, and only after the player has confirmed do the ".new" files take their places, each in one
// rename that replaces the installed file, and a mod of several files under a journal (install_journal.h), all of
// them or, after an error half-way, none.
// Nothing outside the mods folder is ever written.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "console/runtime/version.h"
#include "game/mods/install_journal.h"

namespace vanticui {

inline constexpr std::string_view NewExtension = ".new";
inline constexpr std::string_view OldExtension = ".old";
inline constexpr std::string_view ManifestFilename = "mod.json";

bool is_dynamic_lib(const std::filesystem::path& path);

// One name inside the mods folder: not empty, "." or "..", and free of "/", "\", ":" and NUL.
bool is_plain_file_name(std::string_view name);

class ModInstaller {
public:
    struct Installation {
        std::string mod_id;
        std::string display_name;
        vantic::Version version{0, 0, 0, {}};
        std::filesystem::path mod_file;
        std::vector<std::filesystem::path> additional_files;
        bool needs_overwrite_confirmation = false;
    };

    struct Result {
        std::vector<std::string> error_messages;
        std::vector<Installation> pending_installations;
    };

    // Called before each file step with the path it works on; a non-zero errno makes the step fail as the system
    // call would have. Tests use them to fail creation, extraction or renaming at a chosen moment.
    struct FileStepHooks {
        std::function<int(const std::filesystem::path&)> create;
        std::function<int(const std::filesystem::path&)> extract;
        std::function<int(const std::filesystem::path&)> rename;
    };

    using Progress = std::function<void(std::filesystem::path, std::uint64_t, std::uint64_t)>;

    explicit ModInstaller(std::filesystem::path mods_directory, FileStepHooks hooks = {});

    // Checks every file and writes the ".new" files; `progress` is accepted but never called.
    void start_mod_installation(const std::list<std::filesystem::path>& files, const Progress& progress,
                                Result& result);
    // Deletes the ".new" files of the pending installations.
    void cancel_mod_installation(const Result& result, std::vector<std::string>& errors);
    // Moves every ".new" file into place, one message per file that could not be committed.
    void finish_mod_installation(const Result& result, std::vector<std::string>& errors);

private:
    struct Package;

    std::filesystem::path mods_directory_;
    FileStepHooks hooks_;

    void start_single_mod_installation(const std::filesystem::path& file, const Progress& progress, Result& result);
    void start_package_mod_installation(const std::filesystem::path& file, void* archive, const Progress& progress,
                                        Result& result);
    bool install_package_entry(Package& package, std::uint64_t index, const std::string& name, Result& result);
    int extract(void* archive, std::uint64_t index, const std::filesystem::path& to);
    int copy(const std::filesystem::path& from, const std::filesystem::path& to);
    void commit_together(const std::vector<std::filesystem::path>& files, std::vector<std::string>& errors);
    void roll_back(const std::filesystem::path& mod_file, const InstallUndo& undo, std::vector<std::string>& errors);
    int write_journal(const std::filesystem::path& mod_file, const std::function<int()>& write);
    void remove_and_rename(std::vector<std::string>& errors, const std::filesystem::path& target);
    int rename(const std::filesystem::path& from, const std::filesystem::path& to);
};

}  // namespace vanticui
