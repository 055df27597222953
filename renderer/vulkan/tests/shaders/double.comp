#version 450
// Reads one buffer and writes twice each value into another.
layout(local_size_x = 64) in;
layout(push_constant) uniform Constants { uint count; } constants;
layout(set = 0, binding = 0) readonly buffer Input { uint values[]; } inputBuffer;
layout(set = 0, binding = 1) buffer Output { uint values[]; } outputBuffer;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < constants.count) outputBuffer.values[i] = inputBuffer.values[i] * 2u;
}
