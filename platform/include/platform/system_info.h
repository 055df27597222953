#pragma once
// Facts about the machine and the process, for logs and crash reports.
#include <string>

namespace platform {

// The operating system's name and release, for example "Linux 6.1.0-18-amd64".
std::string os_name_and_version();
unsigned logical_cpu_count();
// The arguments the process was started with, joined by spaces; arguments holding spaces are quoted.
std::string process_command_line();

}  // namespace platform
