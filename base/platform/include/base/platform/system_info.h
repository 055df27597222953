#pragma once
// Facts about the machine and the process, for logs and crash reports.
#include <string>

namespace platform {

// The operating system's name and release, for example "Linux 6.1.0-18-amd64".
std::string os_name_and_version();
unsigned logical_cpu_count();
// The arguments the process was started with, joined by spaces; arguments holding spaces are quoted.
std::string process_command_line();
// Processor time (user and system) used so far by the calling thread, and by the process's children that have
// ended and been waited for; for measurements that other load on the machine should not skew.
double thread_cpu_seconds();
double finished_children_cpu_seconds();

}  // namespace platform
