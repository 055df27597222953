// The raster-shader key: baked as specialisation constants (SPEC_CONSTANTS), given as literals by the including
// text (LITERAL_KEY defines RP_OML ... RP_FLAGS), or read per draw from the draw call's DynamicRenderParams record
// (the pixel stage's dynamic form; raster_records.glsl declares it).
#if defined(LITERAL_KEY)
#elif defined(SPEC_CONSTANTS)
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
#ifndef VERTEX_STAGE
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
#endif
layout(constant_id = 4) const uint rpFlagsValue = 0u;
#define RP_OML rpOtherModeL
#define RP_OMH rpOtherModeH
#define RP_CCL rpColorCombinerL
#define RP_CCH rpColorCombinerH
#define RP_FLAGS rpFlagsValue
#elif !defined(VERTEX_STAGE)
#define RP_CCL DynamicRenderParams.words[keyWord + 0u]
#define RP_CCH DynamicRenderParams.words[keyWord + 1u]
#define RP_OML DynamicRenderParams.words[keyWord + 2u]
#define RP_OMH DynamicRenderParams.words[keyWord + 3u]
#define RP_FLAGS DynamicRenderParams.words[keyWord + 4u]
#endif

uint bitsOf(uint word, uint shift, uint count) { return (word >> shift) & ((1u << count) - 1u); }
