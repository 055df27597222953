// Descriptions the back end refuses: each create returns null, says why on standard error, and reaches the driver
// with nothing, so the validation layer stays silent.
#include <functional>
#include <string>

#include "fullscreen_vert.h"
#include "solid_frag.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

namespace {

// One way to break a valid pipeline description: a label that shows up in failure messages and the
// edit that does the damage.
struct RefusedPipeline {
    const char* name;
    // Edits in place the description it is given. The test hands it a copy, so a spoiler need not
    // undo its changes.
    std::function<void(RenderGraphicsPipelineDesc&)> spoil;
};

// An entry changes one feature and leaves the rest valid, so a refusal can be traced to that
// change. Out-of-range values such as 99 are cast into the enum because no enumerator has them.
const RefusedPipeline kRefusedPipelines[] = {
    {"unknown topology", [](auto& d) { d.primitiveTopology = RenderPrimitiveTopology(99); }},
    {"unknown cull mode", [](auto& d) { d.cullMode = RenderCullMode(99); }},
    {"unknown logic operation",
     [](auto& d) {
         // The feature is switched on along with the bad value, so the value belongs to state that
         // the pipeline would use. The depth and blend cases do the same.
         d.logicOpEnabled = true;
         d.logicOp = RenderLogicOperation(99);
     }},
    {"unknown depth function",
     [](auto& d) {
         d.depthEnabled = true;
         d.depthFunction = RenderComparisonFunction(99);
     }},
    {"nine targets", [](auto& d) { d.renderTargetCount = 9; }},
    {"no samples", [](auto& d) { d.multisampling.sampleCount = 0; }},
    {"three samples", [](auto& d) { d.multisampling.sampleCount = 3; }},
    {"no vertex shader", [](auto& d) { d.vertexShader = nullptr; }},
    {"no layout", [](auto& d) { d.pipelineLayout = nullptr; }},
    {"unknown blend factor",
     [](auto& d) {
         d.renderTargetBlend[0].blendEnabled = true;
         d.renderTargetBlend[0].dstBlend = RenderBlend::UNKNOWN;
     }},
    {"unknown input rate",
     [](auto& d) {
         // Static because the description holds just a pointer to the slot, and the pipeline is
         // created after this lambda has returned. A plain local would be dangling by then.
         static const RenderInputSlot slot{0, 8, RenderInputSlotClassification(99)};
         d.inputSlots = &slot;
         d.inputSlotsCount = 1;
     }},
    {"unknown vertex format",
     [](auto& d) {
         // This slot has a valid input rate, unlike the case above, which leaves the element's
         // format as the thing to refuse.
         static const RenderInputSlot slot{0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
         // No format is assigned to the element. It is static for the same lifetime reason as the
         // slot.
         static const RenderInputElement element{};
         d.inputSlots = &slot;
         d.inputSlotsCount = 1;
         d.inputElements = &element;
         d.inputElementsCount = 1;
     }},
};

}  // namespace

class VulkanCreationTest : public VulkanTest {
protected:
    // Runs `create`, expects null and a refusal line holding `reason`, and no validation message.
    template <typename Create>
    void expectRefused(const std::string& what, const std::string& reason, Create&& create) {
        ::testing::internal::CaptureStderr();
        // The call sits between starting and ending the capture, and nothing in between may return
        // early, since googletest allows one stderr capture at a time. An object created by
        // mistake is destroyed at the end of this statement.
        const bool refused = create() == nullptr;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(refused) << what;
        // A substring search, so a caller may pass just the fixed start of a longer message.
        EXPECT_NE(said.find(reason), std::string::npos) << what << " said: " << said;
        EXPECT_TRUE(validationMessages().empty()) << what;
    }
};

TEST_F(VulkanCreationTest, RefusedGraphicsPipelinesReturnNullAndSayWhy) {
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, true);
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlag::PIXEL);
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());
    auto vertex = shader(fullscreen_vert, sizeof(fullscreen_vert));
    auto pixel = shader(solid_frag, sizeof(solid_frag));
    RenderGraphicsPipelineDesc valid;
    valid.pipelineLayout = layout.get();
    valid.vertexShader = vertex.get();
    valid.pixelShader = pixel.get();
    valid.renderTargetCount = 1;
    valid.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    valid.renderTargetBlend[0] = RenderBlendDesc::Copy();
    // Control case: if the unspoiled description failed too, the refusals below would prove
    // nothing about the spoiled field.
    ASSERT_NE(device->createGraphicsPipeline(valid), nullptr) << "the description every case spoils";
    for (const RefusedPipeline& c : kRefusedPipelines) {
        // A fresh copy per case keeps one spoiled field from leaking into the next. The copy still
        // points at the same layout and shaders, which live until the test ends.
        RenderGraphicsPipelineDesc desc = valid;
        c.spoil(desc);
        expectRefused(c.name,
                      "[renderer] Graphics pipeline refused:", [&] { return device->createGraphicsPipeline(desc); });
    }
}

