// A one-file shader for chain tests: the shared vertex stage and a fragment stage that outputs `body`'s result,
// with `declarations` before it.
#pragma once

#include <string>

namespace postprocess_test {

inline std::string testShader(const std::string& declarations, const std::string& body) {
    return "#version 450\n"
           "layout(push_constant) uniform Push { vec4 SourceSize; } params;\n"
           "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; } global;\n"
           "#pragma stage vertex\n"
           "layout(location = 0) in vec4 Position;\n"
           "layout(location = 1) in vec2 TexCoord;\n"
           "layout(location = 0) out vec2 vTexCoord;\n"
           "void main() { gl_Position = global.MVP * Position; vTexCoord = TexCoord; }\n"
           "#pragma stage fragment\n"
           "layout(location = 0) in vec2 vTexCoord;\n"
           "layout(location = 0) out vec4 FragColor;\n"
           "layout(set = 0, binding = 1) uniform sampler2D Source;\n" +
           declarations + "void main() { FragColor = " + body + "; }\n";
}

}  // namespace postprocess_test
