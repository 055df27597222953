/*
 * Scripts what a renderer and a retrace source do, and lets a test observe the threads that use
 * them. The context records calls in the log behind g_log, under that log's mutex, and takes its
 * setup result and config replies from it, so g_log must point at a live log before a context is
 * made. The clock shares nothing with the log: the VI thread blocks in it until tick() releases a
 * retrace.
 */
#pragma once
// A renderer context that records what the gfx thread asks of it, and a retrace clock driven by the test.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "console/os/events.h"
#include "console/os/lifecycle.h"
#include "console/os/vi.h"

namespace test {

struct RendererLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<std::uint32_t> dummy_framebuffers;
    std::vector<palimon::ViRegisters> screen_regs;
    std::vector<std::pair<palimon::renderer::GraphicsConfig, palimon::renderer::GraphicsConfig>> config_updates;
    std::vector<bool> config_answers;
    std::vector<OSTask> tasks;
    // Runs inside send_dl on the gfx thread.
    std::function<void(const OSTask&)> on_send_dl;
    int setup_result = 0;
    palimon::renderer::GraphicsApi chosen_api = palimon::renderer::GraphicsApi::Vulkan;
    bool destroyed = false;

    // The caller must already hold mutex, which is not recursive. Call name and data are written
    // under one lock, so a woken test sees both.
    void note(const std::string& call) {
        calls.push_back(call);
        changed.notify_all();
    }
    // Waits (generously) until `done` holds under the log's lock.
    bool wait_for(const std::function<bool()>& done) {
        // The condition runs with mutex held, so it may read the fields but must not lock again.
        // False means it was still unmet after 20 seconds.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), done);
    }
};

// Not owned. The log must outlive the context, whose destructor still writes to it.
inline RendererLog* g_log = nullptr;

class FakeContext final : public palimon::renderer::RendererContext {
public:
    FakeContext() {
        setup_result = g_log->setup_result;
        chosen_api = g_log->chosen_api;
    }
    ~FakeContext() override {
        std::lock_guard lock(g_log->mutex);
        g_log->destroyed = true;
        g_log->note("destroy");
    }
    bool valid() override { return setup_result == 0; }
    bool update_config(const palimon::renderer::GraphicsConfig& old_config,
                       const palimon::renderer::GraphicsConfig& new_config) override {
        std::lock_guard lock(g_log->mutex);
        // Update n gets config_answers[n], then true once the script runs out: with {false}, the
        // first update is refused and the second accepted.
        bool answer = g_log->config_updates.size() < g_log->config_answers.size()
                          ? g_log->config_answers[g_log->config_updates.size()]
                          : true;
        g_log->config_updates.emplace_back(old_config, new_config);
        g_log->note("update_config");
        return answer;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask* task) override {
        // Called before the lock is taken, so the hook may itself lock the log or wait on it. The
        // task is not yet in tasks while it runs.
        if (g_log->on_send_dl) {
            g_log->on_send_dl(*task);
        }
        std::lock_guard lock(g_log->mutex);
        g_log->tasks.push_back(*task);
        g_log->note("send_dl");
    }
    void send_dummy_workload(std::uint32_t framebuffer) override {
        std::lock_guard lock(g_log->mutex);
        g_log->dummy_framebuffers.push_back(framebuffer);
        g_log->note("dummy");
    }
    void update_screen() override {
        std::lock_guard lock(g_log->mutex);
        g_log->screen_regs.push_back(palimon::renderer::get_vi_regs());
        g_log->note("update_screen");
    }
    void shutdown() override {
        std::lock_guard lock(g_log->mutex);
        g_log->note("shutdown");
    }
    std::uint32_t get_display_framerate() const override { return 144; }
    float get_resolution_scale() const override { return 2.0f; }
};

inline std::unique_ptr<palimon::renderer::RendererContext> make_fake_context(std::uint8_t*,
                                                                             palimon::renderer::WindowHandle, bool) {
    return std::make_unique<FakeContext>();
}

// Retraces happen only when the test asks; tick() returns once the VI thread has finished that retrace.
class ManualRetraceClock final : public palimon::RetraceClock {
public:
    std::uint64_t wait_for_next_retrace(std::uint64_t total_vis) override {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        // Polls each millisecond because exiting does not notify changed_. On exit the count comes
        // back unchanged, so no retrace is counted.
        while (pending_ == 0) {
            if (palimon::is_exited()) {
                return total_vis;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(1));
        }
        pending_--;
        waiting_ = false;
        return total_vis + 1;
    }
    // Releases one retrace and waits until the VI thread is back waiting for the next.
    bool tick() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_; })) {
            return false;
        }
        pending_++;
        waiting_ = false;
        changed_.notify_all();
        // pending_ reaches 0 as soon as the retrace is taken, while waiting_ turns true only when
        // the VI thread calls in again. Both are needed to know that its work is finished.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ && pending_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int pending_ = 0;
    bool waiting_ = false;
};

}  // namespace test
