#pragma once
// The native window the renderer draws into, with the thread that owns it.
#include <cstdint>

namespace palimon::renderer {

struct WindowHandle {
    void* window = nullptr;
    // 0xFFFFFFFF when there is no window.
    std::uint32_t thread_id = 0xFFFFFFFFu;
};

}  // namespace palimon::renderer
