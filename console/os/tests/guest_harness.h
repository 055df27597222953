#pragma once
// Runs console threads whose entry functions are host lambdas registered at guest addresses, in a fresh RDRAM
// window. A scenario ends when a game thread calls finish_and_park(): it signals the test and blocks for good,
// so no thread of an ended scenario ever touches the OS layer again.
#include <blockingconcurrentqueue.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/os/message_queue.h"
#include "console/os/rdram.h"
#include "console/os/threads.h"

namespace test {

using GuestFunction = std::function<void(std::uint8_t* rdram, std::int32_t arg)>;

class GuestHarness {
public:
    GuestHarness() {
        palimon::reset_scheduler();
        palimon::reset_external_messages();
        palimon::set_entrypoint_thread();
        palimon::threads::set_callbacks({});
        palimon::threads::set_thread_function_runner(&GuestHarness::run);
        std::lock_guard lock(functions_mutex());
        functions().clear();
    }

    std::uint8_t* rdram() const { return rdram_; }

    static constexpr std::int32_t thread_address(int index) {
        return static_cast<std::int32_t>(0x80100000 + index * 0x100);
    }
    static constexpr std::int32_t queue_address(int index) {
        return static_cast<std::int32_t>(0x80180000 + index * 0x40);
    }
    static constexpr std::int32_t ring_address(int index) {
        return static_cast<std::int32_t>(0x80190000 + index * 0x100);
    }

    // Creates thread `index` (id = index) running `body`.
    std::int32_t create(int index, std::int32_t priority, GuestFunction body, std::int32_t arg = 0) {
        std::int32_t entry;
        {
            std::lock_guard lock(functions_mutex());
            entry = static_cast<std::int32_t>(0x80200000 + functions().size() * 4);
            functions()[static_cast<std::uint32_t>(entry)] = std::move(body);
        }
        std::int32_t thread = thread_address(index);
        osCreateThread(rdram(), thread, index, entry, arg, static_cast<std::int32_t>(0x80400000 + index * 0x1000),
                       priority);
        return thread;
    }

    void record(std::string event) {
        std::lock_guard lock(trace_mutex_);
        trace_.push_back(std::move(event));
    }

    std::vector<std::string> trace() {
        std::lock_guard lock(trace_mutex_);
        return trace_;
    }

    [[noreturn]] void finish_and_park() {
        finished_.signal();
        moodycamel::LightweightSemaphore never;
        while (true) {
            never.wait();
        }
    }

    bool wait_finished() { return finished_.wait(60'000'000); }

    // Joins `count` threads that have ended or are ending; false if they do not all end within a minute.
    bool reap(std::size_t count) {
        for (int i = 0; i < 60000 && count > 0; i++) {
            std::size_t joined = palimon::reset_scheduler();
            count -= joined < count ? joined : count;
            if (count > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return count == 0;
    }

    // The run queue from head to tail (bounded, so a corrupted list cannot hang the test).
    std::vector<std::int32_t> run_queue() {
        std::vector<std::int32_t> order;
        for (std::int32_t t = palimon::thread_queue_peek(rdram(), palimon::running_queue); t != 0 && order.size() < 16;
             t = palimon::thread_ptr(rdram(), t)->next) {
            order.push_back(t);
        }
        return order;
    }

private:
    static void run(std::uint8_t* rdram, std::uint64_t vram, std::uint64_t sp, std::uint64_t arg) {
        GuestFunction body;
        {
            std::lock_guard lock(functions_mutex());
            body = functions().at(static_cast<std::uint32_t>(vram));
        }
        body(rdram, static_cast<std::int32_t>(arg));
    }
    static std::mutex& functions_mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<std::uint32_t, GuestFunction>& functions() {
        static std::map<std::uint32_t, GuestFunction> map;
        return map;
    }

    // Never released: a destroyed thread of an ended scenario may still be unwinding and reading its record.
    std::uint8_t* rdram_ = palimon::reserve_rdram();
    moodycamel::LightweightSemaphore finished_;
    std::mutex trace_mutex_;
    std::vector<std::string> trace_;
};

}  // namespace test