TEST_F(VulkanCreationTest, OtherRefusedObjectsReturnNullAndSayWhy) {
    auto anyShader = shader(fullscreen_vert, sizeof(fullscreen_vert));
    RenderComputePipelineDesc noLayout;
    noLayout.computeShader = anyShader.get();  // refused before its stage is looked at
    expectRefused("compute pipeline", "[renderer] Compute pipeline refused: no shader or no layout.",
                  [&] { return device->createComputePipeline(noLayout); });

    // The number 77 must come back in the message, which shows that the text reports the value
    // received.
    const RenderDescriptorRange badRange{RenderDescriptorRangeType(77), 1, 0, nullptr};
    RenderDescriptorSetDesc badSet;
    badSet.descriptorRanges = &badRange;
    badSet.descriptorRangesCount = 1;
    RenderPipelineLayoutDesc badLayout;
    badLayout.descriptorSetDescs = &badSet;
    badLayout.descriptorSetDescsCount = 1;
    expectRefused("pipeline layout", "[renderer] Descriptor range of unknown type 77 refused.",
                  [&] { return device->createPipelineLayout(badLayout); });

    // The count says one attachment while its entry is null, so the refusal has to name index 0.
    const RenderTexture* noTexture[] = {nullptr};
    RenderFramebufferDesc noAttachment;
    noAttachment.colorAttachments = noTexture;
    noAttachment.colorAttachmentsCount = 1;
    expectRefused("framebuffer", "[renderer] Framebuffer refused: colour attachment 0 has no image view.",
                  [&] { return device->createFramebuffer(noAttachment); });

    RenderPoolDesc badPool;
    badPool.heapType = RenderHeapType(7);
    expectRefused("pool", "[renderer] Pool with unknown heap type 7 refused.",
                  [&] { return device->createPool(badPool); });

    // Height is the extent left unset here. Width, depth and mip count are filled in, so the empty
    // extent comes from height.
    RenderTextureDesc flat;
    flat.dimension = RenderTextureDimension::TEXTURE_2D;
    flat.format = RenderFormat::R8G8B8A8_UNORM;
    flat.width = 4;
    flat.depth = flat.mipLevels = 1;
    expectRefused("texture", "[renderer] Texture refused: empty extent.", [&] { return device->createTexture(flat); });

    // A properly created buffer with the FORMATTED flag, so the view's format is what gets
    // refused.
    auto buffer = makeBuffer(256, RenderHeapType::DEFAULT, RenderBufferFlag::FORMATTED);
    expectRefused("formatted view", "[renderer] Formatted view with unknown format 200 refused.",
                  [&] { return buffer->createBufferFormattedView(RenderFormat(200)); });

    RenderAccelerationStructureDesc noStorage;
    noStorage.type = RenderAccelerationStructureType::TOP_LEVEL;
    noStorage.size = 256;
    // The expected text depends on the device. With ray tracing, the valid type and size get as
    // far as the missing buffer. Without it, the refusal is about support.
    const char* reason = device->getCapabilities().raytracing
                             ? "[renderer] Acceleration structure refused: unknown type or no buffer."
                             : "[renderer] Acceleration structures are not supported by this device.";
    expectRefused("acceleration structure", reason, [&] { return device->createAccelerationStructure(noStorage); });
}

}  // namespace prismo_test
