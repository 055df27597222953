// Constants shared by the framebuffer read and write programs: the region in the game's framebuffer and its format.
struct FbCommonCB {
    uint2 offset;
    uint2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
};
[[vk::push_constant]] ConstantBuffer<FbCommonCB> gConstants;
