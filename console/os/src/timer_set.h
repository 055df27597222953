#pragma once
// The timer thread's private bookkeeping: active timers by guest address, ordered by deadline.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace palimon {

struct TimerEntry {
    std::uint64_t value = 0;  // absolute count at which it fires
    std::uint64_t interval = 0;
    std::int32_t mq = 0;
    std::uint32_t msg = 0;
};

class TimerSet {
public:
    // Arming a timer that is already active replaces its entry rather than re-keying it in place.
    void add(std::uint32_t address, const TimerEntry& entry) {
        remove(address);
        entries_[address] = entry;
        order_.emplace(entry.value, address);
    }

    void remove(std::uint32_t address) {
        auto found = entries_.find(address);
        if (found == entries_.end()) {
            return;
        }
        order_.erase({found->second.value, address});
        entries_.erase(found);
    }

    bool empty() const { return order_.empty(); }

    // Removes and returns the earliest timer; equal deadlines go by ascending address.
    std::pair<std::uint32_t, TimerEntry> take_earliest() {
        auto first = order_.begin();
        std::uint32_t address = first->second;
        TimerEntry entry = entries_.at(address);
        order_.erase(first);
        entries_.erase(address);
        return {address, entry};
    }

    std::optional<TimerEntry> find(std::uint32_t address) const {
        auto found = entries_.find(address);
        if (found == entries_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

private:
    std::map<std::uint32_t, TimerEntry> entries_;
    std::set<std::pair<std::uint64_t, std::uint32_t>> order_;
};

}  // namespace palimon
