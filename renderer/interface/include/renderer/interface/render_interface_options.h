#pragma once
// How a graphics interface is set up: the API and the debugging aids the caller wants.
#include <cstdint>
#include <functional>
#include <string>

namespace PRISMO {

enum class RenderApi : uint32_t { VULKAN = 1 };

struct RenderInterfaceOptions {
    // Turn on the API's validation layer and report its messages.
    bool debugValidation = false;
    // With debugValidation: also report hazards, commands that touch one resource without a barrier ordering them.
    bool debugSynchronizationValidation = false;
    // Receives every validation message (warnings and errors); called on whichever thread made the API call.
    std::function<void(const std::string& message)> debugMessageCallback;
};

}  // namespace PRISMO
