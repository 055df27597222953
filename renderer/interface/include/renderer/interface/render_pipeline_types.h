/*
 * Describes to a render device what it should build, in records that a caller fills field by
 * field. Apart from the byte vectors, nothing is owned: arrays travel as a pointer with a count,
 * and other objects are named by pointer or buffer reference. A layout record gathers descriptor
 * sets and push constants, and the pipeline records then point at the finished layout and at
 * shaders. For ray tracing, build info records carry sizes and bytes for acceleration structures,
 * while binding group records list pipeline programs and their info counterparts locate each
 * group's entries.
 */
#pragma once
// Records that describe descriptor sets, pipeline layouts, pipelines, acceleration structures and shader binding
// tables to a render device.
#include <cstdint>
#include <vector>

#include "renderer/interface/render_types.h"

namespace PRISMO {

// Forward declarations are enough here because the records hold only pointers to these classes.
class RenderSampler;
class RenderShader;
class RenderPipelineLayout;

enum class RenderDescriptorRangeType : uint32_t {
    UNKNOWN = 0,
    CONSTANT_BUFFER = 1,
    FORMATTED_BUFFER = 2,
    READ_WRITE_FORMATTED_BUFFER = 3,
    TEXTURE = 4,
    READ_WRITE_TEXTURE = 5,
    SAMPLER = 6,
    STRUCTURED_BUFFER = 7,
    READ_WRITE_STRUCTURED_BUFFER = 8,
    BYTE_ADDRESS_BUFFER = 9,
    READ_WRITE_BYTE_ADDRESS_BUFFER = 10,
    ACCELERATION_STRUCTURE = 11,
    // One descriptor that carries both the texture and its sampler, unlike the separate TEXTURE
    // and SAMPLER entries.
    COMBINED_TEXTURE_SAMPLER = 12,
};

using RenderShaderStageFlags = uint32_t;
namespace RenderShaderStageFlag {
// Each stage is one bit, so VERTEX | PIXEL gives 0x5. An unscoped enum lets the result convert to
// RenderShaderStageFlags without a cast.
enum : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    GEOMETRY = 0x2,
    PIXEL = 0x4,
    COMPUTE = 0x8,
    RAYGEN = 0x10,
    ANY_HIT = 0x20,
    CLOSEST_HIT = 0x40,
    MISS = 0x80,
    INTERSECTION = 0x100,
    CALLABLE = 0x200,
};
}

// Six vertices make two triangles as a list but four as a strip or fan, where each vertex after
// the second adds one.
enum class RenderPrimitiveTopology : uint32_t {
    UNKNOWN = 0,
    POINT_LIST = 1,
    LINE_LIST = 2,
    TRIANGLE_LIST = 3,
    TRIANGLE_STRIP = 4,
    TRIANGLE_FAN = 5,
};
enum class RenderCullMode : uint32_t { UNKNOWN = 0, NONE = 1, FRONT = 2, BACK = 3 };
// INV_ factors are one minus the named value, SRC1_ factors read the pixel shader's second output,
// and BLEND_FACTOR is a constant set outside the shader.
enum class RenderBlend : uint32_t {
    UNKNOWN = 0,
    ZERO = 1,
    ONE = 2,
    SRC_COLOR = 3,
    INV_SRC_COLOR = 4,
    SRC_ALPHA = 5,
    INV_SRC_ALPHA = 6,
    DEST_ALPHA = 7,
    INV_DEST_ALPHA = 8,
    DEST_COLOR = 9,
    INV_DEST_COLOR = 10,
    SRC_ALPHA_SAT = 11,
    BLEND_FACTOR = 12,
    INV_BLEND_FACTOR = 13,
    SRC1_COLOR = 14,
    INV_SRC1_COLOR = 15,
    SRC1_ALPHA = 16,
    INV_SRC1_ALPHA = 17,
};
// SUBTRACT is source minus destination and REV_SUBTRACT the reverse. MIN and MAX ignore the blend
// factors.
enum class RenderBlendOperation : uint32_t { UNKNOWN = 0, ADD = 1, SUBTRACT = 2, REV_SUBTRACT = 3, MIN = 4, MAX = 5 };
// REVERSE inverts the destination and INVERTED the source. With source 1100 and destination 1010,
// AND_REVERSE gives 0100 and AND_INVERTED gives 0010.
enum class RenderLogicOperation : uint32_t {
    UNKNOWN = 0,
    CLEAR = 1,
    SET = 2,
    COPY = 3,
    COPY_INVERTED = 4,
    NOOP = 5,
    INVERT = 6,
    AND = 7,
    NAND = 8,
    OR = 9,
    NOR = 10,
    XOR = 11,
    EQUIV = 12,
    AND_REVERSE = 13,
    AND_INVERTED = 14,
    OR_REVERSE = 15,
    OR_INVERTED = 16,
};

