/*
 * Exposes post-processing presets and parameters as plain C functions. C callers receive bare
 * string pointers, so the text behind most of them is cached per handle, and index-based calls
 * read the list stored by the latest refresh or count call. Every access to the cache goes through
 * one helper, which finds the live application, takes the cache lock and passes on the
 * post-processing object or null. Removing an application discards its cache and ends the life of
 * those pointers.
 */
#include <map>
#include <mutex>

#include "renderer/host/live_applications.h"
#include "renderer/host/post_effects.h"
#include "renderer/host/prismo_flat.h"

namespace {

using PRISMO::LiveComponents;
using PRISMO::PostProcessing;

// What the returned strings point into; it lives until the handle is removed from the live applications.
struct ApiState {
    // Filled by prismo_postprocess_refresh_presets. The next refresh replaces the list, so preset
    // strings handed out earlier must not be used after it.
    std::vector<PRISMO::PostProcessPresetEntry> presets;
    std::vector<PRISMO::PostProcessParameterInfo> parameters;
    std::string searchDirectory;
    std::string activePreset;
    std::string lastError;
};

std::mutex apiMutex;
// Map entries stay where they are when other handles come and go, so one application's strings are
// not disturbed by another's.
std::map<void*, ApiState> apiStates;

void forgetHandle(void* handle) {
    std::lock_guard lock(apiMutex);
    apiStates.erase(handle);
}

// Runs `body` with the state and the post-processing (null when absent) under the entry points' lock.
template <typename F>
void withState(void* handle, F&& body) {
    // A static initializer runs once even with several threads, so the observer is registered on
    // first use and before any state exists that it would have to clean up.
    static const bool observing = (PRISMO::LiveApplications::setRemovalObserver(forgetHandle), true);
    (void)observing;
    PostProcessing* postProcess = nullptr;
    const bool live = PRISMO::LiveApplications::with(handle, [&](const LiveComponents& components) {
        postProcess = components.postProcess;
        // Lock order is registry first, then this mutex. forgetHandle fits in because it is called
        // after the registry lock is released. The mutex is not recursive, so a body must not call
        // another entry point.
        std::lock_guard lock(apiMutex);
        body(apiStates[handle], postProcess);
    });
    // An unknown handle still runs the body, with null in place of the post-processing, so each
    // entry point gives its fallback result.
    if (!live) {
        std::lock_guard lock(apiMutex);
        body(apiStates[handle], nullptr);
    }
}

// Returns null for an index outside the cached list, which is empty until presets are refreshed.
// The pointer outlives the lock and stays good only until the next refresh or the removal of the
// handle.
const PRISMO::PostProcessPresetEntry* presetAt(void* handle, int index) {
    const PRISMO::PostProcessPresetEntry* entry = nullptr;
    withState(handle, [&](ApiState& state, PostProcessing*) {
        if (index >= 0 && size_t(index) < state.presets.size()) {
            entry = &state.presets[size_t(index)];
        }
    });
    return entry;
}

}  // namespace

