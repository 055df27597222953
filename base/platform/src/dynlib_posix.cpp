/*
 * Owns one dlopen handle: opening another library, assigning over the object or destroying it
 * closes the one it held, after which addresses obtained from symbol must no longer be used.
 * Failures return false or nullptr and leave a text in error_.
 */
#include <dlfcn.h>

#include <utility>

#include "base/platform/dynlib.h"

namespace platform {

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::filesystem::path& path) {
    close();
    // RTLD_LOCAL keeps one module's symbols from resolving another's.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* err = dlerror();
        error_ = err ? err : "unknown error";
        return false;
    }
    error_.clear();
    return true;
}

void DynamicLibrary::close() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_) {
        error_ = "library not open";
        return nullptr;
    }
    // Clears any older error, so the text read after a failed lookup belongs to this dlsym call.
    dlerror();
    void* sym = dlsym(handle_, name);
    if (!sym) {
        const char* err = dlerror();
        error_ = err ? err : "symbol not found";
    }
    return sym;
}

}  // namespace platform
