#pragma once
// Stack walks and the modules that code addresses belong to, for crash reports.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Return addresses of the calling thread, innermost first. When `start_at` is not 0 (the faulting instruction
// of a caught signal), frames before it are dropped, or it is put first when the walk does not reach it.
// Call warm_up_stack_capture once beforehand so a walk inside a signal handler need not load anything.
std::size_t capture_stack(std::uintptr_t* frames, std::size_t max_frames, std::uintptr_t start_at = 0);
void warm_up_stack_capture();

struct CodeLocation {
    std::string module;         // file name of the module, "?" when no module holds the address
    std::uintptr_t offset = 0;  // from the module's base; the address itself when no module holds it
    std::string symbol;         // demangled name of the nearest exported symbol, empty when unknown
    std::uintptr_t symbol_offset = 0;
};

CodeLocation locate_code(std::uintptr_t address);

// Calls `visit` with the base address and path of every loaded module, the executable first.
void for_each_module(const std::function<void(std::uintptr_t base, const std::string& path)>& visit);

}  // namespace platform
