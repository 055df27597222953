// Every embedded module, read back with SPIRV-Cross: SPIR-V 1.0 with one entry point of the right name and stage,
// the library's thread-group sizes, push blocks and buffer elements laid out as the C++ records, and every resource
// at a set and binding that its record's layout declares with the matching kind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <spirv_cross/spirv_cross.hpp>
#include <vector>

#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/embedded_shaders.h"
#include "renderer/shaders/shader_records.h"

namespace {

using namespace PRISMO;
using namespace interop;
using Kind = RenderDescriptorRangeType;

// Copies the bytes into words, the form SPIRV-Cross takes. A size that is not a multiple of four
// would lose its last bytes, which is why the module test checks the size first.
std::vector<uint32_t> words(const EmbeddedShader& shader) {
    std::vector<uint32_t> result(shader.spirvSize / 4);
    std::memcpy(result.data(), shader.spirv, result.size() * 4);
    return result;
}

#define OFFSETS(T, ...) std::vector<size_t>{__VA_ARGS__}, sizeof(T)
// Expands to offsetof, so the tables follow the C++ records by themselves: moving a member changes
// the expected value, and the comparison with the shader then fails.
#define O(T, m) offsetof(T, m)

// The expected shape of one push-constant block. The offsets stand in the order in which the
// shader declares its members, because they are compared by index, and size is the whole C++
// record.
struct PushBlock {
    std::vector<size_t> offsets;
    size_t size;
};

// Maps a program name to the block it must declare. The statics are built on the first call and
// shared by later ones. A name left out of the table is a claim too: the module test then requires
// that program to have no push constants.
const std::map<std::string, PushBlock>& pushBlocks() {
    // Shared by the two framebuffer reads and the three writes, so a change to FbCommonCB has to
    // be carried into all five programs.
    static const PushBlock fbCommon{
        {O(FbCommonCB, offset), O(FbCommonCB, resolution), O(FbCommonCB, fmt), O(FbCommonCB, siz),
         O(FbCommonCB, ditherPattern), O(FbCommonCB, ditherRandomSeed), O(FbCommonCB, usesHDR)},
        sizeof(FbCommonCB)};
    static const PushBlock reinterpret{
        {O(FbReinterpretCB, resolution), O(FbReinterpretCB, sampleScale), O(FbReinterpretCB, srcSiz),
         O(FbReinterpretCB, srcFmt), O(FbReinterpretCB, dstSiz), O(FbReinterpretCB, dstFmt),
         O(FbReinterpretCB, tlutFormat), O(FbReinterpretCB, ditherPattern), O(FbReinterpretCB, ditherRandomSeed),
         O(FbReinterpretCB, ditherOffset), O(FbReinterpretCB, usesHDR)},
        sizeof(FbReinterpretCB)};
    static const PushBlock decode{
        {O(TextureDecodeCB, Resolution), O(TextureDecodeCB, fmt), O(TextureDecodeCB, siz), O(TextureDecodeCB, address),
         O(TextureDecodeCB, stride), O(TextureDecodeCB, tlut), O(TextureDecodeCB, palette)},
        sizeof(TextureDecodeCB)};
    static const PushBlock decodeBatch{{O(TextureDecodeBatchCB, first)}, sizeof(TextureDecodeBatchCB)};
    // Serves the plain copy and the three resolve programs, which take the same scroll and scale.
    static const PushBlock copy{{O(TextureCopyCB, uvScroll), O(TextureCopyCB, uvScale)}, sizeof(TextureCopyCB)};
    static const PushBlock drawChanges{{O(FbChangesDrawCommonCB, Resolution)}, sizeof(FbChangesDrawCommonCB)};
    // Just the colour-to-depth names below use this block. A depth-to-colour copy has no entry and
    // so must declare no push constants.
    static const PushBlock rtCopy{{O(RenderTargetCopyCB, usesHDR)}, sizeof(RenderTargetCopyCB)};
    // Has the same four member names as the world block that follows, but it is kept apart so that
    // each program is held to its own C++ record.
    static const PushBlock process{{O(RSPProcessCB, vertexStart), O(RSPProcessCB, vertexCount),
                                    O(RSPProcessCB, prevFrameWeight), O(RSPProcessCB, curFrameWeight)},
                                   sizeof(RSPProcessCB)};
    static const PushBlock world{{O(RSPWorldCB, vertexStart), O(RSPWorldCB, vertexCount),
                                  O(RSPWorldCB, prevFrameWeight), O(RSPWorldCB, curFrameWeight)},
                                 sizeof(RSPWorldCB)};
    static const PushBlock smooth{{O(RSPSmoothNormalCB, indexStart), O(RSPSmoothNormalCB, indexCount)},
                                  sizeof(RSPSmoothNormalCB)};
    static const PushBlock modify{{O(RSPModifyCB, modifyCount)}, sizeof(RSPModifyCB)};
    // One block for both depth variants: the multisampled program must not differ from the plain
    // one in its constants.
    static const PushBlock testZ{
        {O(RSPVertexTestZCB, resolutionScale), O(RSPVertexTestZCB, vertexIndex), O(RSPVertexTestZCB, srcIndexStart),
         O(RSPVertexTestZCB, dstIndexStart), O(RSPVertexTestZCB, indexCount)},
        sizeof(RSPVertexTestZCB)};
    static const PushBlock vi{
        {O(VideoInterfaceCB, videoResolution), O(VideoInterfaceCB, textureResolution), O(VideoInterfaceCB, gamma)},
        sizeof(VideoInterfaceCB)};
    static const PushBlock luminance{
        {O(LuminanceHistogramCB, inputWidth), O(LuminanceHistogramCB, inputHeight),
         O(LuminanceHistogramCB, minLuminance), O(LuminanceHistogramCB, oneOverLuminanceRange)},
        sizeof(LuminanceHistogramCB)};
    static const PushBlock average{
        {O(HistogramAverageCB, pixelCount), O(HistogramAverageCB, minLuminance), O(HistogramAverageCB, luminanceRange),
         O(HistogramAverageCB, timeDelta), O(HistogramAverageCB, tau)},
        sizeof(HistogramAverageCB)};
    static const PushBlock set{{O(HistogramSetCB, luminanceValue)}, sizeof(HistogramSetCB)};
    static const PushBlock bicubic{{O(BicubicCB, InputResolution), O(BicubicCB, OutputResolution)}, sizeof(BicubicCB)};
    static const PushBlock box{
        {O(BoxFilterCB, Resolution), O(BoxFilterCB, ResolutionScale), O(BoxFilterCB, Misalignment)},
        sizeof(BoxFilterCB)};
    static const PushBlock texture{{O(TextureCB, TextureSize), O(TextureCB, TexelSize)}, sizeof(TextureCB)};
    // Keys are the names in the embedded table, spelled exactly. A misspelt key would never be
    // looked up, and its program would then be expected to have no push block.
    static const std::map<std::string, PushBlock> table = {
        {"FbReadAnyChangesCS", fbCommon},
        {"FbReadAnyFullCS", fbCommon},
        {"FbWriteColorCS", fbCommon},
        {"FbWriteDepthCS", fbCommon},
        {"FbWriteDepthCSMS", fbCommon},
        {"FbReinterpretCS", reinterpret},
        {"TextureDecodeCS", decode},
        {"TextureDecodeBatchCS", decodeBatch},
        {"TextureCopyPS", copy},
        {"TextureResolveSamples2XPS", copy},
        {"TextureResolveSamples4XPS", copy},
        {"TextureResolveSamples8XPS", copy},
        {"FbChangesDrawColorPS", drawChanges},
        {"FbChangesDrawDepthPS", drawChanges},
        {"RtCopyColorToDepthPS", rtCopy},
        {"RtCopyColorToDepth2XPS", rtCopy},
        {"RtCopyColorToDepth4XPS", rtCopy},
        {"RtCopyColorToDepth8XPS", rtCopy},
        {"RSPProcessCS", process},
        {"RSPWorldCS", world},
        {"RSPSmoothNormalCS", smooth},
        {"RSPModifyCS", modify},
        {"RSPVertexTestZCS", testZ},
        {"RSPVertexTestZCSMS", testZ},
        {"VideoInterfacePSRegular", vi},
        {"VideoInterfacePSPixel", vi},
        {"LuminanceHistogramCS", luminance},
        {"HistogramAverageCS", average},
        {"HistogramSetCS", set},
        {"BicubicScalingCS", bicubic},
        {"BoxFilterCS", box},
        {"GaussianFilterRGB3x3CS", texture},
    };
    return table;
}

// Thread-group sizes of the compute programs.
const std::map<std::string, std::array<uint32_t, 3>>& threadGroups() {
    // A compute program missing here fails the module test, so a new one needs a row. Callers
    // divide by these numbers: with 64 threads in a group, 100 elements take two groups, and a
    // changed size in the shader would leave work undone or run too much.
    static const std::map<std::string, std::array<uint32_t, 3>> table = {
        {"BicubicScalingCS", {8, 8, 1}},
        {"BoxFilterCS", {8, 8, 1}},
        {"IdleCS", {1, 1, 1}},
        {"FbChangesClearCS", {1, 1, 1}},
        {"FbReadAnyChangesCS", {8, 8, 1}},
        {"FbReadAnyFullCS", {8, 8, 1}},
        {"FbReinterpretCS", {8, 8, 1}},
        {"FbWriteColorCS", {8, 8, 1}},
        {"FbWriteDepthCS", {8, 8, 1}},
        {"FbWriteDepthCSMS", {8, 8, 1}},
        {"GaussianFilterRGB3x3CS", {8, 8, 1}},
        {"HistogramAverageCS", {8, 8, 1}},
        {"HistogramClearCS", {8, 8, 1}},
        {"HistogramSetCS", {1, 1, 1}},
        {"LuminanceHistogramCS", {8, 8, 1}},
        {"RSPModifyCS", {64, 1, 1}},
        {"RSPProcessCS", {64, 1, 1}},
        {"RSPSmoothNormalCS", {64, 1, 1}},
        {"RSPWorldCS", {64, 1, 1}},
        {"TextureDecodeCS", {8, 8, 1}},
        {"TextureDecodeBatchCS", {8, 8, 1}},
        {"RSPVertexTestZCS", {1, 1, 1}},
        {"RSPVertexTestZCSMS", {1, 1, 1}},
    };
    return table;
}

// The descriptor sets of the record that binds each program, described without a device.
struct Layout {
    // Owns the set objects. They sit behind pointers, so the descriptions inside keep their
    // addresses when this vector grows or the Layout is moved.
    std::vector<std::unique_ptr<RenderDescriptorSetBase>> owned;
    // Builders for programs whose sets are filled by a plain function. They are stored by value,
    // so this vector must not reallocate once sets points into it.
    std::vector<RenderDescriptorSetBuilder> raw;
    // Points into the two vectors above. The index is the descriptor set number, so the order of
    // the add calls is part of the layout.
    std::vector<const RenderDescriptorSetDesc*> sets;

