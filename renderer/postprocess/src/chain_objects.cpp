/*
 * Creates the GPU objects a chain keeps between presents: samplers, the quad's vertex buffer,
 * lookup textures with filled upload buffers, and the shaders, descriptor set, pipeline and
 * uniform buffer of each pass. createChainObjects runs the steps in order, because the pass
 * descriptions point at samplers the chain already owns, and it stops at the first failure with a
 * text in `error`. No commands are recorded here: lookup pixels wait in their upload buffers, and
 * the pass output textures, whose size depends on the present, are left to recordChain.
 */
#include <cassert>
#include <cstring>
#include <exception>

#include "lut_image.h"
#include "renderer/postprocess/chain.h"
#include "renderer/shaders/shader_compiler.h"

namespace PRISMO {
namespace {

using SlangFX::PassFormat;
using SlangFX::WrapMode;

constexpr uint32_t UploadRowAlignment = 256;
constexpr uint32_t UniformBufferAlignment = 256;
constexpr uint32_t RgbaBytes = 4;
// The pass's push-constant range as the layouts number it.
constexpr uint32_t PushConstantBinding = 1;

// Indexed by the numeric value of WrapMode, so the order here must follow that enum.
constexpr RenderTextureAddressMode AddressModes[PostProcessWrapModes] = {
    RenderTextureAddressMode::BORDER, RenderTextureAddressMode::CLAMP, RenderTextureAddressMode::WRAP,
    RenderTextureAddressMode::MIRROR};

struct QuadVertex {
    float position[4];
    float texCoord[2];
};
// The pipeline steps through the buffer by PostProcessVertexStride, so a changed vertex struct has
// to change that constant too.
static_assert(sizeof(QuadVertex) == PostProcessVertexStride);

// The corners are in triangle-strip order: the first three vertices make one triangle and the last
// three the other, together covering the unit square. Texture coordinates equal x and y.
constexpr QuadVertex Quad[PostProcessQuadVertices] = {
    {{0, 0, 0, 1}, {0, 0}}, {{1, 0, 0, 1}, {1, 0}}, {{0, 1, 0, 1}, {0, 1}}, {{1, 1, 0, 1}, {1, 1}}};

// Integer division drops the remainder: 300 to a multiple of 256 is 555 / 256 * 256 = 512, while
// 256 stays 256. The sum must fit in 32 bits.
uint32_t roundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Fills the list in the order postProcessSamplerIndex computes: every wrap mode with nearest
// filtering, then every wrap mode with linear. With the four modes above, index 6 is linear (6 / 4
// = 1) with WRAP (6 % 4 = 2).
bool makeSamplers(RenderDevice* device, PostProcessChain& chain) {
    for (uint32_t i = 0; i < PostProcessSamplerCount; i++) {
        RenderSamplerDesc desc;
        const RenderFilter filter = i / PostProcessWrapModes != 0 ? RenderFilter::LINEAR : RenderFilter::NEAREST;
        desc.minFilter = desc.magFilter = filter;
        desc.mipmapMode = RenderMipmapMode::NEAREST;
        desc.addressU = desc.addressV = desc.addressW = AddressModes[i % PostProcessWrapModes];
        // Pins sampling to the base level.
        desc.minLOD = desc.maxLOD = 0.0f;
        desc.borderColor = RenderBorderColor::TRANSPARENT_BLACK;
        chain.samplers.push_back(device->createSampler(desc));
        if (chain.samplers.back() == nullptr) return false;
    }
    return true;
}

bool makeQuad(RenderDevice* device, PostProcessChain& chain) {
    RenderBufferDesc desc;
    desc.size = PostProcessQuadBytes;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlag::VERTEX;
    chain.vertexBuffer = device->createBuffer(desc);
    if (chain.vertexBuffer == nullptr) return false;
    void* mapped = chain.vertexBuffer->map();
    if (mapped == nullptr) return false;
    std::memcpy(mapped, Quad, sizeof(Quad));
    chain.vertexBuffer->unmap();
    return true;
}

// Appends one entry for each preset texture in preset order, because a User binding's index picks
// its entry in chain.luts by position. A file that cannot be read or decoded fails the whole
// chain, whereas a mipmap request only adds a warning.
bool makeLuts(RenderDevice* device, PostProcessChain& chain, const SlangFX::FileProvider& provider,
              std::string& error) {
    for (const SlangFX::PresetTexture& texture : chain.program.preset.textures) {
        std::string bytes;
        if (!provider.readFile(texture.path, bytes)) {
            error = "unable to read texture " + texture.path;
            return false;
        }
        LutImage image;
        if (!decodeLutImage(bytes, image)) {
            error = "unable to decode texture " + texture.path;
            return false;
        }
        if (texture.mipmap) {
            chain.program.warnings.push_back(texture.name + ": mipmapped LUTs are not supported, using the base level");
        }
        PostProcessLut& lut = chain.luts.emplace_back();
        if (!createLut(device, lut, image.pixels.data(), image.width, image.height)) {
            error = "unable to create texture " + texture.path;
            return false;
        }
    }
    return true;
}

// DXIL is made from the pass's HLSL text by the host's compiler.
std::unique_ptr<RenderShader> dxilShader(RenderDevice* device, const ShaderCompiler& compiler, const std::string& hlsl,
                                         const char* profile, const std::string& label, std::string& error) {
    // Compiler exceptions and an empty result both become a text in `error`. A null from
    // createShader leaves `error` empty, and makeShaders reports that case.
    std::vector<uint8_t> blob;
    try {
        compiler.compile(hlsl, "main", profile, RenderShaderFormat::DXIL, blob);
    } catch (const std::exception& e) {
        error = label + ": DXC: " + e.what();
        return nullptr;
    }
    if (blob.empty()) {
        error = label + ": DXC did not return a shader";
        return nullptr;
    }
    return device->createShader(blob.data(), blob.size(), "main", RenderShaderFormat::DXIL);
}

// DXIL is compiled here from the pass's HLSL; other formats take the SPIR-V words as they are.
bool makeShaders(RenderDevice* device, RenderShaderFormat shaderFormat, const ShaderCompiler* compiler,
                 const SlangFX::ProgramPass& pass, PostProcessPassGpu& gpu, const std::string& label,
                 std::string& error) {
    const SlangFX::CompiledSlangPass& compiled = pass.compiled;
    if (shaderFormat == RenderShaderFormat::DXIL) {
        if (compiler == nullptr) {
            error = "the DXC shader compiler is not available";
            return false;
        }
        gpu.vertexShader = dxilShader(device, *compiler, compiled.vertexHlsl, "vs_6_0", label, error);
        // Success is judged by `error`, so it must be empty on entry; createChainObjects clears it
        // before the first step.
        if (!error.empty()) return false;
        gpu.pixelShader = dxilShader(device, *compiler, compiled.fragmentHlsl, "ps_6_0", label, error);
        if (!error.empty()) return false;
    } else {
        const auto& vs = compiled.vertexSpirv;
        const auto& fs = compiled.fragmentSpirv;
        // The size is in bytes while SPIR-V is held as 32-bit words, so 500 words are passed as
        // 2000.
        gpu.vertexShader = device->createShader(vs.data(), vs.size() * sizeof(uint32_t), "main", shaderFormat);
        gpu.pixelShader = device->createShader(fs.data(), fs.size() * sizeof(uint32_t), "main", shaderFormat);
    }
    if (gpu.vertexShader == nullptr || gpu.pixelShader == nullptr) {
        error = label + ": unable to create shader modules";
        return false;
    }
    return true;
}

// Describes the pass's descriptors once, in gpu.setBuilder. Both the descriptor set and the
// pipeline layout are made from that builder, which keeps the two matching. The indices it returns
// are saved for binding buffers and textures later.
void describeDescriptorSet(RenderShaderFormat shaderFormat, const PostProcessChain& chain,
                           const SlangFX::ProgramPass& pass, PostProcessPassGpu& gpu) {
    RenderDescriptorSetBuilder& builder = gpu.setBuilder;
    builder.begin();
    if (pass.compiled.uniformBlock.present) {
        const bool spirv = shaderFormat == RenderShaderFormat::SPIRV;
        // SPIR-V keeps the binding number from the shader; otherwise the block sits in register 0.
        gpu.uniformBufferIndex = builder.addConstantBuffer(spirv ? pass.compiled.uniformBlock.binding : 0);
    }
    for (const SlangFX::TextureBindingPlan& plan : pass.textureBindings) {
        // The builder keeps a pointer to the sampler, so makeSamplers must have run before this
        // and the chain must keep the sampler alive.
        const RenderSampler* sampler = chain.samplers[postProcessSamplerIndex(plan.linear, plan.wrapMode)].get();
        if (shaderFormat == RenderShaderFormat::SPIRV) {
            // The set's own list keeps the sampler pointer where the range can point at it.
            auto& samplers = builder.samplerPointerVectorList.emplace_back(1, sampler);
            RenderDescriptorRange range;
            range.type = RenderDescriptorRangeType::COMBINED_TEXTURE_SAMPLER;
            range.count = 1;
            range.binding = plan.binding;
            range.immutableSampler = samplers.data();
            // One index is pushed for each plan, in plan order; drawPass relies on
            // textureIndices[j] belonging to textureBindings[j].
            gpu.textureIndices.push_back(builder.addRange(range));
        } else {
            gpu.textureIndices.push_back(builder.addTexture(plan.binding));
            // Without combined descriptors the texture and its sampler are two entries under the
            // same binding number.
            builder.addImmutableSampler(plan.binding, sampler);
        }
    }
    builder.end();
}

// Needs the shaders and the finished set description of the same pass. If the layout cannot be
// made, no pipeline is tried and both cases share one error text.
bool makePipeline(RenderDevice* device, const SlangFX::ProgramPass& pass, PostProcessPassGpu& gpu,
                  const std::string& label, std::string& error) {
    RenderPipelineLayoutBuilder layout;
    layout.begin();
    if (pass.compiled.pushConstants.present) {
        // The range is rounded to whole 4-byte words, so 18 bytes become 20. drawPass pads its
        // data by the same rule, since the push call is given no size.
        layout.addPushConstant(PushConstantBinding, 0, roundUp(pass.compiled.pushConstants.size, 4),
                               RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
    }
    layout.addDescriptorSet(gpu.setBuilder);
    layout.end();
    gpu.pipelineLayout = layout.create(device);
    if (gpu.pipelineLayout != nullptr) {
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = gpu.pipelineLayout.get();
        desc.vertexShader = gpu.vertexShader.get();
        desc.pixelShader = gpu.pixelShader.get();
        desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
        // Without culling, the winding of the quad after the shader's transform does not matter.
        desc.cullMode = RenderCullMode::NONE;
        desc.renderTargetFormat[0] = gpu.format;
        // Plain copy: the shader's output replaces the target's content, alpha included.
        desc.renderTargetBlend[0] = RenderBlendDesc::Copy();
        desc.renderTargetCount = 1;
        desc.inputSlots = &PostProcessInputSlot;
        desc.inputSlotsCount = 1;
        desc.inputElements = PostProcessInputElements.data();
        desc.inputElementsCount = uint32_t(PostProcessInputElements.size());
        gpu.pipeline = device->createGraphicsPipeline(desc);
    }
    if (gpu.pipelineLayout == nullptr || gpu.pipeline == nullptr) {
        error = label + ": unable to create the pipeline";
        return false;
    }
    return true;
}

// Runs after the descriptor set exists, because it binds the new buffer there at the index
// describeDescriptorSet saved.
bool makeUniformBuffer(RenderDevice* device, const SlangFX::ProgramPass& pass, PostProcessPassGpu& gpu,
                       std::string& error) {
    const uint32_t size = pass.compiled.uniformBlock.size;
    // A block of 300 bytes gets 512. Sizes from 1 to 16 would round to 256 anyway; the branch
    // matters for a size of 0, which would otherwise round to an empty buffer.
    gpu.uniformBufferSize = size <= 16 ? UniformBufferAlignment : roundUp(size, UniformBufferAlignment);
    RenderBufferDesc desc;
    desc.size = gpu.uniformBufferSize;
    desc.heapType = RenderHeapType::UPLOAD;
    desc.flags = RenderBufferFlag::CONSTANT;
    gpu.uniformBuffer = device->createBuffer(desc);
    if (gpu.uniformBuffer == nullptr) {
        error = "unable to create a uniform buffer";
        return false;
    }
    gpu.descriptorSet->setBuffer(gpu.uniformBufferIndex, gpu.uniformBuffer.get(), gpu.uniformBufferSize);
    return true;
}

// Builds one pass in dependency order: shaders, set description, descriptor set, pipeline, then
// the uniform buffer if the pass has a block. chain.passes must already have its full size, as
// `gpu` refers into it.
bool makePass(RenderDevice* device, RenderShaderFormat shaderFormat, const ShaderCompiler* compiler,
              PostProcessChain& chain, uint32_t index, std::string& error) {
    const SlangFX::ProgramPass& pass = chain.program.passes[index];
    PostProcessPassGpu& gpu = chain.passes[index];
    const std::string& label = pass.source.path;
    // Used for the pipeline's target here and again for the output texture in recordChain, so the
    // two agree.
    gpu.format = passOutputFormat(pass.format);
    if (!makeShaders(device, shaderFormat, compiler, pass, gpu, label, error)) return false;
    describeDescriptorSet(shaderFormat, chain, pass, gpu);
    gpu.descriptorSet = gpu.setBuilder.create(device);
    if (gpu.descriptorSet == nullptr || !makePipeline(device, pass, gpu, label, error)) {
        // makePipeline sets its own text; this one covers a descriptor set that could not be
        // created.
        if (error.empty()) error = label + ": unable to create the pipeline";
        return false;
    }
    return !pass.compiled.uniformBlock.present || makeUniformBuffer(device, pass, gpu, error);
}

}  // namespace

// Must follow the layout of QuadVertex: the second element starts at byte 16, after the four
// position floats.
const std::array<RenderInputElement, 2> PostProcessInputElements = {{
    {"TEXCOORD", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 1, 1, RenderFormat::R32G32_FLOAT, 0, 16},
}};

// Nearest samplers come first and linear ones after them, as makeSamplers creates them: with four
// wrap modes, linear with mode value 2 is 4 + 2 = 6.
uint32_t postProcessSamplerIndex(bool linear, WrapMode wrapMode) {
    assert(uint32_t(wrapMode) < PostProcessWrapModes);
    return (linear ? PostProcessWrapModes : 0) + uint32_t(wrapMode);
}

// A2B10G10R10 passes get a half-float target like RGBA16F. RGBA8 leaves the switch and takes the
// return at the end.
RenderFormat passOutputFormat(PassFormat format) {
    switch (format) {
        case PassFormat::RGBA16F:
        case PassFormat::A2B10G10R10:
            return RenderFormat::R16G16B16A16_FLOAT;
        case PassFormat::RGBA32F:
            return RenderFormat::R32G32B32A32_FLOAT;
        case PassFormat::RGBA8:
            break;
    }
    return RenderFormat::R8G8B8A8_UNORM;
}

// Creates the texture and fills an upload buffer with its RGBA pixels; the copy between them is
// recorded later by uploadLut. `pixels` holds tightly packed rows and is not needed after the
// call.
bool createLut(RenderDevice* device, PostProcessLut& lut, const uint8_t* pixels, uint32_t width, uint32_t height) {
    lut.width = width;
    lut.height = height;
    const uint32_t rowBytes = RgbaBytes * width;
    const uint32_t rowPitch = roundUp(rowBytes, UploadRowAlignment);
    // Kept in texels, not bytes, for the copy footprint: a width of 100 has 400-byte rows, padded
    // to 512, which is 128 texels.
    lut.rowPitch = rowPitch / RgbaBytes;
    lut.texture = device->createTexture(RenderTextureDesc::Texture2D(width, height, 1, RenderFormat::R8G8B8A8_UNORM));
    RenderBufferDesc desc;
    desc.size = uint64_t(rowPitch) * height;
    desc.heapType = RenderHeapType::UPLOAD;
    lut.uploadBuffer = device->createBuffer(desc);
    if (lut.texture == nullptr || lut.uploadBuffer == nullptr) return false;
    auto* mapped = static_cast<uint8_t*>(lut.uploadBuffer->map());
    if (mapped == nullptr) return false;
    // Copied row by row because the buffer's rows are padded: at a width of 100, row 1 goes from
    // byte 400 to byte 512.
    for (uint32_t row = 0; row < height; row++) {
        std::memcpy(mapped + size_t(row) * rowPitch, pixels + size_t(row) * rowBytes, rowBytes);
    }
    lut.uploadBuffer->unmap();
    return true;
}

// On false the chain is left partly built, holding what was made before the failing step.
bool createChainObjects(RenderDevice* device, RenderShaderFormat shaderFormat, const ShaderCompiler* compiler,
                        PostProcessChain& chain, const SlangFX::FileProvider& provider, std::string& error) {
    error.clear();
    if (!makeSamplers(device, chain)) {
        error = "unable to create a sampler";
        return false;
    }
    if (!makeQuad(device, chain)) {
        error = "unable to create the vertex buffer";
        return false;
    }
    // One transparent black texel, bound wherever a plan has no usable texture.
    const uint8_t transparentBlack[RgbaBytes] = {};
    if (!createLut(device, chain.fallbackLut, transparentBlack, 1, 1)) {
        error = "unable to create the fallback texture";
        return false;
    }
    if (!makeLuts(device, chain, provider, error)) return false;
    // Sized once before the loop, so references to the entries stay valid while passes are built.
    chain.passes.resize(chain.program.passes.size());
    for (uint32_t i = 0; i < chain.passes.size(); i++) {
        if (!makePass(device, shaderFormat, compiler, chain, i, error)) return false;
    }
    return true;
}

}  // namespace PRISMO
