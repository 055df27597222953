#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/crash_signals.h"
#include "platform/thread.h"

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

}  // namespace platform
