#version 450
#extension GL_EXT_nonuniform_qualifier : require
// Samples one texture of a boundless array chosen by a push constant.
layout(push_constant) uniform Constants { uint textureIndex; } constants;
layout(set = 0, binding = 0) uniform sampler pointSampler;
layout(set = 0, binding = 1) uniform texture2D textures[];
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(sampler2D(textures[constants.textureIndex], pointSampler), vec2(0.5, 0.5)); }
