/*
 * Pairs the 2D draw calls of two game frames and stores how far each moved, for use when drawing
 * frames between them. match() goes through workloads by position and framebuffer pairs by index,
 * collects items from both sides, and lets matchPair() pair and judge them. Results are kept by
 * workload slot and call index and read through result(). Tags, settings and statistics have
 * separate mutexes, while the results have none, so match(), clearResults() and readers of results
 * need ordering by the caller.
 */
#include "renderer/frame_interp/interp_2d.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

namespace PRISMO {

void Interp2D::setTag(uint32_t address, uint32_t value, Mode mode) {
    std::lock_guard lock(tagsMutex);
    // A value of 0 removes the tag, which leaves 0 free to mean "untagged" in the counts of
    // matchPair().
    if (value == 0)
        tags.erase(address);
    else
        tags[address] = Tag{value, mode};
}

void Interp2D::clearTags() {
    std::lock_guard lock(tagsMutex);
    tags.clear();
}

bool Interp2D::findTag(uint32_t address, Tag& tag) const {
    std::lock_guard lock(tagsMutex);
    auto it = tags.find(address);
    if (it == tags.end()) return false;
    tag = it->second;
    return true;
}

bool Interp2D::findTagRange(uint32_t address, Tag& tag) const {
    std::lock_guard lock(tagsMutex);
    // Walks back from the first range that starts above the address, so the nearest start wins.
    // With ranges [100, 200) and [120, 130), address 125 finds the second, while 150 passes it by
    // and finds the first.
    auto it = tagRanges.upper_bound(address);
    // Only the 16 nearest ranges starting at or below the address are looked at.
    for (int seen = 0; it != tagRanges.begin() && seen < 16; seen++) {
        --it;
        if (it->second.end > address) {
            tag = Tag{it->second.value, it->second.mode};
            return true;
        }
    }
    return false;
}

void Interp2D::setTagRanges(uint32_t start, uint32_t end, const TagRange* ranges, uint64_t count) {
    std::lock_guard lock(tagsMutex);
    // Removes the ranges that start within [start, end); one that starts earlier and reaches into
    // it stays. An empty or reversed span removes nothing.
    tagRanges.erase(tagRanges.lower_bound(start),
                    start < end ? tagRanges.lower_bound(end) : tagRanges.lower_bound(start));
    // Empty ranges and those with value 0 are skipped, and a later range with the same start
    // replaces the earlier one.
    for (uint64_t i = 0; ranges && i < count; i++)
        if (ranges[i].start < ranges[i].end && ranges[i].value != 0) tagRanges[ranges[i].start] = ranges[i];
}

void Interp2D::clearTagRanges() {
    std::lock_guard lock(tagsMutex);
    tagRanges.clear();
}

Interp2D::Settings Interp2D::getSettings() const {
    std::lock_guard lock(settingsMutex);
    return settings;
}

void Interp2D::setSettings(const Settings& s) {
    std::lock_guard lock(settingsMutex);
    settings = s;
}

Interp2D::Stats Interp2D::getStats() const {
    std::lock_guard lock(statsMutex);
    return stats;
}

// The pointer leads into the result list, so it holds only until that slot is matched again or the
// results are cleared.
const Interp2D::CallResult* Interp2D::result(uint32_t workloadSlot, uint32_t callIndex) const {
    if (workloadSlot >= results.size() || callIndex >= results[workloadSlot].size()) return nullptr;
    const CallResult& r = results[workloadSlot][callIndex];
    return r.valid ? &r : nullptr;
}

void Interp2D::clearResults() {
    for (std::vector<CallResult>& list : results) list.clear();
}

struct Interp2D::Counts {
    Stats local;
};

void Interp2D::matchPair(const Settings& s, std::vector<Item>& cur, std::vector<Item>& prev,
                         std::vector<CallResult>& out, Counts& counts, const DumpLine* dump) {
    float limit = 2.0f * s.teleportDistance;
    // The passes run in order over the same two lists. An item whose match is still negative
    // afterwards is treated as new.
    for (int pass = 1; pass <= 6; pass++) interp2d::pairByKey(pass, cur, prev, limit);
    Stats& n = counts.local;
    n.calls += cur.size();
    for (const Item& item : cur) {
        n.tagged += item.tag != 0;
        const Item* q = item.match < 0 ? nullptr : &prev[item.match];
        Decision d = q ? interp2d::decide(s, item, *q) : Decision::New;
        n.matched += q != nullptr;
        n.tag += d == Decision::SnapTag;
        n.teleport += d == Decision::SnapTeleport;
        n.grid += d == Decision::SnapGrid;
        // A call without a slot in the results cannot be interpolated. Changing the decision
        // before the dump makes the dump line show what was really applied.
        if (d == Decision::Lerp && item.callIndex >= out.size()) d = Decision::Still;
        if (dump) writeDumpLine(*dump, item, q, d);
        if (d != Decision::Lerp) continue;
        CallResult& r = out[item.callIndex];
        r.valid = 1;
        r.isRect = item.isRect;
        r.prevRect = q->rect;
        // The delta is current minus previous: moving from x = 10 to x = 14 stores 4.
        r.delta[0] = item.position[0] - q->position[0];
        r.delta[1] = item.position[1] - q->position[1];
        n.moving++;
    }
}

Interp2D::~Interp2D() {
    if (dumpFile) std::fclose(dumpFile);
}

// Reads the dump settings once; true when this match is dumped.
bool Interp2D::startDump() {
    if (!dumpOpened) {
        dumpOpened = true;
        const char* path = std::getenv("PRISMO_HIFPS_DUMP");
        if (path && path[0] != '\0') dumpFile = std::fopen(path, "w");
    }
    if (!dumpLimitRead) {
        dumpLimitRead = true;
        const char* frames = std::getenv("PRISMO_HIFPS_DUMP_FRAMES");
        // An explicit limit wins. Otherwise frames are dumped only on request when capturing is
        // set up, and up to 2000 without it.
        dumpFrameLimit = frames                                ? uint32_t(std::strtoul(frames, nullptr, 10))
                         : std::getenv("PRISMO_HIFPS_CAPTURE") ? 0
                                                               : 2000;
    }
    int32_t requests = captureDumpRequests.load();
    // Takes one request without letting the counter fall below zero, even if another thread
    // changes it meanwhile; a failed exchange reloads the value. Afterwards requests holds the
    // count before the decrement, so a positive value means one was taken.
    while (requests > 0 && !captureDumpRequests.compare_exchange_weak(requests, requests - 1)) {
    }
    if (requests > 0 && dumpFile) {
        std::fprintf(dumpFile, "# capture-dump frame %u\n", dumpFrame);
        return true;
    }
    return dumpFile && dumpFrame < dumpFrameLimit;
}

void Interp2D::writeDumpLine(const DumpLine& d, const Item& item, const Item* q, Decision decision) const {
    std::fprintf(d.file,
                 "F%u w%zu f%u c%u %s pos=%.2f,%.2f size=%.2fx%.2f tex=%016" PRIx64 " src=%08X rel=%" PRId64 " tag=%u",
                 d.frame, d.position, d.pair, item.callIndex, item.isRect ? "rect" : "tri", item.position[0],
                 item.position[1], item.size[0], item.size[1], item.textureKey, item.source, item.relative, item.tag);
    if (q)
        std::fprintf(d.file, " <- %.2f,%.2f %s\n", q->position[0], q->position[1], decisionName(decision));
    else
        std::fprintf(d.file, " %s\n", decisionName(decision));
}

void Interp2D::match(WorkloadSlots& queue, const GameFrame& current, const GameFrame& previous) {
    Settings s = getSettings();
    if (results.size() < 4) results.resize(4);
    // Old results are cleared before the early return, so switching interpolation off leaves no
    // stale movement for these slots.
    for (uint32_t slot : current.workloadIndices)
        if (slot < results.size()) results[slot].clear();
    if (!s.enabled || previous.workloadIndices.empty()) return;
    bool dumping = startDump();
    Counts counts;
    size_t positions = std::min(current.workloadIndices.size(), previous.workloadIndices.size());
    std::vector<Item> cur, prev;
    for (size_t i = 0; i < positions; i++) {
        uint32_t c = current.workloadIndices[i], p = previous.workloadIndices[i];
        if (c >= queue.size() || p >= queue.size() || c >= results.size()) continue;
        const Workload &wc = queue[c], &wp = queue[p];
        // Gives one default entry per game call, so that matchPair() can store by call index.
        results[c].assign(wc.gameCallCount, CallResult());
        uint32_t pairs = std::min(wc.fbPairCount, wp.fbPairCount);
        for (uint32_t j = 0; j < pairs && j < wc.fbPairs.size() && j < wp.fbPairs.size(); j++) {
            // Pairs whose colour images differ in width are not compared, and their calls keep the
            // default results.
            if (wc.fbPairs[j].colorImage.width != wp.fbPairs[j].colorImage.width) continue;
            collectItems(wc, j, cur);
            collectItems(wp, j, prev);
            DumpLine line{dumpFile, dumpFrame, i, j};
            matchPair(s, cur, prev, results[c], counts, dumping ? &line : nullptr);
        }
    }
    if (dumping) {
        // Advances only for dumped matches, so the frame limit counts dumped frames. The flush
        // keeps finished frames in the file if the process stops early.
        dumpFrame++;
        std::fflush(dumpFile);
    }
    // Counts are gathered locally and added under one short lock, so getStats() sees whole
    // matches. Matches that returned early are not counted as frames.
    std::lock_guard lock(statsMutex);
    const Stats& n = counts.local;
    stats.frames++;
    stats.calls += n.calls;
    stats.matched += n.matched;
    stats.moving += n.moving;
    stats.grid += n.grid;
    stats.teleport += n.teleport;
    stats.tag += n.tag;
    stats.tagged += n.tagged;
}

}  // namespace PRISMO
