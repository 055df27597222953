#pragma once
// Screen-space draws (rectangles and raw triangles) paired between two game frames by stable keys, each current
// draw judged new, still, snapping or moving; a moving one keeps its previous rectangle and position change.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "renderer/display_lists/rdp_rect.h"
#include "renderer/frame_interp/game_frame.h"

namespace PRISMO {

class Interp2D {
public:
    struct Settings {
        bool enabled = true;
        float teleportDistance = 40.0f;
        bool gridSnap = true;
        int32_t minGridSize = 4;
    };
    enum class Mode : uint8_t { Auto = 0, Smooth = 1, Snap = 2 };
    struct Tag {
        uint32_t value = 0;
        Mode mode = Mode::Auto;
    };
    struct TagRange {
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t value = 0;
        Mode mode = Mode::Auto;
    };
    struct CallResult {
        uint8_t valid = 0;
        uint8_t isRect = 0;
        RdpRect prevRect;
        float delta[2] = {0.0f, 0.0f};
    };
    struct Stats {
        uint64_t frames = 0, calls = 0, matched = 0, moving = 0, grid = 0, teleport = 0, tag = 0, tagged = 0;
    };
    struct Item {
        uint32_t callIndex = 0;
        uint8_t isRect = 0;
        float position[2] = {0.0f, 0.0f};
        float size[2] = {0.0f, 0.0f};
        RdpRect rect;
        uint64_t textureKey = 0;
        uint32_t source = 0;
        int64_t relative = 0;
        uint32_t tag = 0;
        Mode tagMode = Mode::Auto;
        int32_t match = -1;
    };
    enum class Decision { New, Still, SnapTag, SnapTeleport, SnapGrid, Lerp };

    void setTag(uint32_t address, uint32_t value, Mode mode);
    void clearTags();
    bool findTag(uint32_t address, Tag& tag) const;
    bool findTagRange(uint32_t address, Tag& tag) const;
    void setTagRanges(uint32_t start, uint32_t end, const TagRange* ranges, uint64_t count);
    void clearTagRanges();

    Settings getSettings() const;
    void setSettings(const Settings& settings);
    Stats getStats() const;

    void match(WorkloadSlots& queue, const GameFrame& current, const GameFrame& previous);
    const CallResult* result(uint32_t workloadSlot, uint32_t callIndex) const;
    void clearResults();

    static void collectItems(const Workload& workload, uint32_t pairIndex, std::vector<Item>& items);
    static const char* decisionName(Decision d);

    Interp2D() = default;
    ~Interp2D();
    Interp2D(const Interp2D&) = delete;
    Interp2D& operator=(const Interp2D&) = delete;

    // Matches still to dump, asked for by the capture on the present thread.
    std::atomic<int32_t> captureDumpRequests{0};

private:
    struct Counts;
    struct DumpLine {
        std::FILE* file;
        uint32_t frame;
        size_t position;
        uint32_t pair;
    };
    void matchPair(const Settings& s, std::vector<Item>& cur, std::vector<Item>& prev, std::vector<CallResult>& results,
                   Counts& counts, const DumpLine* dump);
    bool startDump();
    void writeDumpLine(const DumpLine& d, const Item& item, const Item* previous, Decision decision) const;

    Settings settings;
    mutable std::mutex settingsMutex;
    mutable std::mutex tagsMutex;
    std::unordered_map<uint32_t, Tag> tags;
    std::map<uint32_t, TagRange> tagRanges;
    std::vector<std::vector<CallResult>> results;
    Stats stats;
    mutable std::mutex statsMutex;
    bool dumpLimitRead = false;
    uint32_t dumpFrameLimit = 0;
    std::FILE* dumpFile = nullptr;
    bool dumpOpened = false;
    uint32_t dumpFrame = 0;
};

// The 64-bit key combiner of the pairing passes.
uint64_t combineKey(uint64_t seed, uint64_t value);

namespace interp2d {

float score(const Interp2D::Item& c, const Interp2D::Item& p);
// One pairing pass (1..6) over the still unpaired items; passes after the first pair only within limit.
void pairByKey(int pass, std::vector<Interp2D::Item>& cur, std::vector<Interp2D::Item>& prev, float limit);
// The decision for current item c paired with previous item q.
Interp2D::Decision decide(const Interp2D::Settings& s, const Interp2D::Item& c, const Interp2D::Item& q);

}  // namespace interp2d

}  // namespace PRISMO
