/*
 * Builds off-screen render targets and runs one full-screen draw of a shader record into them, as
 * the base fixture for pixel program tests. A test asks for a target, passes it to draw with its
 * descriptor sets and push constants, then reads the textures back or makes them shader-readable
 * for a following pass. The device, texture creation and command submission come from the
 * ProgramTest base.
 */
#pragma once
// Full-screen draws of the library's pixel programs into fresh targets.
#include "program_harness.h"

namespace prismo_test {

class PixelTest : public ProgramTest {
protected:
    // The framebuffer is created from raw pointers to the two textures, so it is declared after
    // them and destroyed before them. A null depth means there is no depth attachment, and draw
    // checks for that.
    struct Target {
        std::unique_ptr<RenderTexture> color;
        std::unique_ptr<RenderTexture> depth;
        std::unique_ptr<RenderFramebuffer> framebuffer;
        uint32_t width = 0, height = 0;
    };

    Target target(uint32_t width, uint32_t height, RenderFormat format, uint32_t samples = 1, bool depth = false) {
        Target t;
        t.width = width;
        t.height = height;
        t.color = texture(RenderTextureDimension::TEXTURE_2D, width, height, format, nullptr,
                          RenderTextureLayout::COLOR_WRITE, RenderTextureFlag::RENDER_TARGET, samples);
        RenderFramebufferDesc desc;
        const RenderTexture* attachments[] = {t.color.get()};
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        if (depth) {
            t.depth = texture(RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::D32_FLOAT, nullptr,
                              RenderTextureLayout::DEPTH_WRITE, RenderTextureFlag::DEPTH_TARGET, samples);
            desc.depthAttachment = t.depth.get();
        }
        t.framebuffer = device->createFramebuffer(desc);
        // ASSERT macros return without a value and would not compile in a function returning a
        // Target, so a failed creation is recorded here and the target is still handed back.
        EXPECT_NE(t.framebuffer, nullptr);
        return t;
    }

    // Clears the target, then draws the full-screen triangle with the record; `viewportX` shifts the viewport so
    // that the first column is covered only in part.
    void draw(const ShaderRecord& record, Target& t, std::initializer_list<RenderDescriptorSet*> sets, const void* push,
              RenderColor clear = {}, float clearDepth = 1.0f, float viewportX = 0.0f) {
        run([&](RenderCommandList& l) {
            const RenderTextureBarrier toWrite{t.color.get(), RenderTextureLayout::COLOR_WRITE};
            l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            if (t.depth != nullptr) {
                const RenderTextureBarrier toDepth{t.depth.get(), RenderTextureLayout::DEPTH_WRITE};
                l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toDepth, 1);
            }
            l.setFramebuffer(t.framebuffer.get());
            l.clearColor(0, clear);
            if (t.depth != nullptr) l.clearDepth(true, clearDepth);
            // Only the viewport moves; the scissor stays on the whole target and cuts off the
            // overhang. With width 4 and viewportX 0.5 the viewport spans 0.5 to 4.5, leaving the
            // left half of column 0 at its clear value.
            const RenderViewport viewport{viewportX, 0, float(t.width), float(t.height), 0, 1};
            const RenderRect scissor{0, 0, int32_t(t.width), int32_t(t.height)};
            l.setViewports(&viewport);
            l.setScissors(&scissor);
            l.setPipeline(record.pipeline.get());
            l.setGraphicsPipelineLayout(record.pipelineLayout.get());
            uint32_t index = 0;
            // The order of the list gives the set numbers, starting at 0.
            for (RenderDescriptorSet* set : sets) l.setGraphicsDescriptorSet(set, index++);
            if (push != nullptr) l.setGraphicsPushConstants(0, push);
            l.drawInstanced(3, 1, 0, 0);
            l.setFramebuffer(nullptr);
        });
    }

    // A constant buffer holding one record.
    template <typename T>
    std::unique_ptr<RenderBuffer> constantBuffer(const T& record) {
        return uploadBuffer(&record, sizeof(T), RenderBufferFlag::CONSTANT);
    }

    // Leaves a drawn target readable by the next program.
    void toShaderRead(RenderTexture* texture) {
        run([&](RenderCommandList& l) {
            const RenderTextureBarrier toRead{texture, RenderTextureLayout::SHADER_READ};
            l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        });
    }
};

}  // namespace prismo_test
