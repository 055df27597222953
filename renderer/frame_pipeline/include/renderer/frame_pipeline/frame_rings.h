#pragma once
// The hand-over structures between the interpreter, the render thread and the present thread: four-slot rings
// with their cursors, the ids by which one side waits for the other, and the interpolation records through which
// the present thread follows the render thread's sub-frames. Every wait here is a condition wait that also ends
// when the owner stops, so shutting down never hangs on a peer that has already left.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace PRISMO {

// Cursors of a four-slot ring. The producer writes the slot at the write cursor and publishes it; the consumer
// takes published slots in order and releases them by advancing the barrier, which the producer never passes.
class SlotRing {
public:
    static constexpr int32_t SlotCount = 4;
    // The workload ring starts its barrier at 3 (the last finished slot stays untouched), the present ring at 0.
    explicit SlotRing(int32_t barrierStart) : barrierStart(barrierStart), barrierCursor(barrierStart) {}

    // Publishes the write slot; waits while the ring is full. False, without publishing, once stopped.
    bool advanceToNext();
    // The consumer takes the last published slot once more.
    void repeatLast();
    int32_t currentWriteCursor() const;
    int32_t previousWriteCursor() const;
    // Waits for a published slot; none once stopped. morePending tells whether another one follows it.
    std::optional<int32_t> takeNext(bool* morePending = nullptr);
    bool hasPending() const;
    void advanceBarrier();
    void stop();
    bool stopped() const;
    // Only while no thread uses the ring.
    void reset();

private:
    static int32_t before(int32_t cursor) { return cursor == 0 ? SlotCount - 1 : cursor - 1; }

    const int32_t barrierStart;
    mutable std::mutex mutex;
    std::condition_variable publishedCondition;
    std::condition_variable releasedCondition;
    int32_t readCursor = 0;
    int32_t writeCursor = 0;
    int32_t barrierCursor;
    bool stopping = false;
};

// A growing id (the last rendered workload, the last shown present) that others wait for.
class IdGate {
public:
    void publish(uint64_t id);
    // True once the id is reached; false when the gate stopped first.
    bool waitFor(uint64_t id);
    uint64_t value() const;
    void stop();
    // Only while no thread uses the gate.
    void reset();

private:
    mutable std::mutex mutex;
    std::condition_variable condition;
    uint64_t current = 0;
    bool stopping = false;
};

struct InterpolationRecord {
    uint32_t presentedCount = 0;
    uint32_t readyCount = 0;
    uint32_t totalCount = 0;
    bool cutShort = false;
};

enum class ReadyWait { Ready, CutShort, Stopped };

// The two records that alternate between game frames, the index of the current one, and their waits.
class InterpolationRecords {
public:
    uint32_t currentIndex() const;
    InterpolationRecord get(uint32_t index) const;
    // Render thread: switches to the other record and returns its index.
    uint32_t switchRecord();
    void open(uint32_t index, uint32_t totalCount);
    void markReady(uint32_t index, bool cutShort);
    void markCutShort(uint32_t index);
    // Present thread.
    void setPresented(uint32_t index, uint32_t presentedCount);
    // A skipped screen update counts its whole sequence as shown.
    void skip(uint32_t index);
    // Both records count every sub-frame ready and shown, so that nothing waits for targets about to be replaced;
    // only while both threads are idle.
    void finishAll();
    // Waits until sub-frame `index` of the sequence is ready, or the sequence was cut short before it. A ready
    // target counts as being drawn until the next setPresented.
    ReadyWait waitReady(uint32_t record, uint32_t index);

    // Render thread: until the present thread showed every sub-frame already rendered (false when stopped).
    bool waitAllShown(uint32_t index);
    // Until the present thread is no longer part-way through the record nor drawing any interpolated target.
    bool waitSequenceFree(uint32_t index);
    // Until the present thread moved past interpolated target `target` of the record; `waited` tells whether it
    // had to block.
    bool waitTargetShown(uint32_t index, uint32_t target, bool& waited);
    // Until the present thread is not drawing interpolated target `target`, whichever record it took it from; the
    // target then belongs to `record`, and a present still showing the other record no longer takes it.
    bool claimTarget(uint32_t record, uint32_t target, bool& waited);

    void stop();
    bool stopped() const;

private:
    template <class Pred>
    bool waitUntil(Pred pred, bool* waited = nullptr);

    mutable std::mutex mutex;
    std::condition_variable condition;
    InterpolationRecord records[2];
    // The interpolated target the present thread took and has not yet reported shown, or -1. Targets are shared
    // by both records, so rendering into one waits for this whichever record is open.
    int64_t drawnTarget = -1;
    // The record each interpolated target was last claimed for (-1: none yet).
    std::vector<int32_t> targetOwners;
    uint32_t index = 0;
    bool stopping = false;
};

}  // namespace PRISMO
