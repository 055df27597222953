#pragma once
// The configuration record start-up hands the runtime's start function: the application's callbacks for
// audio, input, the window, the game module's microcode, thread names and message-queue control.
#include "console/runtime/runtime.h"

namespace qvc {

// No window yet: the runtime asks create_window for one, and the game's renderer context draws into it.
vantic::Configuration runtime_configuration(int argc, const char* const* argv, const vantic::Version& version);

}  // namespace qvc
