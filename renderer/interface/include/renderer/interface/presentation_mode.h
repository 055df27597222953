#pragma once
// The player's choice of which framebuffer a frame shows, read by the configuration records and the present thread.
#include <cstdint>

namespace PRISMO {

// How the present thread picks among the framebuffers drawn in the latest frame.
enum class PresentationMode : uint32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

}  // namespace PRISMO
