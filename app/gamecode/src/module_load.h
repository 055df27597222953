#pragma once
// Loading one module file and running its initialiser, without the process-wide state of load().
#include <filesystem>
#include <string>

#include "base/platform/dynlib.h"
#include "host_table.h"

namespace qvc::gamecode::detail {

// Opens `module`, calls its qvc_game_init with `imports` and checks the stamp it reports against
// `recorded_stamp`. `library` keeps the module open, also after a failure.
bool open_module(const std::filesystem::path& module, const std::string& recorded_stamp, const HostImports& imports,
                 ModuleExports& exports, platform::DynamicLibrary& library, std::string& error);

}  // namespace qvc::gamecode::detail
