#pragma once
// The records the post-processing host hands to the settings side: one listed preset and one tunable parameter.
#include <string>

namespace PRISMO {

struct PostProcessPresetEntry {
    std::string id;
    std::string name;
    std::string license;
    std::string path;
    bool builtin = false;
};

struct PostProcessParameterInfo {
    std::string name;
    std::string description;
    float value = 0.0f;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
};

}  // namespace PRISMO
