/*
 * Answers from uname, sysconf and /proc, each with a fallback when the source fails: "unknown", 0
 * or an empty string.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/system_info.h"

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
    return count > 0 ? static_cast<unsigned>(count) : 0u;
}

std::string process_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    std::size_t start = 0;
    while (start < raw.size()) {
        // A zero byte ends each argument. The bytes of `a`, `b c` and an empty argument become: a
        // "b c" "". Quotes inside an argument are not escaped.
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        const std::string arg = raw.substr(start, end - start);
        if (!line.empty()) line += ' ';
        line += (arg.empty() || arg.find(' ') != std::string::npos) ? "\"" + arg + "\"" : arg;
        start = end + 1;
    }
    return line;
}

}  // namespace platform
