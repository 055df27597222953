#pragma once
// The mod context of the process behind its one mutex: every call holds it for its whole length, except the
// printing of scan failures, which happens after it is released.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "game/mods/mod_context.h"

namespace vantic::mods {

class ModFacade {
public:
    explicit ModFacade(std::unique_ptr<SaveQueue> queue = nullptr) : context_(std::move(queue)) {}

    // Creates "mods" and "mod_config" in the data folder (a failure shows up later as an empty scan) and tells
    // the context where "mods.json" and the option files live.
    void initialize_mods(const std::filesystem::path& data_folder);
    // Scans the "mods" folder and applies "mods.json", both under the lock; then prints one line per failure.
    void scan_mods();
    std::filesystem::path get_mods_directory() const { return data_folder_ / "mods"; }
    // The mods the last scan could not open, in file-name order, each with its error's text and detail.
    std::vector<BrokenMod> broken_mods();

    // Runs `work` on the context with the lock held.
    template <typename Work>
    auto with_context(Work&& work) {
        std::lock_guard lock(mutex_);
        return work(context_);
    }

    // Runs the loading pass under the lock and puts each failure into words: the mod's display name (its id when
    // the mod is unknown), the error's text and the detail.
    std::vector<ModLoadFailure> load_mods(const GameEntry& game, const std::string& game_mode_id, std::uint8_t* rdram,
                                          std::uint32_t load_address, std::uint32_t& used_bytes);

    // Where failure lines go (standard output by default).
    std::function<void(const std::string&)> print;

private:
    std::mutex mutex_;
    std::filesystem::path data_folder_;
    ModContext context_;
    std::vector<BrokenMod> broken_;
};

// "Incorrect type for field in mod.json (authors)"; the error's text alone when there is no detail.
std::string open_failure_reason(const ModOpenErrorDetails& failure);

// The runtime's mod functions served by `facade`, which must outlive every runtime call.
ModsBackend make_mods_backend(ModFacade& facade);

}  // namespace vantic::mods
