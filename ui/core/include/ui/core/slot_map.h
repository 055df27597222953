// A generational slot table with 32-bit keys whose layout reaches mod code unchanged: bits 0-19 the slot index
// (page * 4096 + slot), bits 20-29 the version, bits 30-31 a tag the table ignores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vanticui {

template <typename T>
class slot_map {
public:
    using key = uint32_t;
    static constexpr uint32_t kPageBits = 12;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    static constexpr uint32_t kMaxPages = 256;
    static constexpr uint32_t kIndexMask = 0xFFFFF;
    static constexpr uint32_t kVersionShift = 20;
    static constexpr uint32_t kVersionMask = 0x3FF;
    static constexpr size_t kReuseThreshold = 64;
    static constexpr key kInvalid = 0xFFFFFFFF;

    slot_map() = default;
    slot_map(const slot_map&) = delete;
    slot_map& operator=(const slot_map&) = delete;
    ~slot_map() { clear(); }

    static uint32_t index_of(key k) { return k & kIndexMask; }
    static uint32_t version_of(key k) { return (k >> kVersionShift) & kVersionMask; }

    // Builds an item in place; kInvalid when every slot is in use or retired.
    template <typename... Args>
    key emplace(Args&&... args) {
        uint32_t index;
        uint32_t version;
        if (free_keys_.size() > kReuseThreshold) {
            key k = free_keys_.front();
            free_keys_.pop_front();
            index = index_of(k);
            version = version_of(k);
        } else {
            if (next_index_ > kIndexMask) return kInvalid;
            index = next_index_;
            if (index / kPageSize >= pages_.size()) pages_.push_back(std::make_unique<Page>());
            ++next_index_;
            version = 1;
        }
        Page& page = *pages_[index / kPageSize];
        uint32_t slot = index % kPageSize;
        ::new (page.item(slot)) T(std::forward<Args>(args)...);
        page.version[slot] = static_cast<uint16_t>(version);
        page.live[slot] = true;
        ++size_;
        return index | (version << kVersionShift);
    }

    T* find(key k) {
        uint32_t index = index_of(k);
        if (next_index_ == 0 || index >= next_index_) return nullptr;
        Page& page = *pages_[index / kPageSize];
        uint32_t slot = index % kPageSize;
        if (!page.live[slot] || page.version[slot] != version_of(k)) return nullptr;
        return page.item(slot);
    }
    bool has_key(key k) { return find(k) != nullptr; }

    // Destroys the item; false for a stale key. A slot whose version would wrap to 0 is retired, so no key
    // with version 0 is ever handed out.
    bool erase(key k) {
        T* item = find(k);
        if (!item || version_of(k) == 0) return false;
        uint32_t index = index_of(k);
        Page& page = *pages_[index / kPageSize];
        uint32_t slot = index % kPageSize;
        uint32_t version = page.version[slot] + 1u;
        page.version[slot] = static_cast<uint16_t>(version);
        page.live[slot] = false;
        --size_;
        if ((version & kVersionMask) != 0) free_keys_.push_back(index | ((version & kVersionMask) << kVersionShift));
        item->~T();
        return true;
    }

    // Keys of the live items in slot order.
    std::vector<key> keys() const {
        std::vector<key> out;
        for (uint32_t i = 0; i < next_index_; ++i) {
            const Page& page = *pages_[i / kPageSize];
            if (page.live[i % kPageSize]) out.push_back(i | (uint32_t{page.version[i % kPageSize]} << kVersionShift));
        }
        return out;
    }

    size_t size() const { return size_; }
    size_t free_key_count() const { return free_keys_.size(); }

    // Destroys every item in slot order (each one by erasure, so an item's destructor sees a table in which it is
    // already gone), then forgets pages, indices and freed keys.
    void clear() {
        for (key k : keys()) erase(k);
        pages_.clear();
        free_keys_.clear();
        next_index_ = 0;
        size_ = 0;
    }

private:
    struct Page {
        alignas(T) std::byte storage[kPageSize][sizeof(T)];
        uint16_t version[kPageSize] = {};
        bool live[kPageSize] = {};
        T* item(uint32_t slot) { return std::launder(reinterpret_cast<T*>(storage[slot])); }
    };

    std::vector<std::unique_ptr<Page>> pages_;
    std::deque<key> free_keys_;
    uint32_t next_index_ = 0;
    size_t size_ = 0;
};

}  // namespace vanticui
