#include "console/os/message_queue.h"

#include <gtest/gtest.h>

#include <thread>

#include "guest_harness.h"

namespace {

using test::GuestHarness;
using Trace = std::vector<std::string>;

// The application's settings: timer, SP, SI and DP messages are retried, AI, VI and PI dropped.
const palimon::MessageQueueControl shell_control{true, true, true, false, false, false, true};

std::vector<std::int32_t> ring(GuestHarness& h, int index, int count) {
    std::vector<std::int32_t> words;
    for (int i = 0; i < count; i++) {
        words.push_back(palimon::guest_word(h.rdram(), GuestHarness::ring_address(index) + i * 4));
    }
    return words;
}

// Ring arithmetic, on the entry-point thread (no thread of its own, so nothing switches).
TEST(MessageQueue, RingOfThreeWithJam) {
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    const std::int32_t mq = GuestHarness::queue_address(0);
    osCreateMesgQueue(rdram, mq, GuestHarness::ring_address(0), 3);
    OSMesgQueue* q = palimon::queue_ptr(rdram, mq);

    EXPECT_EQ(osJamMesg(rdram, mq, 0x11, OS_MESG_NOBLOCK), 0);
    EXPECT_EQ(q->first, 2);
    EXPECT_EQ(ring(h, 0, 3)[2], 0x11);
    EXPECT_EQ(osSendMesg(rdram, mq, 0x22, OS_MESG_NOBLOCK), 0);
    EXPECT_EQ(ring(h, 0, 3)[0], 0x22);
    EXPECT_EQ(osSendMesg(rdram, mq, 0x33, OS_MESG_NOBLOCK), 0);
    EXPECT_TRUE(MQ_IS_FULL(q));
    EXPECT_EQ(osSendMesg(rdram, mq, 0x44, OS_MESG_NOBLOCK), -1);
    EXPECT_EQ(osJamMesg(rdram, mq, 0x44, OS_MESG_NOBLOCK), -1);
    EXPECT_EQ(MQ_GET_COUNT(q), 3);

    const std::int32_t out = GuestHarness::ring_address(1);
    const std::int32_t expected[] = {0x11, 0x22};
    for (std::int32_t message : expected) {
        EXPECT_EQ(osRecvMesg(rdram, mq, out, OS_MESG_NOBLOCK), 0);
        EXPECT_EQ(palimon::guest_word(rdram, out), message);
    }
    palimon::guest_word(rdram, out) = 0;
    EXPECT_EQ(osRecvMesg(rdram, mq, 0, OS_MESG_NOBLOCK), 0);  // discarded
    EXPECT_EQ(palimon::guest_word(rdram, out), 0);
    EXPECT_EQ(osRecvMesg(rdram, mq, out, OS_MESG_NOBLOCK), -1);

    // Capacity 0 is full and empty at once.
    osCreateMesgQueue(rdram, mq, GuestHarness::ring_address(0), 0);
    EXPECT_EQ(osSendMesg(rdram, mq, 1, OS_MESG_NOBLOCK), -1);
    EXPECT_EQ(osRecvMesg(rdram, mq, out, OS_MESG_NOBLOCK), -1);
}

// Of two equal receivers blocked on one queue, the one that blocked last gets the first message.
TEST(MessageQueue, LastBlockedReceiverWokenFirst) {
    GuestHarness h;
    const std::int32_t mq = GuestHarness::queue_address(0);
    osCreateMesgQueue(h.rdram(), mq, GuestHarness::ring_address(0), 4);
    auto receiver = [&](const char* name) {
        return [&h, mq, name](std::uint8_t* r, std::int32_t) {
            const std::int32_t out = GuestHarness::ring_address(1);
            osRecvMesg(r, mq, out, OS_MESG_BLOCK);
            h.record(std::string(name) + " got " + std::to_string(palimon::guest_word(r, out)));
            h.finish_and_park();
        };
    };
    auto r1 = h.create(2, 20, receiver("R1"));
    auto r2 = h.create(3, 20, receiver("R2"));
    auto m = h.create(1, 10, [&](std::uint8_t* r, std::int32_t) {
        osStartThread(r, r1);
        osStartThread(r, r2);
        h.record("M sends");
        osSendMesg(r, mq, 7, OS_MESG_BLOCK);
        h.record("M not reached");
    });
    osStartThread(h.rdram(), m);
    ASSERT_TRUE(h.wait_finished());
    EXPECT_EQ(h.trace(), (Trace{"M sends", "R2 got 7"}));
    EXPECT_EQ(palimon::queue_ptr(h.rdram(), mq)->receivers, r1);
}

// A blocking receive with every other thread blocked hands over to the idle thread, whose delivery of a host
// event wakes the receiver.
TEST(MessageQueue, IdleThreadDeliversHostEvents) {
    GuestHarness h;
    const std::int32_t mq = GuestHarness::queue_address(0);
    osCreateMesgQueue(h.rdram(), mq, GuestHarness::ring_address(0), 2);
    moodycamel::LightweightSemaphore idle_running;
    auto idle = h.create(9, 0, [&](std::uint8_t* r, std::int32_t) {
        idle_running.signal();
        pause_self(r);
    });
    auto receiver = h.create(1, 10, [&](std::uint8_t* r, std::int32_t) {
        osStartThread(r, idle);
        const std::int32_t out = GuestHarness::ring_address(1);
        osRecvMesg(r, mq, out, OS_MESG_BLOCK);
        h.record("got " + std::to_string(palimon::guest_word(r, out)));
        h.finish_and_park();
    });
    osStartThread(h.rdram(), receiver);
    ASSERT_TRUE(idle_running.wait(60'000'000));
    palimon::enqueue_external_message_src(mq, 99, false, palimon::EventMessageSource::SI);
    ASSERT_TRUE(h.wait_finished());
    EXPECT_EQ(h.trace(), (Trace{"got 99"}));
}

// With the application's settings a VI message to a full queue is dropped while a timer message is retried, and
// the retried one arrives once a receive has made room.
TEST(MessageQueue, FullQueueDropsViAndRetriesTimer) {
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    palimon::set_message_queue_control(shell_control);
    const std::int32_t mq = GuestHarness::queue_address(0);
    const std::int32_t out = GuestHarness::ring_address(1);
    osCreateMesgQueue(rdram, mq, GuestHarness::ring_address(0), 1);
    ASSERT_EQ(osSendMesg(rdram, mq, 1, OS_MESG_NOBLOCK), 0);

    palimon::enqueue_external_message_src(mq, 2, false, palimon::EventMessageSource::VI);
    palimon::enqueue_external_message_src(mq, 3, false, palimon::EventMessageSource::Timer);
    palimon::dequeue_external_messages(rdram);
    EXPECT_EQ(MQ_GET_COUNT(palimon::queue_ptr(rdram, mq)), 1);

    std::vector<std::int32_t> received;
    while (osRecvMesg(rdram, mq, out, OS_MESG_NOBLOCK) == 0) {
        received.push_back(palimon::guest_word(rdram, out));
    }
    EXPECT_EQ(received, (std::vector<std::int32_t>{1, 3}));
}

// A retried record that meets its full queue inside a wait is held back until the next drain instead of being
// posted again at once (which made the idle loop spin while the queue stayed full).
TEST(MessageQueue, RetriedRecordWaitsForTheNextDrain) {
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    palimon::set_message_queue_control(shell_control);
    const std::int32_t mq = GuestHarness::queue_address(0);
    osCreateMesgQueue(rdram, mq, GuestHarness::ring_address(0), 1);
    ASSERT_EQ(osSendMesg(rdram, mq, 1, OS_MESG_NOBLOCK), 0);
    palimon::enqueue_external_message_src(mq, 3, false, palimon::EventMessageSource::Timer);

    palimon::wait_for_external_message(rdram);
    OSMesgQueue* q = palimon::queue_ptr(rdram, mq);
    q->valid_count = 0;  // room appears without a drain
    palimon::wait_for_external_message_timed(rdram, 1);
    EXPECT_EQ(MQ_GET_COUNT(q), 0) << "the record was posted again at once";
    palimon::dequeue_external_messages(rdram);
    EXPECT_EQ(MQ_GET_COUNT(q), 1);
}

// Records for no queue or for a queue outside the window are dropped instead of faulting.
TEST(MessageQueue, RecordsOutsideTheWindowAreDropped) {
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    const std::int32_t mq = GuestHarness::queue_address(0);
    osCreateMesgQueue(rdram, mq, GuestHarness::ring_address(0), 2);
    const std::int32_t bad[] = {0, 0x00001000, static_cast<std::int32_t>(0x9FFFFFF0u),
                                static_cast<std::int32_t>(0xA0000000u)};
    for (std::int32_t address : bad) {
        palimon::enqueue_external_message(address, 5, false, true);
    }
    palimon::enqueue_external_message(mq, 6, false, false);
    palimon::dequeue_external_messages(rdram);
    palimon::dequeue_external_messages(rdram);
    EXPECT_EQ(MQ_GET_COUNT(palimon::queue_ptr(rdram, mq)), 1);
}

// A host thread that runs no game code posts instead of touching the queue, and always reports success.
TEST(MessageQueue, HostThreadSendPostsARecord) {
    GuestHarness h;
    std::uint8_t* rdram = h.rdram();
    const std::int32_t mq = GuestHarness::queue_address(0);
    osCreateMesgQueue(rdram, mq, GuestHarness::ring_address(0), 1);
    ASSERT_EQ(osSendMesg(rdram, mq, 1, OS_MESG_NOBLOCK), 0);
    std::int32_t results[2] = {-5, -5};
    std::thread host([&] {
        results[0] = osSendMesg(rdram, mq, 2, OS_MESG_NOBLOCK);  // full: dropped at delivery
        results[1] = osJamMesg(rdram, mq, 3, OS_MESG_BLOCK);
    });
    host.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(MQ_GET_COUNT(palimon::queue_ptr(rdram, mq)), 1);
    const std::int32_t out = GuestHarness::ring_address(1);
    ASSERT_EQ(osRecvMesg(rdram, mq, out, OS_MESG_NOBLOCK), 0);  // drains: both records meet a full queue
    EXPECT_EQ(palimon::guest_word(rdram, out), 1);
    EXPECT_EQ(osRecvMesg(rdram, mq, out, OS_MESG_NOBLOCK), -1);
}

}  // namespace
