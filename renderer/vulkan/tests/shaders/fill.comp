#version 450
// Writes value = index * multiplier + base + extra into every word of the bound range.
layout(local_size_x = 64) in;
layout(push_constant) uniform Constants { uint multiplier; uint base; uint count; } constants;
layout(set = 0, binding = 0) buffer Output { uint values[]; } outputBuffer;
layout(constant_id = 5) const uint extra = 0u;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < constants.count) outputBuffer.values[i] = i * constants.multiplier + constants.base + extra;
}
