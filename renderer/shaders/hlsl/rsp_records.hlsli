// Signal-processor records as the CPU lays them out: float3 members are three packed floats.
#pragma pack_matrix(row_major)

struct RSPViewport {
    float scaleX, scaleY, scaleZ;
    float translateX, translateY, translateZ;
};

struct RSPFog {
    float fogMul;
    float fogOffset;
};

struct RSPLight {
    float posDirX, posDirY, posDirZ;
    float colR, colG, colB;
    float colcR, colcG, colcB;
    uint kc;
    uint kl;
    uint kq;
};

struct RSPLookAt {
    float xX, xY, xZ;
    float yX, yY, yZ;
};
