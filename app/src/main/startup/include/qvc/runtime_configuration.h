#pragma once
// The configuration record start-up hands the runtime's start function: the application's callbacks for
// audio, input, the window, the game module's microcode, thread names and message-queue control.
#include "vantic/runtime.h"

namespace qvc {

// No window yet (the runtime asks create_window for one) and no renderer factory: the renderer sets its own.
vantic::Configuration runtime_configuration(int argc, const char* const* argv, const vantic::Version& version);

}  // namespace qvc
