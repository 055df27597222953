/*
 * Gathers queued save requests into batches and writes each batch once requests stop arriving for
 * a while. run_save_thread takes messages from the queue and folds them into a Batch, then
 * write_batch asks the SaveSource for the data and hands it to the SaveWriters. BlockingSaveQueue
 * lets other threads push while the save loop sleeps.
 */
#include "game/mods/save_thread.h"

#include <algorithm>

#include "game/mods/mod_list_file.h"

namespace vantic::mods {
namespace {

// Holds what to save, not the data. The data is fetched at write time, so repeated requests for
// one mod cost one write.
struct Batch {
    std::vector<std::string> mod_ids;  // first request first, each id once
    bool mod_list = false;
    bool end = false;

    void apply(const ModConfigQueueVariant& message) {
        if (const auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&message)) {
            if (std::find(mod_ids.begin(), mod_ids.end(), save_mod->mod_id) == mod_ids.end()) {
                mod_ids.push_back(save_mod->mod_id);
            }
        } else if (std::holds_alternative<ModConfigQueueEnd>(message)) {
            end = true;
        } else {
            // Whatever is neither a mod save nor the end lands here, including any message type
            // added later.
            mod_list = true;
        }
    }
};

void write_batch(const Batch& batch, SaveSource& source, const SaveWriters& writers) {
    if (!batch.mod_ids.empty()) {
        for (const ModFileWrite& write : source.take_mod_files(batch.mod_ids)) writers.mod_file(write);
    }
    if (batch.mod_list) writers.mod_list(source.take_mod_list());
}

}  // namespace

void BlockingSaveQueue::push(ModConfigQueueVariant message) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once.
    ready_.notify_one();
}

ModConfigQueueVariant BlockingSaveQueue::wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and messages pushed before the wait began.
    ready_.wait(lock, [this] { return !messages_.empty(); });
    ModConfigQueueVariant message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

std::optional<ModConfigQueueVariant> BlockingSaveQueue::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return std::nullopt;
    ModConfigQueueVariant message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

SaveWriters default_save_writers() {
    return {[](const ModFileWrite& write) {
                config::write_json_with_backup(write.path, write.document);
                if (write.after_save) write.after_save();
            },
            [](const ModListSnapshot& list) {
                save_mods_config(list.path, list.latest_game_mode, list.enabled, list.order);
            }};
}

// Runs until an end message arrives. Requests for A, B and A within the quiet time make one batch
// that writes A and B once each.
void run_save_thread(SaveQueue& queue, SaveSource& source, const SaveWriters& writers) {
    for (;;) {
        Batch batch;
        // This wait has no timeout, so an idle thread sleeps until there is work and a batch is
        // never empty of messages.
        batch.apply(queue.wait());
        // Every message within the quiet time postpones the batch; an end message closes it at once.
        while (!batch.end) {
            std::optional<ModConfigQueueVariant> next = queue.wait_for(save_quiet_time);
            if (!next) break;
            batch.apply(*next);
        }
        // The end message flushes what is pending, so changes of the last second survive a clean exit.
        write_batch(batch, source, writers);
        if (batch.end) return;
    }
}

}  // namespace vantic::mods
