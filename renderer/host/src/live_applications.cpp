/*
 * Keeps a locked table from opaque handles to the components of running applications, so that
 * callers holding a handle reach those components only while it is registered.
 */
#include "renderer/host/live_applications.h"

#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace PRISMO::LiveApplications {
namespace {

std::shared_mutex registryMutex;
std::map<uintptr_t, LiveComponents> registry;
// Handles are keys, not addresses, and must not be dereferenced. Counting up from 0x1000 in steps
// of 0x10 keeps them non-null and avoids reusing one after removal.
std::atomic<uintptr_t> nextHandle{0x1000};
std::atomic<void (*)(void*)> removalObserver{nullptr};

}  // namespace

void* add(const LiveComponents& components) {
    const uintptr_t handle = nextHandle.fetch_add(0x10);
    std::unique_lock lock(registryMutex);
    registry[handle] = components;
    return reinterpret_cast<void*>(handle);
}

void remove(void* handle) {
    {
        std::unique_lock lock(registryMutex);
        registry.erase(reinterpret_cast<uintptr_t>(handle));
    }
    // Called after the registry lock is released, so the observer may take its own locks or use
    // the registry. It also runs for a handle that was not registered.
    if (auto observer = removalObserver.load(); observer != nullptr) {
        observer(handle);
    }
}

bool with(void* handle, const std::function<void(const LiveComponents&)>& body) {
    // The shared lock is held while the body runs, which keeps the entry in place. The body must
    // therefore not call add or remove, since their exclusive lock would wait for this one.
    std::shared_lock lock(registryMutex);
    const auto it = registry.find(reinterpret_cast<uintptr_t>(handle));
    if (it == registry.end()) {
        return false;
    }
    body(it->second);
    return true;
}

void setRemovalObserver(void (*observer)(void* handle)) { removalObserver = observer; }

}  // namespace PRISMO::LiveApplications
