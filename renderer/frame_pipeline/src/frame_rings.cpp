/*
 * Synchronises the threads of the frame pipeline with three helpers, each built on a mutex and
 * condition variables. SlotRing hands slot numbers from a writer to a reader: slots from
 * readCursor up to, but not including, writeCursor are pending, and the writer waits rather than
 * enter the slot at barrierCursor. IdGate lets a thread wait until a published number is high
 * enough. InterpolationRecords keeps two records of how many sub-frames are ready and presented,
 * plus the one target held for drawing. Calling stop on any of them wakes its waiters so that
 * their threads can end.
 */
#include "renderer/frame_pipeline/frame_rings.h"

namespace PRISMO {

bool SlotRing::advanceToNext() {
    std::unique_lock lock(mutex);
    // The mask wraps the cursor correctly only if SlotCount is a power of two; with 4 slots, 3 + 1
    // becomes 0.
    const int32_t next = (writeCursor + 1) & (SlotCount - 1);
    releasedCondition.wait(lock, [&] { return stopping || barrierCursor != next; });
    if (stopping) return false;
    writeCursor = next;
    publishedCondition.notify_all();
    return true;
}

// Steps the reader back to the newest published slot so that takeNext hands it out again; older
// slots still pending are passed over.
void SlotRing::repeatLast() {
    std::lock_guard lock(mutex);
    readCursor = before(writeCursor);
    publishedCondition.notify_all();
}

int32_t SlotRing::currentWriteCursor() const {
    std::lock_guard lock(mutex);
    return writeCursor;
}

int32_t SlotRing::previousWriteCursor() const {
    std::lock_guard lock(mutex);
    return before(writeCursor);
}

std::optional<int32_t> SlotRing::takeNext(bool* morePending) {
    std::unique_lock lock(mutex);
    publishedCondition.wait(lock, [&] { return stopping || writeCursor != readCursor; });
    // Stop wins over pending slots: they are not handed out any more.
    if (stopping) return std::nullopt;
    const int32_t slot = readCursor;
    readCursor = (readCursor + 1) & (SlotCount - 1);
    // Judged after the slot was taken: with the reader at 2 and the writer at 4, slot 2 is
    // returned and slot 3 is still pending.
    if (morePending != nullptr) *morePending = writeCursor != readCursor;
    return slot;
}

bool SlotRing::hasPending() const {
    std::lock_guard lock(mutex);
    return readCursor != writeCursor;
}

void SlotRing::advanceBarrier() {
    std::lock_guard lock(mutex);
    barrierCursor = (barrierCursor + 1) & (SlotCount - 1);
    releasedCondition.notify_all();
}

void SlotRing::stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    publishedCondition.notify_all();
    releasedCondition.notify_all();
}

bool SlotRing::stopped() const {
    std::lock_guard lock(mutex);
    return stopping;
}

void SlotRing::reset() {
    std::lock_guard lock(mutex);
    readCursor = 0;
    writeCursor = 0;
    barrierCursor = barrierStart;
    stopping = false;
}

void IdGate::publish(uint64_t id) {
    std::lock_guard lock(mutex);
    current = id;
    condition.notify_all();
}

bool IdGate::waitFor(uint64_t id) {
    std::unique_lock lock(mutex);
    condition.wait(lock, [&] { return stopping || current >= id; });
    // A number already reached counts as success even after stop, so false means the gate stopped
    // too early.
    return current >= id;
}

uint64_t IdGate::value() const {
    std::lock_guard lock(mutex);
    return current;
}

void IdGate::stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    condition.notify_all();
}

void IdGate::reset() {
    std::lock_guard lock(mutex);
    current = 0;
    stopping = false;
}

template <class Pred>
bool InterpolationRecords::waitUntil(Pred pred, bool* waited) {
    std::unique_lock lock(mutex);
    // Set before blocking, so the caller learns whether the predicate was still false on arrival.
    if (waited != nullptr) *waited = !pred() && !stopping;
    condition.wait(lock, [&] { return stopping || pred(); });
    return !stopping;
}

