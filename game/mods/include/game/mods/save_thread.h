#pragma once
// The background writer of option files and "mods.json": requests are batched until one second passes without a
// new one, then every file asked for is written once. The queue and its clock are injected so tests can drive
// the batching without waiting.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "game/mods/config.h"

namespace vantic::mods {

struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
struct ModConfigSetLatestGamemode {};
using ModConfigQueueVariant =
    std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd, ModConfigSetLatestGamemode>;

// Many producers, one consumer. Pushing never blocks.
class SaveQueue {
public:
    virtual ~SaveQueue() = default;
    virtual void push(ModConfigQueueVariant message) = 0;
    virtual ModConfigQueueVariant wait() = 0;
    // Empty when nothing arrived within `timeout`.
    virtual std::optional<ModConfigQueueVariant> wait_for(std::chrono::milliseconds timeout) = 0;
};

class BlockingSaveQueue final : public SaveQueue {
public:
    void push(ModConfigQueueVariant message) override;
    ModConfigQueueVariant wait() override;
    std::optional<ModConfigQueueVariant> wait_for(std::chrono::milliseconds timeout) override;

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ModConfigQueueVariant> messages_;
};

// Everything one option-file write needs, copied under the owner's locks so a rescan may free the mod meanwhile.
struct ModFileWrite {
    std::filesystem::path path;
    config::json document;
    std::function<void()> after_save;
};

struct ModListSnapshot {
    std::filesystem::path path;
    std::string latest_game_mode;
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order;
};

// The owner of the mods (the mod context): copies under its locks; the writes happen outside them.
class SaveSource {
public:
    virtual ~SaveSource() = default;
    // One entry per id that is still opened, in the given order; the others are dropped.
    virtual std::vector<ModFileWrite> take_mod_files(const std::vector<std::string>& mod_ids) = 0;
    virtual ModListSnapshot take_mod_list() = 0;
};

// How the batch's files are written; the default writes through write_json_with_backup and save_mods_config.
struct SaveWriters {
    std::function<void(const ModFileWrite&)> mod_file;
    std::function<void(const ModListSnapshot&)> mod_list;
};
SaveWriters default_save_writers();

inline constexpr std::chrono::milliseconds save_quiet_time{1000};

// The thread's body: runs batches until an end message, which first writes the batch it closes.
void run_save_thread(SaveQueue& queue, SaveSource& source, const SaveWriters& writers);

}  // namespace vantic::mods