    // Builds a set class from its constructor arguments, records its description as the next set
    // number and returns the Layout so that calls can be chained.
    template <typename T, typename... Args>
    Layout& add(Args&&... args) {
        owned.push_back(std::make_unique<T>(std::forward<Args>(args)...));
        sets.push_back(&owned.back()->builder.descriptorSetDesc);
        return *this;
    }
    Layout& addRaw(void (*fill)(RenderDescriptorSetBuilder&)) {
        // Room is reserved before the first builder goes in, so up to four keep their addresses. A
        // fifth would reallocate and leave the earlier pointers in sets dangling.
        raw.reserve(4);
        fill(raw.emplace_back());
        sets.push_back(&raw.back().descriptorSetDesc);
        return *this;
    }
};

// Picks the descriptor sets by program name, passing null for the device so that just descriptions
// are built. The add calls return a reference and a Layout cannot be copied, because it owns
// unique pointers, so the result is moved out. The move hands over the vectors' storage, and the
// pointers in sets stay valid.
Layout layoutFor(const std::string& name, const SamplerLibrary& s) {
    Layout l;
    if (name == "BicubicScalingCS") return std::move(l.add<BicubicScalingDescriptorSet>(s, nullptr));
    if (name == "BoxFilterCS") return std::move(l.add<BoxFilterDescriptorSet>(nullptr));
    if (name == "ComposePS") return std::move(l.add<RaytracingComposeDescriptorSet>(s, nullptr));
    if (name == "FbChangesClearCS") return std::move(l.add<FramebufferClearChangesDescriptorSet>(nullptr));
    // The first call becomes set 0 and the second set 1. Swapping them would make the bindings be
    // looked up in the wrong set.
    if (name == "FbReadAnyChangesCS" || name == "FbReadAnyFullCS") {
        l.add<FramebufferReadChangesDescriptorBufferSet>(nullptr);
        return std::move(l.add<FramebufferReadChangesDescriptorChangesSet>(nullptr));
    }
    if (name == "FbReinterpretCS") return std::move(l.add<ReinterpretDescriptorSet>(nullptr));
    // The prefix covers the colour write and both depth writes.
    if (name.rfind("FbWrite", 0) == 0) {
        l.add<FramebufferWriteDescriptorBufferSet>(nullptr);
        return std::move(l.add<FramebufferWriteDescriptorTextureSet>(nullptr));
    }
    if (name == "GaussianFilterRGB3x3CS") return std::move(l.add<GaussianFilterDescriptorSet>(s, nullptr));
    if (name == "HistogramAverageCS") return std::move(l.addRaw(HistogramDescriptorSets::average));
    if (name == "HistogramClearCS") return std::move(l.addRaw(HistogramDescriptorSets::clear));
    if (name == "HistogramSetCS") return std::move(l.addRaw(HistogramDescriptorSets::set));
    if (name == "LuminanceHistogramCS") return std::move(l.addRaw(HistogramDescriptorSets::luminance));
    if (name == "RSPModifyCS") return std::move(l.add<RSPModifyDescriptorSet>(nullptr));
    if (name == "RSPProcessCS") return std::move(l.add<RSPProcessDescriptorSet>(nullptr));
    if (name == "RSPSmoothNormalCS") return std::move(l.add<RSPSmoothNormalDescriptorSet>(nullptr));
    if (name == "RSPWorldCS") return std::move(l.add<RSPWorldDescriptorSet>(nullptr));
    // The program's own set comes first, and the renderer's framebuffer set is reused as set 1 for
    // both depth variants.
    if (name.rfind("RSPVertexTestZ", 0) == 0) {
        l.add<RSPVertexTestZDescriptorSet>(nullptr);
        return std::move(l.add<FramebufferRendererDescriptorFramebufferSet>(nullptr));
    }
    if (name == "TextureCopyPS" || name.rfind("TextureResolve", 0) == 0) {
        return std::move(l.add<TextureCopyDescriptorSet>(nullptr));
    }
    if (name == "TextureDecodeCS") return std::move(l.add<TextureDecodeDescriptorSet>(nullptr));
    if (name == "TextureDecodeBatchCS") {
        l.add<TextureDecodeBatchInputSet>(nullptr);
        return std::move(l.add<TextureDecodeBatchOutputSet>(nullptr));
    }
    // Null stands in for the sampler as well, since the checks read the kind, binding and count of
    // a range and not its sampler.
    if (name.rfind("VideoInterface", 0) == 0) {
        return std::move(l.add<VideoInterfaceDescriptorSet>(nullptr, nullptr));
    }
    if (name.rfind("FbChangesDraw", 0) == 0) return std::move(l.add<FramebufferDrawChangesDescriptorSet>(nullptr));
    if (name.rfind("RtCopy", 0) == 0) return std::move(l.add<RenderTargetCopyDescriptorSet>(nullptr));
    if (name == "PostProcessPS") return std::move(l.add<PostProcessDescriptorSet>(s, nullptr));
    // Uses the renderer's four sets: common, two texture sets of the same shape and the
    // framebuffer set. The false leaves the acceleration structure out of the common set.
    if (name == "DebugPS") {
        l.add<FramebufferRendererDescriptorCommonSet>(s, false, nullptr);
        l.add<FramebufferRendererDescriptorTextureSet>(nullptr, 0);
        l.add<FramebufferRendererDescriptorTextureSet>(nullptr, 0);
        return std::move(l.add<FramebufferRendererDescriptorFramebufferSet>(nullptr));
    }
    // A name without a match gets a layout with no sets. That suits a program without resources,
    // such as IdleCS, while any resource a module did declare would fail the lookup.
    return l;
}

// Looks a binding up by its number, because the position of a range in the description need not
// equal it. Null means that the set or the binding is not declared, and the caller turns that into
// a failure.
const RenderDescriptorRange* findRange(const Layout& layout, uint32_t set, uint32_t binding) {
    if (set >= layout.sets.size()) return nullptr;
    const RenderDescriptorSetDesc* desc = layout.sets[set];
    for (uint32_t i = 0; i < desc->descriptorRangesCount; i++) {
        if (desc->descriptorRanges[i].binding == binding) return &desc->descriptorRanges[i];
    }
    return nullptr;
}

// Takes one embedded program as its parameter, so each module passes or fails under its own name.
class ReflectionTest : public ::testing::TestWithParam<EmbeddedShader> {};

TEST_P(ReflectionTest, ModuleMatchesItsRecords) {
    const EmbeddedShader& shader = GetParam();
    const std::string name = shader.name;
    // Comes before the call to words, which would silently drop a trailing part of a word.
    ASSERT_EQ(shader.spirvSize % 4, 0u);
    // Vulkan takes shader code as a pointer to 32-bit words, so the embedded bytes must be aligned
    // for that. The copy made by words would hide a misaligned array.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(shader.spirv) % 4, 0u) << "arrays are word aligned";
    EXPECT_EQ(shader.dxil, nullptr);
    EXPECT_EQ(shader.dxilSize, 0u);
    const std::vector<uint32_t> module = words(shader);
    EXPECT_EQ(module[1], 0x00010000u) << "SPIR-V 1.0";
    spirv_cross::Compiler compiler(module);

    const auto entries = compiler.get_entry_points_and_stages();
    // With exactly one entry point, SPIRV-Cross needs no selection before the execution mode and
    // resources are queried.
    ASSERT_EQ(entries.size(), 1u);
    // A stage that is neither vertex nor pixel is expected to be compute.
    const spv::ExecutionModel expectedModel = shader.stage == EmbeddedShaderStage::VERTEX ? spv::ExecutionModelVertex
                                              : shader.stage == EmbeddedShaderStage::PIXEL
                                                  ? spv::ExecutionModelFragment
                                                  : spv::ExecutionModelGLCompute;
    EXPECT_EQ(entries[0].execution_model, expectedModel);
    EXPECT_EQ(entries[0].name, embeddedShaderEntryPoint(shader.stage));

    if (shader.stage == EmbeddedShaderStage::COMPUTE) {
        // Stops with the program's name when the table has no row, before at() would throw.
        ASSERT_TRUE(threadGroups().count(name)) << name;
        const auto& group = threadGroups().at(name);
        for (uint32_t axis = 0; axis < 3; axis++) {
            EXPECT_EQ(compiler.get_execution_mode_argument(spv::ExecutionModeLocalSize, axis), group[axis]) << axis;
        }
    }

    const spirv_cross::ShaderResources resources = compiler.get_shader_resources();
    auto push = pushBlocks().find(name);
    if (push == pushBlocks().end()) {
        // The table works in both directions: a program that gains a push block must also gain a
        // row, or it fails here.
        EXPECT_TRUE(resources.push_constant_buffers.empty()) << name;
    } else {
        ASSERT_EQ(resources.push_constant_buffers.size(), 1u);
        const spirv_cross::SPIRType& type = compiler.get_type(resources.push_constant_buffers[0].base_type_id);
        // Fatal because the loop indexes both lists. A member added on one side alone stops the
        // test at this point.
        ASSERT_EQ(type.member_types.size(), push->second.offsets.size());
        for (uint32_t m = 0; m < type.member_types.size(); m++) {
            EXPECT_EQ(compiler.type_struct_member_offset(type, m), push->second.offsets[m]) << "member " << m;
        }
        // The declared size runs to the end of the last member, so padding at the end of the C++
        // record would fail here. A record whose members end at byte 20 but whose sizeof is 24
        // would not match.
        EXPECT_EQ(compiler.get_declared_struct_size(type), push->second.size);
    }

    // Never set up, so its samplers are null. That is enough here, since the layouts are described
    // and not created.
    SamplerLibrary samplers;
    const Layout layout = layoutFor(name, samplers);
    // Checks one resource of the module against the layout. The assertion inside leaves the lambda
    // and not the test, so the remaining resources are still looked at. The check runs from module
    // to layout: a range that the program does not use goes unreported.
    auto expectKind = [&](const spirv_cross::Resource& resource, std::set<Kind> kinds) {
        const uint32_t set = compiler.get_decoration(resource.id, spv::DecorationDescriptorSet);
        const uint32_t binding = compiler.get_decoration(resource.id, spv::DecorationBinding);
        const RenderDescriptorRange* range = findRange(layout, set, binding);
        ASSERT_NE(range, nullptr) << name << " set " << set << " binding " << binding;
        EXPECT_TRUE(kinds.count(range->type))
            << name << " set " << set << " binding " << binding << " kind " << uint32_t(range->type);
        const spirv_cross::SPIRType& type = compiler.get_type(resource.type_id);
        // A resource that is not an array counts as one descriptor. For an array the declared
        // length must equal the range's count.
        EXPECT_EQ(type.array.empty() ? 1u : type.array[0], range->count)
            << name << " set " << set << " binding " << binding << " array size";
    };
    for (const auto& r : resources.separate_images) {
        // SPIR-V describes a texel buffer as an image whose dimension is Buffer, so the dimension
        // decides between a formatted buffer and a texture.
        const bool buffer = compiler.get_type(r.type_id).image.dim == spv::DimBuffer;
        expectKind(r, {buffer ? Kind::FORMATTED_BUFFER : Kind::TEXTURE});
    }
    for (const auto& r : resources.storage_images) {
        const bool buffer = compiler.get_type(r.type_id).image.dim == spv::DimBuffer;
        expectKind(r, {buffer ? Kind::READ_WRITE_FORMATTED_BUFFER : Kind::READ_WRITE_TEXTURE});
        // Storage images are declared without a format, which is why the library's set-up insists
        // on the storageImageWithoutFormat capability.
        EXPECT_EQ(compiler.get_type(r.type_id).image.format, spv::ImageFormatUnknown);
    }
    for (const auto& r : resources.separate_samplers) expectKind(r, {Kind::SAMPLER});
    for (const auto& r : resources.uniform_buffers) expectKind(r, {Kind::CONSTANT_BUFFER});
    for (const auto& r : resources.storage_buffers) {
        // Read-only access can be marked on the block's members instead of on the variable, so the
        // flags are asked for the block as a whole.
        const bool readOnly = compiler.get_buffer_block_flags(r.id).get(spv::DecorationNonWritable);
        // Structured and byte-address buffers both become plain storage buffers in SPIR-V, so
        // either kind is accepted. What can be told apart, and is checked, is whether the program
        // may write.
        expectKind(r, readOnly
                          ? std::set<Kind>{Kind::STRUCTURED_BUFFER, Kind::BYTE_ADDRESS_BUFFER}
                          : std::set<Kind>{Kind::READ_WRITE_STRUCTURED_BUFFER, Kind::READ_WRITE_BYTE_ADDRESS_BUFFER});
    }
    EXPECT_TRUE(resources.sampled_images.empty()) << "no combined image samplers";
}

// GoogleTest wants unique names made of letters, digits and underscores. The program names are
// used as they are, so they have to keep to that.
std::string shaderName(const ::testing::TestParamInfo<EmbeddedShader>& info) { return info.param.name; }

// The parameters come from the embedded table itself, so a program added there is tested without a
// change to this line.
INSTANTIATE_TEST_SUITE_P(Embedded, ReflectionTest,
                         ::testing::ValuesIn(embeddedShaders().begin(), embeddedShaders().end()), shaderName);

TEST(EmbeddedShaders, TableHoldsTheFortyThreeProgramsOnce) {
    std::set<std::string> names;
    for (const EmbeddedShader& shader : embeddedShaders()) names.insert(shader.name);
    // The set merges equal names, so equal sizes show that no name occurs twice.
    EXPECT_EQ(names.size(), embeddedShaders().size());
    // Pins the total: adding or removing a program means changing this number too.
    EXPECT_EQ(names.size(), 43u);
    EXPECT_EQ(findEmbeddedShader("NoSuchProgramCS"), nullptr);
    const EmbeddedShader* write = findEmbeddedShader("FbWriteColorCS");
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(embeddedShaderBlob(*write, RenderShaderFormat::SPIRV).size, write->spirvSize);
    // The table carries SPIR-V alone, so asking for DXIL gives null data and an unknown format
    // gives a size of zero.
    EXPECT_EQ(embeddedShaderBlob(*write, RenderShaderFormat::DXIL).data, nullptr);
    EXPECT_EQ(embeddedShaderBlob(*write, RenderShaderFormat::UNKNOWN).size, 0u);
}

// Buffer elements that carry records: their stride and scalar members equal the C++ record.
struct ElementCase {
    const char* shader;
    uint32_t binding;
    size_t stride;
};

TEST(EmbeddedShaders, BufferElementsMatchTheRecords) {
    // Bindings 12 to 15 of RSPProcessCS hold records with named members. The other rows hold
    // matrices, vectors or plain integers, for which just the stride is compared.
    const ElementCase cases[] = {
        {"RSPProcessCS", 12, sizeof(RSPViewport)}, {"RSPProcessCS", 13, sizeof(RSPFog)},
        {"RSPProcessCS", 14, sizeof(RSPLight)},    {"RSPProcessCS", 15, sizeof(RSPLookAt)},
        {"RSPProcessCS", 16, sizeof(float4x4)},    {"RSPProcessCS", 17, sizeof(float4x4)},
        {"RSPProcessCS", 18, sizeof(float4)},      {"RSPProcessCS", 19, sizeof(float2)},
        {"RSPProcessCS", 20, sizeof(float4)},      {"RSPWorldCS", 5, sizeof(float4x4)},
        {"RSPWorldCS", 8, sizeof(float4)},         {"RSPSmoothNormalCS", 2, sizeof(uint32_t)},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(std::string(c.shader) + " binding " + std::to_string(c.binding));
        spirv_cross::Compiler compiler(words(*findEmbeddedShader(c.shader)));
        bool found = false;
        for (const auto& r : compiler.get_shader_resources().storage_buffers) {
            if (compiler.get_decoration(r.id, spv::DecorationBinding) != c.binding) continue;
            found = true;
            const spirv_cross::SPIRType& block = compiler.get_type(r.base_type_id);
            // A structured buffer becomes a block whose one member is the array of elements, so
            // member 0 is where the stride is found.
            ASSERT_EQ(block.member_types.size(), 1u);
            const spirv_cross::SPIRType& array = compiler.get_type(block.member_types[0]);
            EXPECT_EQ(compiler.type_struct_member_array_stride(block, 0), c.stride);
            // For records, the member count times four must equal the stride and member m must lie
            // at m * 4. Both hold together when the record is made of four-byte scalars without
            // gaps: five members give a stride of 20 and offsets 0, 4, 8, 12 and 16. A vector
            // member would break the count.
            if (array.basetype == spirv_cross::SPIRType::Struct) {
                EXPECT_EQ(array.member_types.size() * 4, c.stride) << "scalar members only";
                for (uint32_t m = 0; m < array.member_types.size(); m++) {
                    EXPECT_EQ(compiler.type_struct_member_offset(array, m), m * 4);
                }
            }
        }
        // Without this a wrong binding number would skip the whole loop body and pass unnoticed.
        EXPECT_TRUE(found);
    }
}

TEST(EmbeddedShaders, RaytracingParamsMatchTheConstantBuffer) {
    // Listed in the order of the shader's constant buffer, because the loop below pairs the
    // entries by index. A new parameter has to be added to the C++ record, the shader and this
    // list at the same place.
    const std::vector<size_t> offsets = {O(RaytracingParams, view),
                                         O(RaytracingParams, viewI),
                                         O(RaytracingParams, projection),
                                         O(RaytracingParams, projectionI),
                                         O(RaytracingParams, viewProj),
                                         O(RaytracingParams, prevViewProj),
                                         O(RaytracingParams, cameraU),
                                         O(RaytracingParams, cameraV),
                                         O(RaytracingParams, cameraW),
                                         O(RaytracingParams, viewport),
                                         O(RaytracingParams, resolution),
                                         O(RaytracingParams, ambientBaseColor),
                                         O(RaytracingParams, ambientNoGIColor),
                                         O(RaytracingParams, eyeLightDiffuseColor),
                                         O(RaytracingParams, eyeLightSpecularColor),
                                         O(RaytracingParams, pixelJitter),
                                         O(RaytracingParams, fovRadians),
                                         O(RaytracingParams, nearDist),
                                         O(RaytracingParams, farDist),
                                         O(RaytracingParams, giDiffuseStrength),
                                         O(RaytracingParams, giBackgroundStrength),
                                         O(RaytracingParams, motionBlurStrength),
                                         O(RaytracingParams, tonemapExposure),
                                         O(RaytracingParams, tonemapWhite),
                                         O(RaytracingParams, tonemapBlack),
                                         O(RaytracingParams, diSamples),
                                         O(RaytracingParams, giSamples),
                                         O(RaytracingParams, diReproject),
                                         O(RaytracingParams, giReproject),
                                         O(RaytracingParams, binaryLockMask),
                                         O(RaytracingParams, maxLights),
                                         O(RaytracingParams, motionBlurSamples),
                                         O(RaytracingParams, lightsCount),
                                         O(RaytracingParams, interleavedRastersCount),
                                         O(RaytracingParams, visualizationMode)};
    // Both programs read the whole block, so both are held to the same list. A mismatch in either
    // would make it read neighbouring parameters.
    for (const char* name : {"PostProcessPS", "DebugPS"}) {
        SCOPED_TRACE(name);
        spirv_cross::Compiler compiler(words(*findEmbeddedShader(name)));
        const auto resources = compiler.get_shader_resources();
        // Fatal, since the next line takes the first buffer without looking further.
        ASSERT_EQ(resources.uniform_buffers.size(), 1u);
        const spirv_cross::SPIRType& type = compiler.get_type(resources.uniform_buffers[0].base_type_id);
        ASSERT_EQ(type.member_types.size(), offsets.size());
        for (uint32_t m = 0; m < offsets.size(); m++) {
            EXPECT_EQ(compiler.type_struct_member_offset(type, m), offsets[m]) << "member " << m;
        }
        // Matching offsets do not cover the extent of the last member, so the total size is
        // compared as well.
        EXPECT_EQ(compiler.get_declared_struct_size(type), sizeof(RaytracingParams));
    }
}

}  // namespace
