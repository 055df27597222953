/*
 * Answers questions about the system, the process and its CPU time from kernel calls and /proc.
 */
#include <sys/resource.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/platform/system_info.h"

namespace platform {

std::string os_name_and_version() {
    utsname names{};
    if (uname(&names) != 0) {
        return "unknown";
    }
    return std::string(names.sysname) + " " + names.release;
}

unsigned logical_cpu_count() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it has no answer; callers see 0 for an unknown count.
    return count > 0 ? static_cast<unsigned>(count) : 0u;
}

std::string process_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    std::size_t start = 0;
    while (start < raw.size()) {
        // A zero byte ends each argument. The arguments a, b c and an empty one come out as a "b
        // c" "". Quotes inside an argument are not escaped, so the line is for reading, not for
        // running again.
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        const std::string arg = raw.substr(start, end - start);
        if (!line.empty()) line += ' ';
        line += (arg.empty() || arg.find(' ') != std::string::npos) ? "\"" + arg + "\"" : arg;
        start = end + 1;
    }
    return line;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double finished_children_cpu_seconds() {
    rusage u{};
    // Only children that have ended and been waited for are counted, so a running child adds
    // nothing.
    getrusage(RUSAGE_CHILDREN, &u);
    auto seconds = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) * 1e-6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

}  // namespace platform
