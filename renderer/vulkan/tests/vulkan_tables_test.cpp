/*
 * Checks the rules that the Vulkan backend applies to plain values: translating the renderer's
 * enums and flags, choosing a device and queue families, and working out swap chain, descriptor
 * and binding table numbers. No device or window is created; inputs are built by hand and go
 * straight into the functions. Most tests are tables of cases run through one loop, so a new rule
 * usually means a new row. The tests share no state and can run in any order.
 */
#include "renderer/vulkan/vulkan_tables.h"

#include <gtest/gtest.h>

using namespace PRISMO;

// Typeless formats need one concrete Vulkan format: 32-bit and 16-bit channels become floats,
// 8-bit channels and the BC1, BC5 and BC7 blocks become UNORM. The numbers 74 and 1000 have no
// entry and must give VK_FORMAT_UNDEFINED rather than a read past the table.
TEST(VulkanFormatTable, TypedTypelessAndOutOfRange) {
    struct Case {
        RenderFormat format;
        VkFormat expected;
    };
    const Case cases[] = {
        {RenderFormat::UNKNOWN, VK_FORMAT_UNDEFINED},
        {RenderFormat(74), VK_FORMAT_UNDEFINED},
        {RenderFormat(1000), VK_FORMAT_UNDEFINED},
        {RenderFormat::R32G32B32A32_TYPELESS, VK_FORMAT_R32G32B32A32_SFLOAT},
        {RenderFormat::R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SINT},
        {RenderFormat::R32G32B32_TYPELESS, VK_FORMAT_R32G32B32_SFLOAT},
        {RenderFormat::R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UNORM},
        {RenderFormat::R16G16B16A16_SINT, VK_FORMAT_R16G16B16A16_SINT},
        {RenderFormat::R32G32_UINT, VK_FORMAT_R32G32_UINT},
        {RenderFormat::R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM},
        {RenderFormat::R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_SNORM},
        {RenderFormat::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
        {RenderFormat::R16G16_TYPELESS, VK_FORMAT_R16G16_SFLOAT},
        {RenderFormat::R16G16_SINT, VK_FORMAT_R16G16_SINT},
        {RenderFormat::R32_TYPELESS, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::D32_FLOAT, VK_FORMAT_D32_SFLOAT},
        {RenderFormat::R32_SINT, VK_FORMAT_R32_SINT},
        {RenderFormat::R8G8_TYPELESS, VK_FORMAT_R8G8_UNORM},
        {RenderFormat::R16_TYPELESS, VK_FORMAT_R16_SFLOAT},
        {RenderFormat::D16_UNORM, VK_FORMAT_D16_UNORM},
        {RenderFormat::R16_SINT, VK_FORMAT_R16_SINT},
        {RenderFormat::R8_TYPELESS, VK_FORMAT_R8_UNORM},
        {RenderFormat::R8_SINT, VK_FORMAT_R8_SINT},
        {RenderFormat::BC1_TYPELESS, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {RenderFormat::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {RenderFormat::BC2_UNORM, VK_FORMAT_BC2_UNORM_BLOCK},
        {RenderFormat::BC3_UNORM_SRGB, VK_FORMAT_BC3_SRGB_BLOCK},
        {RenderFormat::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK},
        {RenderFormat::BC5_TYPELESS, VK_FORMAT_BC5_UNORM_BLOCK},
        {RenderFormat::BC6H_UF16, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {RenderFormat::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {RenderFormat::BC7_TYPELESS, VK_FORMAT_BC7_UNORM_BLOCK},
        {RenderFormat::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK},
    };
    // The message prints the number of the format, since the enum has no readable output. The
    // second loop catches a format that was added without a table entry, even if it has no row
    // above.
    for (const Case& c : cases) EXPECT_EQ(toVk(c.format), c.expected) << "format " << uint32_t(c.format);
    // Every defined format has a Vulkan counterpart.
    for (uint32_t f = 1; f < RenderFormatCount; f++) EXPECT_NE(toVk(RenderFormat(f)), VK_FORMAT_UNDEFINED) << f;
}

// Most of these lookups return an optional, empty for a value with no entry, so a caller can
// refuse it instead of handing Vulkan a wrong constant. Comparing an optional with a plain value
// also fails when it is empty, so the equality checks need no separate has_value.
TEST(VulkanEnumTables, UnknownValuesAreRefused) {
    EXPECT_FALSE(toVk(RenderFilter::UNKNOWN).has_value());
    EXPECT_FALSE(toVk(RenderFilter(3)).has_value());
    EXPECT_EQ(toVk(RenderTextureAddressMode::MIRROR_ONCE), VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_FALSE(toVk(RenderTextureAddressMode(6)).has_value());
    EXPECT_EQ(toVk(RenderComparisonFunction::LESS_EQUAL), VK_COMPARE_OP_LESS_OR_EQUAL);
    EXPECT_FALSE(toVk(RenderComparisonFunction(9)).has_value());
    EXPECT_EQ(toVk(RenderBlend::INV_SRC1_ALPHA), VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA);
    EXPECT_EQ(toVk(RenderBlend::SRC_ALPHA_SAT), VK_BLEND_FACTOR_SRC_ALPHA_SATURATE);
    EXPECT_FALSE(toVk(RenderBlend(18)).has_value());
    EXPECT_EQ(toVk(RenderLogicOperation::EQUIV), VK_LOGIC_OP_EQUIVALENT);
    EXPECT_EQ(toVk(RenderLogicOperation::NOOP), VK_LOGIC_OP_NO_OP);
    EXPECT_FALSE(toVk(RenderPrimitiveTopology::UNKNOWN).has_value());
    EXPECT_EQ(toVk(RenderPrimitiveTopology::TRIANGLE_FAN), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN);
    EXPECT_EQ(toVk(RenderCullMode::NONE), VkCullModeFlags(VK_CULL_MODE_NONE));
    EXPECT_FALSE(toVkImageType(RenderTextureDimension::UNKNOWN).has_value());
    EXPECT_FALSE(toVk(RenderDescriptorRangeType(13)).has_value());
    // Vulkan has no descriptor type of its own for byte address buffers; they are bound as
    // ordinary storage buffers.
    EXPECT_EQ(toVk(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(toVk(RenderDescriptorRangeType::COMBINED_TEXTURE_SAMPLER), VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    // Swizzles 1..6 are ZERO, ONE, R, G, B, A; anything else reads as identity.
    EXPECT_EQ(toVk(RenderSwizzle::R), VK_COMPONENT_SWIZZLE_R);
    EXPECT_EQ(toVk(RenderSwizzle::A), VK_COMPONENT_SWIZZLE_A);
    EXPECT_EQ(toVk(RenderSwizzle(7)), VK_COMPONENT_SWIZZLE_IDENTITY);
}

TEST(VulkanEnumTables, LayoutsStagesAndUsages) {
    // Vulkan has no layouts just for resolving, so the two resolve layouts share the transfer
    // ones.
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(toVk(RenderTextureLayout::RESOLVE_DEST), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(toVk(RenderTextureLayout::PRESENT), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    // Unlike the optional lookups, an unknown layout gives a real value, UNDEFINED, and a barrier
    // that starts from UNDEFINED may discard the image's contents.
    EXPECT_EQ(toVk(RenderTextureLayout(11)), VK_IMAGE_LAYOUT_UNDEFINED);
    // 0x7CE joins indirect draw, vertex input, the vertex, geometry and fragment shaders, both
    // depth test stages and colour output. The two tessellation bits, 0x30, are absent.
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::GRAPHICS, false), 0x7CEu);
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::COMPUTE, false), 0x800u);
    // With the flag set, compute also covers the ray tracing shader bit 0x200000 and the
    // acceleration structure build bit 0x2000000. Those bits are only valid with their extensions,
    // so they stay out when it is false.
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::COMPUTE, true), 0x2200800u);
    // 0x5000 is the transfer stage, 0x1000, plus the host stage, 0x4000, so a copy barrier also
    // covers access from the CPU.
    EXPECT_EQ(toVkPipelineStages(RenderBarrierStage::COPY, false), 0x5000u);
    EXPECT_EQ(toVkShaderStages(RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL),
              VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
    // A bit with no Vulkan counterpart is dropped, leaving an empty mask.
    EXPECT_EQ(toVkShaderStages(0x100), 0u);

    // FORMATTED alone gives exactly the uniform texel usage, with no transfer bits for an UNKNOWN
    // heap. Adding STORAGE brings in both the storage texel and the plain storage usage.
    const VkBufferUsageFlags formatted = toVkBufferUsage(RenderBufferFlag::FORMATTED, RenderHeapType::UNKNOWN);
    EXPECT_EQ(formatted, VkBufferUsageFlags(VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT));
    const VkBufferUsageFlags storageFormatted =
        toVkBufferUsage(RenderBufferFlag::FORMATTED | RenderBufferFlag::STORAGE, RenderHeapType::UNKNOWN);
    EXPECT_TRUE(storageFormatted & VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT);
    EXPECT_TRUE(storageFormatted & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    // The heap decides the transfer direction: upload memory is only a copy source and readback
    // memory only a destination, when no flags ask for more.
    EXPECT_EQ(toVkBufferUsage(0, RenderHeapType::UPLOAD), VkBufferUsageFlags(VK_BUFFER_USAGE_TRANSFER_SRC_BIT));
    EXPECT_EQ(toVkBufferUsage(0, RenderHeapType::READBACK), VkBufferUsageFlags(VK_BUFFER_USAGE_TRANSFER_DST_BIT));
    // Tracing commands take the binding table by device address, so its buffer needs that usage.
    EXPECT_TRUE(toVkBufferUsage(RenderBufferFlag::SHADER_BINDING_TABLE, RenderHeapType::UPLOAD) &
                VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
    EXPECT_TRUE(toVkImageUsage(RenderTextureFlag::DEPTH_TARGET) & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

// The second argument says whether 8-bit indices are available. It matters only for R8_UINT; a
// format that is no index type is refused even when it is true.
TEST(VulkanEnumTables, EightBitIndicesNeedTheExtension) {
    EXPECT_EQ(toVkIndexType(RenderFormat::R16_UINT, false), VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(toVkIndexType(RenderFormat::R32_UINT, false), VK_INDEX_TYPE_UINT32);
    EXPECT_EQ(toVkIndexType(RenderFormat::R8_UINT, true), VK_INDEX_TYPE_UINT8_EXT);
    EXPECT_FALSE(toVkIndexType(RenderFormat::R8_UINT, false).has_value());
    EXPECT_FALSE(toVkIndexType(RenderFormat::R32_FLOAT, true).has_value());
}

// Zeroes the other properties, so the device type is all that can tell two candidates apart.
static VkPhysicalDeviceProperties deviceOfType(VkPhysicalDeviceType type) {
    VkPhysicalDeviceProperties properties{};
    properties.deviceType = type;
    return properties;
}

// The result is an index into the list, or -1 when no device is acceptable. Discrete beats
// integrated in either order, and the first of two equals wins. A virtual GPU beats a CPU, while
// OTHER and the unlisted type 7 are passed over, so {X, C} gives 1.
TEST(VulkanDeviceChoice, ScoresByDeviceType) {
    using P = std::vector<VkPhysicalDeviceProperties>;
    const auto I = deviceOfType(VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU);
    const auto D = deviceOfType(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    const auto C = deviceOfType(VK_PHYSICAL_DEVICE_TYPE_CPU);
    const auto O = deviceOfType(VK_PHYSICAL_DEVICE_TYPE_OTHER);
    const auto V = deviceOfType(VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU);
    const auto X = deviceOfType(VkPhysicalDeviceType(7));
    struct Case {
        P devices;
        int expected;
    };
    const Case cases[] = {
        {{I, D}, 1}, {{D, I}, 0}, {{D, D}, 0}, {{O}, -1}, {{}, -1}, {{C}, 0}, {{C, V}, 1}, {{X, C}, 1}, {{O, I, V}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(choosePhysicalDevice(c.devices), c.expected);
}

// Among the families that can do a job, the one with the fewest flags wins, then the one with more
// queues. In the row for breaking ties, families 0 and 1 have the same flags, but 4 queues beat 1,
// so compute and copy both go to family 1 and direct to family 2.
TEST(VulkanDeviceChoice, QueueFamiliesAreNeverPickedWithoutTheirFlags) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                           S = VK_QUEUE_SPARSE_BINDING_BIT;
    struct Case {
        const char* what;
        std::vector<VkQueueFamilyProperties> families;
        bool found;
        // Indices into the families of the same row. They are not compared when found is false, so
        // the zeros in those rows are only filler.
        uint32_t direct, compute, copy;
    };
    // The count matters as much as the flags: a family with 0 queues must be skipped even if its
    // flags fit.
    auto family = [](VkQueueFlags flags, uint32_t count) {
        VkQueueFamilyProperties properties{};
        properties.queueFlags = flags;
        properties.queueCount = count;
        return properties;
    };
    const Case cases[] = {
        {"one family serves everything", {family(G | C | T | S, 1)}, true, 0, 0, 0},
        {"fewest flags wins", {family(G | C | T | S, 1), family(G | C | T, 1)}, true, 1, 1, 1},
        {"dedicated compute and copy families", {family(G | C | T, 16), family(C | T, 2), family(T, 1)}, true, 0, 1, 2},
        {"more queues break ties", {family(C | T, 1), family(C | T, 4), family(G | C | T, 1)}, true, 2, 1, 1},
        {"graphics without the transfer bit still copies", {family(G | C, 1)}, true, 0, 0, 0},
        {"no graphics family: nothing is picked", {family(C | T, 2), family(T, 1)}, false, 0, 0, 0},
        {"an empty family is never used", {family(G | C | T, 0), family(G | C | T, 1)}, true, 1, 1, 1},
        {"no families", {}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QueueFamilyChoice choice = chooseQueueFamilies(c.families);
        EXPECT_EQ(choice.found, c.found) << c.what;
        // Stops before the indices are used, since the row without families has nothing they could
        // point at.
        if (!c.found) continue;
        EXPECT_EQ(choice.direct, c.direct) << c.what;
        EXPECT_EQ(choice.compute, c.compute) << c.what;
        EXPECT_EQ(choice.copy, c.copy) << c.what;
        // Whatever was picked can do the work it was picked for.
        EXPECT_TRUE(c.families[choice.direct].queueFlags & G) << c.what;
        // The copy family gets no such check because it may lack the transfer flag: Vulkan lets
        // graphics and compute queues copy without reporting it.
        EXPECT_TRUE(c.families[choice.compute].queueFlags & C) << c.what;
    }
    // At most 4 queues are requested from a family, and never more than it has: 16 becomes 4,
    // while 1 stays 1.
    EXPECT_EQ(queueCountToRequest(16), 4u);
    EXPECT_EQ(queueCountToRequest(1), 1u);
}

// Vulkan accepts only wait stages that the queue family supports. A compute family must therefore
// not be given colour output, and a family that can only copy gets the transfer stage alone.
TEST(VulkanQueues, SemaphoreWaitStagesSuitTheFamily) {
    EXPECT_EQ(semaphoreWaitStage(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    const VkPipelineStageFlags compute = semaphoreWaitStage(VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    EXPECT_FALSE(compute & VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    EXPECT_TRUE(compute & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    EXPECT_EQ(semaphoreWaitStage(VK_QUEUE_TRANSFER_BIT), VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT));
}

TEST(VulkanSwapChainRules, ImageCountsAndRefreshRate) {
    EXPECT_EQ(clampSwapChainImageCount(3, 2, 0), 2u);
    // With limits of 2 and 8, a request for 3 is kept, 1 is raised to 2 and 9 is lowered to 8.
    EXPECT_EQ(clampSwapChainImageCount(3, 2, 8), 3u);
    EXPECT_EQ(clampSwapChainImageCount(1, 2, 8), 2u);
    EXPECT_EQ(clampSwapChainImageCount(9, 2, 8), 8u);
    // The duration is in nanoseconds. 1,000,000,000 / 16,666,667 is just under 60, so the result
    // has to be rounded; cutting it off would give 59. A duration of 0 gives 0 instead of a
    // division by zero.
    EXPECT_EQ(refreshRateFromDuration(16666667), 60u);
    EXPECT_EQ(refreshRateFromDuration(0), 0u);
}

// The 16 steps from -8 to 7 map onto the device's range in sixteenths of a pixel: -8 gives 0, 0
// gives 8/16 = 0.5, and 7 gives 15/16 = 0.9375.
TEST(VulkanPipelineRules, SampleLocationsSpanTheDeviceRange) {
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(-8, 0.0f, 0.9375f), 0.0f);
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(7, 0.0f, 0.9375f), 0.9375f);
    EXPECT_FLOAT_EQ(sampleLocationCoordinate(0, 0.0f, 0.9375f), 0.5f);
}

// A flat index counts through the ranges in order, and each range passed takes its count off the
// index. The ranges hold 4 + 1 + 16 = 21 descriptors, so 20 is the last valid index. Index 9 loses
// 4 and 1 and lands on element 4 of range 2.
TEST(VulkanDescriptors, FlatIndicesAreBoundsChecked) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::TEXTURE, 4, 0, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 1, 5, nullptr},
        {RenderDescriptorRangeType::FORMATTED_BUFFER, 16, 7, nullptr},
    };
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 3;
    struct Case {
        uint32_t index;
        bool found;
        uint32_t range, element;
    };
    // 21 is the first index past the end, and 0xFFFFFFFF checks that a huge index is refused
    // rather than wrapping round.
    const Case fixedCases[] = {{0, true, 0, 0},   {3, true, 0, 3},   {4, true, 1, 0},          {9, true, 2, 4},
                               {20, true, 2, 15}, {21, false, 0, 0}, {0xFFFFFFFF, false, 0, 0}};
    for (const Case& c : fixedCases) {
        const auto slot = locateDescriptor(desc, 0, c.index);
        // Has to stop the test on a mismatch, because the lines below read the slot.
        ASSERT_EQ(slot.has_value(), c.found) << c.index;
        if (!slot) continue;
        EXPECT_EQ(slot->rangeIndex, c.range) << c.index;
        EXPECT_EQ(slot->arrayElement, c.element) << c.index;
    }
    // A boundless last range reaches as far as the descriptors allocated for it.
    desc.lastRangeIsBoundless = true;
    // The second argument now sets the length of the last range, 300 in place of the declared 16.
    // That range starts at flat index 5, so 304 is its element 299, the last one, and 305 is
    // refused.
    EXPECT_TRUE(locateDescriptor(desc, 300, 304).has_value());
    EXPECT_EQ(locateDescriptor(desc, 300, 304)->arrayElement, 299u);
    EXPECT_FALSE(locateDescriptor(desc, 300, 305).has_value());
    // A description with no ranges refuses even index 0.
    RenderDescriptorSetDesc empty;
    EXPECT_FALSE(locateDescriptor(empty, 0, 0).has_value());
}

TEST(VulkanDescriptors, BufferRangesStayInsideTheBuffer) {
    // The two numbers multiply to a byte offset of 16 * 4 = 64, which leaves 1024 - 64 = 960 bytes
    // of the 1024 byte buffer used below.
    const RenderBufferStructuredView view{16, 4};
    struct Case {
        const char* what;
        uint64_t requested;
        const RenderBufferStructuredView* structured;
        bool formatted;
        uint64_t offset, range;
    };
    const Case cases[] = {
        {"structured with a size", 256, &view, false, 64, 256},
        {"structured, size 0 means the rest", 0, &view, false, 64, 960},
        {"formatted ignores the structured offset", 0, &view, true, 0, 1024},
        {"plain whole buffer", 0, nullptr, false, 0, 1024},
        {"a size past the end is cut", 1024, &view, false, 64, 960},
    };
    for (const Case& c : cases) {
        // A requested size of 0 means the rest of the buffer, and a larger one is cut, so offset
        // plus range never passes the end. Asking for 1024 from offset 64 gives 960. A formatted
        // view starts at 0 and ignores the structured offset.
        const DescriptorBufferRange range = descriptorBufferRange(1024, c.requested, c.structured, c.formatted);
        EXPECT_EQ(range.offset, c.offset) << c.what;
        EXPECT_EQ(range.range, c.range) << c.what;
    }
}

// Each record takes 64 bytes here, the 32 byte size rounded up to the alignment of 64. One ray
// generation record fills 0 to 63 and two hit records fill 64 to 191, 192 bytes in all. The miss
// group is left unset and takes no room, so the hit group follows directly.
TEST(VulkanShaderBindingTable, GroupsAreLaidOutInOrder) {
    const RenderPipelineProgram programs[] = {{0}, {1}, {2}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {&programs[0], 1};
    groups.hitGroup = {&programs[1], 2};
    uint64_t total = 0;
    const RenderShaderBindingGroupsInfo info = layoutShaderBindingTable(groups, 32, 32, 64, &total);
    EXPECT_EQ(info.rayGen.offset, 0u);
    EXPECT_EQ(info.rayGen.stride, 64u);
    // Vulkan requires the size of the ray generation region to equal its stride.
    EXPECT_EQ(info.rayGen.size, 64u);
    EXPECT_EQ(info.miss.size, 0u);
    EXPECT_EQ(info.miss.stride, 0u);
    EXPECT_EQ(info.hitGroup.offset, 64u);
    EXPECT_EQ(info.hitGroup.size, 128u);
    EXPECT_EQ(total, 192u);
}

// dualSrcBlend is looked at before depthClamp, so it is the one named when both are missing. Null
// means that nothing is missing.
TEST(VulkanRequiredFeatures, NamesTheFirstMissingOne) {
    struct Case {
        bool dualSrcBlend, depthClamp;
        const char* expected;
    };
    for (const Case& c : {Case{true, true, nullptr}, Case{false, true, "dualSrcBlend"}, Case{true, false, "depthClamp"},
                          Case{false, false, "dualSrcBlend"}}) {
        // All other features stay false, yet the first case expects null. Requiring a further
        // feature would make that case fail until it is set here too.
        VkPhysicalDeviceFeatures features{};
        features.dualSrcBlend = c.dualSrcBlend;
        features.depthClamp = c.depthClamp;
        const char* missing = missingRequiredFeature(features);
        // EXPECT_STREQ accepts null on either side and treats two nulls as equal, which the first
        // case relies on.
        EXPECT_STREQ(missing, c.expected);
    }
}