using RenderColorWriteEnables = uint8_t;
namespace RenderColorWriteEnable {
enum : uint8_t { RED = 0x1, GREEN = 0x2, BLUE = 0x4, ALPHA = 0x8, ALL = 0xF };
}

enum class RenderAccelerationStructureType : uint32_t { UNKNOWN = 0, TOP_LEVEL = 1, BOTTOM_LEVEL = 2 };
// These are consecutive numbers, not stage bits: MISS is 2 here but 0x80 in RenderShaderStageFlag,
// so the two cannot be cast into each other.
enum class RenderRaytracingPipelineLibrarySymbolType : uint32_t {
    UNKNOWN = 0,
    RAYGEN = 1,
    MISS = 2,
    CLOSEST_HIT = 3,
    ANY_HIT = 4,
    INTERSECTION = 5,
    CALLABLE = 6,
};

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;
    const RenderSampler** immutableSampler = nullptr;
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    // There is one flag for the whole set, so no range but the last can be boundless.
    bool lastRangeIsBoundless = false;
    uint32_t boundlessRangeSize = 0;
};

// Vulkan's own push constant range has only stages, offset and size. It requires at least one
// stage and a non-zero size, with offset and size multiples of 4, so the defaults are not yet a
// valid range.
struct RenderPushConstantRange {
    uint32_t binding = 0;
    uint32_t set = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    RenderShaderStageFlags stageFlags = 0;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    bool isLocal = false;
    bool allowInputLayout = false;
};

struct RenderSpecConstant {
    uint32_t index = 0;
    // Raw 32 bits: a float constant has to be passed as its bit pattern, for example 0x3F800000
    // for 1.0.
    uint32_t value = 0;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderInputElement {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    // Vulkan matches vertex attributes by location, while semantic name and index are the HLSL way
    // of naming them.
    uint32_t location = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    // Counted from the start of one vertex: after an R32G32B32_FLOAT at 0, a tightly packed next
    // element starts at 12.
    uint32_t alignedByteOffset = 0;
};

struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::UNKNOWN;
    RenderBlend dstBlend = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOp = RenderBlendOperation::UNKNOWN;
    RenderBlend srcBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlend dstBlendAlpha = RenderBlend::UNKNOWN;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::UNKNOWN;
    RenderColorWriteEnables renderTargetWriteMask = RenderColorWriteEnable::ALL;

    // Source times one plus destination times zero is the source itself, so turning blendEnabled
    // on later does not change the output until a factor is changed. The flag itself stays false
    // here.
    static RenderBlendDesc Copy() {
        RenderBlendDesc desc;
        desc.srcBlend = desc.srcBlendAlpha = RenderBlend::ONE;
        desc.dstBlend = desc.dstBlendAlpha = RenderBlend::ZERO;
        desc.blendOp = desc.blendOpAlpha = RenderBlendOperation::ADD;
        return desc;
    }
};

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    // When depthEnabled is set, choose a function too: with NEVER every fragment fails the test.
    RenderComparisonFunction depthFunction = RenderComparisonFunction::NEVER;
    RenderMultisampling multisampling;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderFormat renderTargetFormat[8] = {};
    RenderBlendDesc renderTargetBlend[8];
    // Tells how many leading entries of the two eight-element arrays are in use, so it must not
    // exceed 8.
    uint32_t renderTargetCount = 0;
    // NOOP keeps the destination, so enabling logicOpEnabled alone would leave the target
    // unchanged.
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
    bool depthClipEnabled = false;
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool logicOpEnabled = false;
    bool alphaToCoverageEnabled = false;
};

