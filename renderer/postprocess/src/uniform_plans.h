#pragma once
#include <string>
#include <vector>

#include "renderer/postprocess/program.h"

namespace PRISMO::SlangFX {

// One plan per member of the uniform block, then of the push-constant block; a member that cannot receive its
// value gets a warning and stays zero.
std::vector<UniformPlan> planUniforms(const NameResolver& resolver, const CompiledSlangPass& compiled,
                                      std::vector<std::string>& warnings);

}  // namespace PRISMO::SlangFX
