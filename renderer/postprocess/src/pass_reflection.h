#pragma once
#include <spirv_cross/spirv_cross.hpp>
#include <string>

#include "renderer/postprocess/pass_compiler.h"

namespace PRISMO::SlangFX {

// Reflects one uniform or push-constant block as `compiler`'s stage sees it and merges it into `block`.
bool reflectBlock(const spirv_cross::Compiler& compiler, const spirv_cross::Resource& resource, ReflectedBlock& block,
                  bool isFragment, std::string& error);

// The member type as the uniform plans know it; arrays and every other type are Unknown.
UniformType uniformTypeOf(const spirv_cross::SPIRType& type);

}  // namespace PRISMO::SlangFX