struct RenderPipelineProgram {
    uint32_t programIndex = 0;
};

struct RenderRaytracingPipelineLibrarySymbol {
    const char* importName = nullptr;
    RenderRaytracingPipelineLibrarySymbolType type = RenderRaytracingPipelineLibrarySymbolType::UNKNOWN;
    const char* exportName = nullptr;
    // Constants are given per symbol here, whereas compute and graphics pipelines take one set for
    // the whole pipeline.
    const RenderSpecConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingPipelineLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingPipelineLibrarySymbol* symbols = nullptr;
    uint32_t symbolsCount = 0;
};

// Joins shaders by name into one group. Triangle geometry needs no intersection shader, because
// the hardware test supplies the hit.
struct RenderRaytracingPipelineHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr;
    const char* anyHitName = nullptr;
    const char* intersectionName = nullptr;
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingPipelineLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingPipelineHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    uint32_t maxPayloadSize = 0;
    uint32_t maxAttributeSize = 0;
    // A depth of 1 allows rays from the ray generation shader only; tracing again from a hit
    // shader needs 2.
    uint32_t maxRecursionDepth = 0;
    bool stateUpdateEnabled = false;
};

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferReference buffer;
    uint64_t size = 0;
};

struct RenderBottomLevelASMesh {
    RenderBufferReference indexBuffer;
    RenderBufferReference vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    // Opaque geometry skips any-hit shaders during traversal.
    bool isOpaque = false;
};

struct RenderBottomLevelASBuildInfo {
    uint32_t meshCount = 0;
    uint32_t primitiveCount = 0;
    // Vulkan does not accept both preferences on one build, so set at most one.
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
    std::vector<uint8_t> buildData;
};

struct RenderTopLevelASInstance {
    RenderBufferReference bottomLevelAS;
    uint32_t instanceID = 0;
    // Combined by AND with the ray's mask, so the default 0 makes the instance invisible to every
    // ray. Vulkan keeps 8 bits of it, and 24 of instanceID.
    uint32_t instanceMask = 0;
    uint32_t instanceContributionToHitGroupIndex = 0;
    uint32_t flags = 0;
    // Three rows of four, translation in the last column. The default is all zeros, not identity:
    // set [0][0], [1][1] and [2][2] to 1 for an unmoved instance.
    float transform[3][4] = {};
};

struct RenderTopLevelASBuildInfo {
    std::vector<uint8_t> buildData;
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderBindingGroup {
    const RenderPipelineProgram* pipelinePrograms = nullptr;
    uint32_t pipelineProgramsCount = 0;
};

struct RenderShaderBindingGroups {
    RenderShaderBindingGroup rayGen;
    RenderShaderBindingGroup miss;
    RenderShaderBindingGroup hitGroup;
    RenderShaderBindingGroup callable;
};

struct RenderShaderBindingGroupInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    // Distance between neighbouring entries: with a stride of 64, the third one starts 128 bytes
    // after the group's offset.
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderBindingGroupsInfo {
    RenderShaderBindingGroupInfo rayGen;
    RenderShaderBindingGroupInfo miss;
    RenderShaderBindingGroupInfo hitGroup;
    RenderShaderBindingGroupInfo callable;
};

struct RenderShaderBindingTableInfo {
    // These bytes live in host memory, so they must be copied into a buffer before the GPU can
    // read them.
    std::vector<uint8_t> tableBufferData;
    RenderShaderBindingGroupsInfo groups;
};

}  // namespace PRISMO
