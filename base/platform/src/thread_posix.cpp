#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/platform/crash_signals.h"
#include "base/platform/thread.h"

namespace platform {

void set_current_thread_name(const std::string& name) {
    // Every host thread names itself first thing, which makes this the place to give it its crash stack.
    prepare_thread_signal_stack();
    // Linux keeps 15 bytes plus the terminator; longer names are refused outright, so cut them.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string current_thread_name() {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    return buffer;
}

std::uint64_t current_thread_id() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

bool set_current_thread_idle_priority() {
    sched_param param{};
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
}

namespace {
// Niceness steps between the process's priority and a below-normal thread's.
constexpr int kBelowNormalSteps = 5;
}  // namespace

int current_thread_niceness() {
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return errno == 0 ? niceness : 0;
}

bool set_current_thread_below_normal_priority() {
    // On Linux a thread id names one thread for setpriority, so the rest of the process keeps its niceness.
    const int process = getpriority(PRIO_PROCESS, 0);
    const int target = std::min(process + kBelowNormalSteps, 19);
    return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), target) == 0;
}

}  // namespace platform
