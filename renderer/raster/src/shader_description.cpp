#include "renderer/raster/shader_description.h"

#include <xxhash.h>

namespace PRISMO {

uint64_t ShaderDescription::hash() const { return XXH3_64bits(this, sizeof(ShaderDescription)); }

std::string ShaderDescription::toShader() const {
    // Other mode first, then combiner: the text order is fixed and differs from the memory order.
    std::string text = "RenderParams rp;";
    text += "rp.omL = " + std::to_string(omL) + "U;";
    text += "rp.omH = " + std::to_string(omH) + "U;";
    text += "rp.ccL = " + std::to_string(ccL) + "U;";
    text += "rp.ccH = " + std::to_string(ccH) + "U;";
    text += "rp.flags = " + std::to_string(flags) + ";";
    return text;
}

}  // namespace PRISMO