extern "C" {

int prismo_postprocess_supported(void) { return 1; }

void prismo_postprocess_set_search_directory(void* handle, const char* path) {
    withState(handle, [&](ApiState&, PostProcessing* post) {
        if (post != nullptr) {
            post->setSearchDirectory(path != nullptr ? path : "");
        }
    });
}

const char* prismo_postprocess_get_search_directory(void* handle) {
    const char* result = "";
    withState(handle, [&](ApiState& state, PostProcessing* post) {
        // The text is copied into the cache first because a pointer into a temporary would dangle
        // after the return. Calling this again overwrites the copy.
        state.searchDirectory = post != nullptr ? post->getSearchDirectory() : std::string();
        result = state.searchDirectory.c_str();
    });
    return result;
}

int prismo_postprocess_refresh_presets(void* handle) {
    int count = 0;
    withState(handle, [&](ApiState& state, PostProcessing* post) {
        state.presets = post != nullptr ? post->listPresets() : std::vector<PRISMO::PostProcessPresetEntry>();
        count = int(state.presets.size());
    });
    return count;
}

const char* prismo_postprocess_preset_id(void* handle, int index) {
    const auto* entry = presetAt(handle, index);
    return entry != nullptr ? entry->id.c_str() : nullptr;
}

const char* prismo_postprocess_preset_name(void* handle, int index) {
    const auto* entry = presetAt(handle, index);
    return entry != nullptr ? entry->displayName.c_str() : nullptr;
}

const char* prismo_postprocess_preset_license(void* handle, int index) {
    const auto* entry = presetAt(handle, index);
    return entry != nullptr ? entry->license.c_str() : nullptr;
}

int prismo_postprocess_preset_is_builtin(void* handle, int index) {
    const auto* entry = presetAt(handle, index);
    return entry != nullptr && entry->builtin ? 1 : 0;
}

int prismo_postprocess_set_preset(void* handle, const char* name) {
    bool ok = false;
    withState(handle, [&](ApiState& state, PostProcessing* post) {
        std::string error;
        if (post != nullptr) {
            ok = post->setPreset(name != nullptr ? name : "", error);
        } else {
            error = "post-processing is not available (renderer not set up)";
        }
        // Success clears the earlier message, so the last error always describes the most recent
        // attempt to set a preset. Other entry points leave it alone.
        state.lastError = ok ? std::string() : error;
    });
    return ok ? 1 : 0;
}

const char* prismo_postprocess_active_preset(void* handle) {
    const char* result = "";
    withState(handle, [&](ApiState& state, PostProcessing* post) {
        state.activePreset = post != nullptr ? post->getActivePreset() : std::string();
        result = state.activePreset.c_str();
    });
    return result;
}

const char* prismo_postprocess_last_error(void* handle) {
    const char* result = "";
    withState(handle, [&](ApiState& state, PostProcessing*) { result = state.lastError.c_str(); });
    return result;
}

int prismo_postprocess_parameter_count(void* handle) {
    int count = 0;
    withState(handle, [&](ApiState& state, PostProcessing* post) {
        // Takes the snapshot that prismo_postprocess_get_parameter indexes; until this has been
        // called, that function finds nothing.
        state.parameters = post != nullptr ? post->getParameters() : std::vector<PRISMO::PostProcessParameterInfo>();
        count = int(state.parameters.size());
    });
    return count;
}

int prismo_postprocess_get_parameter(void* handle, int index, prismo_postprocess_parameter* out) {
    if (out == nullptr) {
        return 0;
    }
    int found = 0;
    withState(handle, [&](ApiState& state, PostProcessing* post) {
        if (post != nullptr) {
            const auto current = post->getParameters();
            // Only the values are refreshed, and only where the name at the same position still
            // matches, so name and description pointers given out earlier stay valid. If the
            // snapshot has 3 parameters and a new preset has 5, the sizes differ, the old values
            // remain and index 4 is refused until the count is taken again.
            if (!current.empty() && current.size() == state.parameters.size()) {
                for (size_t i = 0; i < current.size(); i++) {
                    if (current[i].name == state.parameters[i].name) {
                        state.parameters[i].value = current[i].value;
                    }
                }
            }
        }
        if (index < 0 || size_t(index) >= state.parameters.size()) {
            return;
        }
        const auto& p = state.parameters[size_t(index)];
        *out = {p.name.c_str(), p.description.c_str(), p.value, p.defaultValue, p.minimum, p.maximum, p.step};
        found = 1;
    });
    return found;
}

int prismo_postprocess_set_parameter(void* handle, const char* name, float value) {
    bool ok = false;
    withState(handle, [&](ApiState&, PostProcessing* post) {
        // The checks run left to right, so the setter is reached only with both an object and a
        // name.
        ok = post != nullptr && name != nullptr && post->setParameter(name, value);
    });
    return ok ? 1 : 0;
}

void prismo_postprocess_reset_parameters(void* handle) {
    withState(handle, [&](ApiState&, PostProcessing* post) {
        if (post != nullptr) {
            post->resetParameters();
        }
    });
}

// Post-processing ships no built-in presets yet, so there is nothing to credit.
const char* prismo_postprocess_builtin_notices(void) {
    // Being static, the string outlives every caller, and the returned pointer is never null.
    static const std::string notices;
    return notices.c_str();
}

}  // extern "C"
