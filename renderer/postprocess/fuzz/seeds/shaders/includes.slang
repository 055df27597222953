#version 450
#include "common.h"
#pragma parameter GAIN "Gain" 1.0 0.0 2.0 0.05
#pragma name Pass
#pragma stage vertex
#include <inc/vertex.h>
#pragma stage fragment
#include "inc/fragment.h"
--- dir/common.h
layout(std140, binding = 0) uniform UBO { mat4 MVP; } global;
--- dir/inc/vertex.h
void main() { gl_Position = global.MVP[0]; }
--- dir/inc/fragment.h
#include "../common.h"
#version 450
void main() {}