uint32_t InterpolationRecords::currentIndex() const {
    std::lock_guard lock(mutex);
    return index;
}

InterpolationRecord InterpolationRecords::get(uint32_t i) const {
    std::lock_guard lock(mutex);
    return records[i & 1];
}

uint32_t InterpolationRecords::switchRecord() {
    std::lock_guard lock(mutex);
    index = 1 - index;
    return index;
}

void InterpolationRecords::open(uint32_t i, uint32_t totalCount) {
    std::lock_guard lock(mutex);
    records[i & 1] = {0, 0, totalCount, false};
    condition.notify_all();
}

void InterpolationRecords::markReady(uint32_t i, bool cutShort) {
    std::lock_guard lock(mutex);
    records[i & 1].cutShort = cutShort;
    records[i & 1].readyCount += 1;
    condition.notify_all();
}

void InterpolationRecords::markCutShort(uint32_t i) {
    std::lock_guard lock(mutex);
    records[i & 1].cutShort = true;
    condition.notify_all();
}

void InterpolationRecords::setPresented(uint32_t i, uint32_t presentedCount) {
    std::lock_guard lock(mutex);
    records[i & 1].presentedCount = presentedCount;
    drawnTarget = -1;
    condition.notify_all();
}

void InterpolationRecords::skip(uint32_t i) {
    std::lock_guard lock(mutex);
    // Counting all planned sub-frames as shown releases threads waiting for this record although
    // nothing was presented.
    records[i & 1].presentedCount = records[i & 1].totalCount;
    drawnTarget = -1;
    condition.notify_all();
}

void InterpolationRecords::finishAll() {
    std::lock_guard lock(mutex);
    for (InterpolationRecord& record : records) {
        record.readyCount = record.totalCount;
        record.presentedCount = record.totalCount;
    }
    drawnTarget = -1;
    condition.notify_all();
}

ReadyWait InterpolationRecords::waitReady(uint32_t i, uint32_t subFrame) {
    std::unique_lock lock(mutex);
    const InterpolationRecord& r = records[i & 1];
    condition.wait(lock, [&] { return stopping || r.readyCount > subFrame || r.cutShort; });
    // Checked before the stop and cut-short cases, so a finished target is still used. With
    // readyCount 2, sub-frame 1 is ready and sub-frame 2 has to wait.
    if (r.readyCount > subFrame) {
        // Even a target its record counts as shown is drawn again when a later present shows the same record, so
        // it is held until that present reports it shown.
        drawnTarget = int64_t(subFrame);
        return ReadyWait::Ready;
    }
    return stopping ? ReadyWait::Stopped : ReadyWait::CutShort;
}

bool InterpolationRecords::waitAllShown(uint32_t i) {
    const InterpolationRecord& r = records[i & 1];
    return waitUntil([&] { return r.presentedCount >= r.readyCount; });
}

bool InterpolationRecords::waitSequenceFree(uint32_t i) {
    const InterpolationRecord& r = records[i & 1];
    // Passes when no target is held and the record is either not presented at all or fully shown:
    // with 3 ready, 1 presented waits, while 0 or 3 passes.
    return waitUntil([&] { return drawnTarget < 0 && (r.presentedCount == 0 || r.presentedCount >= r.readyCount); });
}

bool InterpolationRecords::waitTargetShown(uint32_t i, uint32_t target, bool& waited) {
    const InterpolationRecord& r = records[i & 1];
    return waitUntil([&] { return r.presentedCount > target; }, &waited);
}

bool InterpolationRecords::waitTargetUndrawn(uint32_t target, bool& waited) {
    return waitUntil([&] { return drawnTarget != int64_t(target); }, &waited);
}

void InterpolationRecords::stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    condition.notify_all();
}

bool InterpolationRecords::stopped() const {
    std::lock_guard lock(mutex);
    return stopping;
}

}  // namespace PRISMO
