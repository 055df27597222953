// Each iteration is a batch of exchanges timed inside the game thread that starts it, so the host-side pacing
// between batches (and the first wake-up after it) is not counted; the reported time is per exchange.
#include <benchmark/benchmark.h>
#include <blockingconcurrentqueue.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>

#include "console/os/message_queue.h"
#include "console/os/rdram.h"
#include "console/os/threads.h"
#include "console/os/timers.h"

namespace {

using Body = std::function<void(std::uint8_t*)>;
std::map<std::uint32_t, Body> bodies;

void run_body(std::uint8_t* rdram, std::uint64_t vram, std::uint64_t, std::uint64_t) {
    bodies.at(static_cast<std::uint32_t>(vram))(rdram);
}

constexpr std::int32_t addr(std::uint32_t a) { return static_cast<std::int32_t>(a); }
constexpr std::int32_t kPing = addr(0x80100000u), kPong = addr(0x80100100u), kIdle = addr(0x80100200u);
constexpr std::int32_t kToPong = addr(0x80180000u), kToPing = addr(0x80180040u), kTimerQueue = addr(0x80180080u);
constexpr std::int32_t kTimer = addr(0x80170000u);
constexpr int kBatch = 16;

[[noreturn]] void park() {
    moodycamel::LightweightSemaphore never;
    while (true) {
        never.wait();
    }
}

// Drives one measured exchange per benchmark iteration inside the "ping" game thread.
class Scenario {
public:
    Scenario() {
        palimon::reset_scheduler();
        palimon::reset_external_messages();
        palimon::set_entrypoint_thread();
        palimon::threads::set_thread_function_runner(run_body);
        bodies.clear();
        rdram_ = window_.get();
        osCreateMesgQueue(rdram_, kToPong, addr(0x80190000u), 1);
        osCreateMesgQueue(rdram_, kToPing, addr(0x80190100u), 1);
        osCreateMesgQueue(rdram_, kTimerQueue, addr(0x80190200u), 1);
    }

    void create(std::int32_t thread, std::int32_t priority, Body body) {
        std::uint32_t entry = 0x80200000u + static_cast<std::uint32_t>(bodies.size()) * 4;
        bodies[entry] = std::move(body);
        osCreateThread(rdram_, thread, static_cast<std::int32_t>(bodies.size()), static_cast<std::int32_t>(entry), 0,
                       addr(0x80400000u) + static_cast<std::int32_t>(bodies.size()) * 0x1000, priority);
    }

    // The ping thread's body: starts its peer, then waits for the host's go, times `exchange`, reports back.
    Body pinger(std::int32_t peer, std::function<void(std::uint8_t*)> exchange) {
        return [this, peer, exchange](std::uint8_t* rdram) {
            osStartThread(rdram, peer);
            while (true) {
                go_.wait();
                if (stop_.load()) {
                    done_.signal();
                    park();
                }
                exchange(rdram);  // the peer slept through the pause between batches: wake it untimed
                auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kBatch; i++) {
                    exchange(rdram);
                }
                elapsed_ = (std::chrono::steady_clock::now() - start) / kBatch;
                done_.signal();
            }
        };
    }

    void run(benchmark::State& state) {
        osStartThread(rdram_, kPing);
        for (auto _ : state) {
            go_.signal();
            done_.wait();
            state.SetIterationTime(std::chrono::duration<double>(elapsed_).count());
        }
        stop_.store(true);
        go_.signal();
        done_.wait();
    }

    std::uint8_t* rdram() const { return rdram_; }

private:
    palimon::RdramWindow window_;
    std::uint8_t* rdram_;
    moodycamel::LightweightSemaphore go_, done_;
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::duration elapsed_{};
};

void round_trip(benchmark::State& state, std::int32_t pong_priority) {
    Scenario s;
    s.create(kPong, pong_priority, [](std::uint8_t* rdram) {
        std::int32_t out = addr(0x80190300u);
        while (true) {
            osRecvMesg(rdram, kToPong, out, OS_MESG_BLOCK);
            osSendMesg(rdram, kToPing, 2, OS_MESG_BLOCK);
        }
    });
    s.create(kPing, 10, s.pinger(kPong, [](std::uint8_t* rdram) {
        osSendMesg(rdram, kToPong, 1, OS_MESG_BLOCK);
        osRecvMesg(rdram, kToPing, 0, OS_MESG_BLOCK);
    }));
    s.run(state);
}

void BM_RoundTripEqualPriority(benchmark::State& state) { round_trip(state, 10); }
void BM_RoundTripHigherPriorityPeer(benchmark::State& state) { round_trip(state, 20); }

// From arming a one-shot timer due at once to the waiting thread holding its message; the idle thread delivers it.
void BM_TimerFiring(benchmark::State& state) {
    Scenario s;
    palimon::init_timers(s.rdram());
    s.create(kIdle, 0, [](std::uint8_t* rdram) { pause_self(rdram); });
    s.create(kPing, 10, s.pinger(kIdle, [](std::uint8_t* rdram) {
        osSetTimer(rdram, kTimer, 0, 0, kTimerQueue, 3);
        osRecvMesg(rdram, kTimerQueue, 0, OS_MESG_BLOCK);
    }));
    s.run(state);
}

}  // namespace

BENCHMARK(BM_RoundTripEqualPriority)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTripHigherPriorityPeer)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimerFiring)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
