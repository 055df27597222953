#include <dlfcn.h>

#include "base/platform/sound_library.h"

namespace platform {
namespace {

extern "C" void ignore_sound_library_message(const char*, int, const char*, int, const char*, ...) {}

using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandler = int (*)(ErrorHandler);

}  // namespace

void quiet_sound_library() {
    // The library SDL loads by the same name; the handler is process-wide, so the library stays loaded.
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto set = reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
    if (set != nullptr) set(ignore_sound_library_message);
}

}  // namespace platform
