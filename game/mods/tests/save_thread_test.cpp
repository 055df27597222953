/*
 * Checks when run_save_thread writes and in what order, without real delays. In the first test a
 * scripted queue hands it timed messages and moves a fake clock whenever the thread waits, and the
 * recording source stamps each write with that clock, so one log shows both order and time. Every
 * script finishes with the end message, which lets the call return. The second test uses the
 * blocking queue and a real thread, and compares order alone.
 */
#include "game/mods/save_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vantic::mods::ModConfigQueueEnd;
using vantic::mods::ModConfigQueueSave;
using vantic::mods::ModConfigQueueSaveMod;
using vantic::mods::ModConfigQueueVariant;
using vantic::mods::ModConfigSetLatestGamemode;

// A queue on a fake clock: each scripted message arrives at its time; waiting past it moves the clock.
class ScriptedQueue final : public vantic::mods::SaveQueue {
public:
    // `at` counts from the start of the script, not from the previous event. Events are delivered
    // by index, so they are listed in order of time.
    struct Event {
        std::chrono::milliseconds at;
        ModConfigQueueVariant message;
    };
    explicit ScriptedQueue(std::vector<Event> events) : events_(std::move(events)) {}

    void push(ModConfigQueueVariant) override { ADD_FAILURE() << "the save thread never pushes"; }
    ModConfigQueueVariant wait() override {
        // Throwing makes the test fail instead of hanging when the thread asks for more than the
        // script holds.
        if (next_ == events_.size()) throw std::runtime_error("script ended while the thread waits");
        // After a timeout the clock may already be past the event; max keeps it from running
        // backwards.
        now = std::max(now, events_[next_].at);
        return events_[next_++].message;
    }
    std::optional<ModConfigQueueVariant> wait_for(std::chrono::milliseconds timeout) override {
        // Strictly less, so a message due exactly at the timeout loses to it: with the clock at 0,
        // an event at 1000 ms and a timeout of 1000 ms give nullopt, and the next wait() returns
        // that event with the clock still at 1000.
        if (next_ < events_.size() && events_[next_].at - now < timeout) return wait();
        now += timeout;
        return std::nullopt;
    }

    std::chrono::milliseconds now{0};

private:
    std::vector<Event> events_;
    std::size_t next_ = 0;
};

// Records each write with the fake time; "gone" ids are no longer opened when the batch is taken.
class RecordingSource final : public vantic::mods::SaveSource {
public:
    explicit RecordingSource(const ScriptedQueue& clock) : clock_(clock) {}

    std::vector<vantic::mods::ModFileWrite> take_mod_files(const std::vector<std::string>& ids) override {
        std::vector<vantic::mods::ModFileWrite> writes;
        for (const std::string& id : ids) {
            if (id != "gone") writes.push_back({id, {}, {}});
        }
        return writes;
    }
    vantic::mods::ModListSnapshot take_mod_list() override { return {"mods.json", {}, {}, {}}; }

    vantic::mods::SaveWriters writers() {
        return {[this](const vantic::mods::ModFileWrite& w) { log.push_back(stamp(w.path.string())); },
                [this](const vantic::mods::ModListSnapshot& l) { log.push_back(stamp(l.path.string())); }};
    }

    std::vector<std::string> log;

private:
    std::string stamp(const std::string& what) const { return what + "@" + std::to_string(clock_.now.count()); }
    // A reference, because stamps must follow the clock as it moves; the queue has to outlive this
    // object.
    const ScriptedQueue& clock_;
};

TEST(SaveThread, BatchesOnAFakeClock) {
    struct Case {
        const char* name;
        std::vector<ScriptedQueue::Event> events;
        std::vector<std::string> writes;
    };
    const ModConfigQueueVariant end = ModConfigQueueEnd{};
    // The first case in numbers: the change at 200 ms restarts the second of quiet, the next event
    // is 4800 ms away, so the wait times out at 1200 and the file is written once.
    const Case cases[] = {
        {"two values 200 ms apart: one write a second after the second",
         {{0ms, ModConfigQueueSaveMod{"a"}}, {200ms, ModConfigQueueSaveMod{"a"}}, {5000ms, end}},
         {"a@1200"}},
        {"value then enable toggle: the mod's file first, then the list",
         {{0ms, ModConfigQueueSaveMod{"a"}}, {500ms, ModConfigQueueSave{}}, {5000ms, end}},
         {"a@1500", "mods.json@1500"}},
        {"changes every half second write nothing until they stop",
         {{0ms, ModConfigQueueSaveMod{"a"}},
          {500ms, ModConfigQueueSaveMod{"b"}},
          {1000ms, ModConfigQueueSaveMod{"a"}},
          {1500ms, ModConfigQueueSaveMod{"b"}},
          {9000ms, end}},
         {"a@2500", "b@2500"}},
        {"exactly one second of quiet closes the batch",
         {{0ms, ModConfigQueueSaveMod{"a"}}, {1000ms, ModConfigQueueSaveMod{"b"}}, {5000ms, end}},
         {"a@1000", "b@2000"}},
        {"the end message 300 ms after a change flushes it first",
         {{0ms, ModConfigQueueSaveMod{"a"}}, {300ms, ModConfigSetLatestGamemode{}}, {300ms, end}},
         {"a@300", "mods.json@300"}},
        {"an id that disappeared in a rescan is dropped",
         {{0ms, ModConfigQueueSaveMod{"gone"}}, {10ms, ModConfigQueueSaveMod{"b"}}, {5000ms, end}},
         {"b@1010"}},
        {"the end message alone writes nothing", {{0ms, end}}, {}},
    };
    for (const Case& c : cases) {
        // A new queue and source for each case, so the clock starts at 0 and the log empty.
        ScriptedQueue queue(c.events);
        RecordingSource source(queue);
        vantic::mods::run_save_thread(queue, source, source.writers());
        EXPECT_EQ(source.log, c.writes) << c.name;
    }
}

// The real queue on a real thread: the end message flushes the open batch (no waiting on time involved).
TEST(SaveThread, EndFlushesOnTheBlockingQueue) {
    vantic::mods::BlockingSaveQueue queue;
    std::vector<std::string> log;
    struct Source final : vantic::mods::SaveSource {
        std::vector<vantic::mods::ModFileWrite> take_mod_files(const std::vector<std::string>& ids) override {
            std::vector<vantic::mods::ModFileWrite> writes;
            for (const auto& id : ids) writes.push_back({id, {}, {}});
            return writes;
        }
        vantic::mods::ModListSnapshot take_mod_list() override { return {"mods.json", {}, {}, {}}; }
    } source;
    vantic::mods::SaveWriters writers{[&](const vantic::mods::ModFileWrite& w) { log.push_back(w.path); },
                                      [&](const vantic::mods::ModListSnapshot& l) { log.push_back(l.path); }};
    // Queued before the thread starts, so all of them fall into one batch whatever the scheduling.
    queue.push(ModConfigQueueSaveMod{"x"});
    queue.push(ModConfigQueueSaveMod{"y"});
    queue.push(ModConfigQueueSave{});
    queue.push(ModConfigQueueSaveMod{"x"});
    queue.push(ModConfigQueueEnd{});
    std::thread thread([&] { vantic::mods::run_save_thread(queue, source, writers); });
    // The other thread fills log without a lock, so it may be read only after the join.
    thread.join();
    // x was queued twice but is written once, and the list comes last although its message was
    // queued before the second x.
    EXPECT_EQ(log, (std::vector<std::string>{"x", "y", "mods.json"}));
}

}  // namespace
