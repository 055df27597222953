#pragma once
// Signal-processor records appended to a workload's draw data and read by the GPU vertex pass. float3 members are
// three packed floats, so strides match the structured buffers the shaders read.
#include <cstdint>

namespace interop {

struct float2 {
    float x, y;
};

struct float3 {
    float x, y, z;
};

struct float4 {
    float x, y, z, w;
};

// Row-major, used as v x M.
struct float4x4 {
    float m[4][4];
};

struct RSPViewport {
    float3 scale;
    float3 translate;
};

struct RSPFog {
    float mul;
    float offset;
};

// kc > 0 marks a point light; otherwise posDir is a direction.
struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    uint32_t kc;
    uint32_t kl;
    uint32_t kq;
};

struct RSPLookAt {
    float3 x;
    float3 y;
};

static_assert(sizeof(float4x4) == 64);
static_assert(sizeof(RSPViewport) == 24);
static_assert(sizeof(RSPFog) == 8);
static_assert(sizeof(RSPLight) == 48);
static_assert(sizeof(RSPLookAt) == 24);

}  // namespace interop
