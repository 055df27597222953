/*
 * Captures the calling thread's stack as raw addresses and turns addresses into module, offset and
 * symbol. capture_stack lets the unwinder call visit_frame for each frame, with a Walk carrying
 * the buffer and progress between calls. The module lookups ask the dynamic loader and fall back
 * on the executable's own path where it gives no name.
 */
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <unwind.h>

#include <cstdlib>

#include "base/platform/paths.h"
#include "base/platform/stack_trace.h"

namespace platform {

namespace {

struct Walk {
    std::uintptr_t* frames;
    std::size_t max;
    std::size_t count;
    std::uintptr_t start_at;  // frames are kept from this one on; 0 keeps all
};

_Unwind_Reason_Code visit_frame(_Unwind_Context* context, void* arg) {
    auto& walk = *static_cast<Walk*>(arg);
    if (walk.count >= walk.max) {
        return _URC_END_OF_STACK;
    }
    int before_instruction = 0;
    const auto pc = static_cast<std::uintptr_t>(_Unwind_GetIPInfo(context, &before_instruction));
    if (pc == 0) {
        return _URC_END_OF_STACK;
    }
    // Frames before start_at are passed over. For frames A, B, C and start_at B, the match clears
    // start_at, so B and then C are kept.
    if (walk.start_at != 0) {
        if (pc != walk.start_at) {
            return _URC_NO_REASON;
        }
        walk.start_at = 0;
    }
    walk.frames[walk.count++] = pc;
    return _URC_NO_REASON;
}

std::string main_program_name() { return executable_path().filename().string(); }

}  // namespace

// The captured frames are thrown away; the call only gets any first-use work of the unwinder done
// ahead of a real capture.
void warm_up_stack_capture() {
    std::uintptr_t frames[4];
    capture_stack(frames, 4);
}

std::size_t capture_stack(std::uintptr_t* frames, std::size_t max_frames, std::uintptr_t start_at) {
    if (max_frames == 0) {
        return 0;
    }
    Walk walk{frames, max_frames, 0, start_at};
    _Unwind_Backtrace(visit_frame, &walk);
    // If the walk never met start_at, that address alone is still reported.
    if (walk.count == 0 && start_at != 0) {
        frames[0] = start_at;
        return 1;
    }
    return walk.count;
}

// The offset is relative to the load base, so it does not depend on where the module was placed:
// base 0x7000 and address 0x7234 give 0x234.
CodeLocation locate_code(std::uintptr_t address) {
    CodeLocation where;
    Dl_info info{};
    if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_fbase) {
        where.module = "?";
        where.offset = address;
        return where;
    }
    std::string path = info.dli_fname ? info.dli_fname : "";
    where.module = path.empty() ? main_program_name() : std::filesystem::path(path).filename().string();
    if (where.module.empty()) {
        where.module = main_program_name();
    }
    where.offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    if (info.dli_sname && info.dli_saddr) {
        int status = 0;
        // The result is allocated with malloc and belongs to the caller. It is null for a name
        // that is not mangled, in which case the raw name is used and free does nothing.
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        where.symbol = status == 0 && demangled ? demangled : info.dli_sname;
        std::free(demangled);
        where.symbol_offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    }
    return where;
}

void for_each_module(const std::function<void(std::uintptr_t, const std::string&)>& visit) {
    // Without captures the lambda converts to the C callback type, so the visitor travels through
    // the void pointer. Returning 0 continues the iteration.
    auto callback = [](dl_phdr_info* info, std::size_t, void* arg) -> int {
        auto& fn = *static_cast<const std::function<void(std::uintptr_t, const std::string&)>*>(arg);
        std::string path = info->dlpi_name ? info->dlpi_name : "";
        fn(static_cast<std::uintptr_t>(info->dlpi_addr), path.empty() ? executable_path().string() : path);
        return 0;
    };
    dl_iterate_phdr(callback, const_cast<void*>(static_cast<const void*>(&visit)));
}

}  // namespace platform
