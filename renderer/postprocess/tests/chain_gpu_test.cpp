// The chain on lavapipe: pictures in and out exactly, the original picture cropped from a larger texture, what
// unresolved and impossible bindings read, which targets a resize remakes, lookup textures, and a chain that
// cannot make a texture staying off.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gpu_fixture.h"
#include "renderer/interface/forwarding_device.h"
#include "test_shader.h"
#include "test_support.h"

namespace postprocess_test {
namespace {

using namespace PRISMO;
using SlangFX::TextureSemantic;

// Shared set-up for the chain tests: small presets and shaders are registered under "/t/" in an
// in-memory file set, and each test picks the preset whose scaling or bindings it needs. A fresh
// fixture is made per test, so files added inside one test do not reach another.
class ChainTest : public PostProcessGpuTest {
protected:
    void SetUp() override {
        PostProcessGpuTest::SetUp();
        // Filtering is switched off and the pass is scaled to the viewport, so an output of the
        // picture's own size must reproduce it pixel for pixel.
        files.add("/t/copy.slangp",
                  "shaders = 1\nshader0 = @builtin/common/passthrough.slang\nfilter_linear0 = false\n"
                  "scale_type0 = viewport\n");
        files.add("/t/copy_source.slangp",
                  "shaders = 1\nshader0 = @builtin/common/passthrough.slang\nscale_type0 = source\n");
        // "Probe" is a name the program builder does not know, so its binding stays unresolved.
        // Adding Source times zero keeps that texture referenced without changing the colour.
        files.add("/t/probe.slang", testShader("layout(set = 0, binding = 2) uniform sampler2D Probe;\n",
                                               "texture(Probe, vTexCoord) + 0.0 * texture(Source, vTexCoord)"));
        // The second pass is there so that pass 0 has a later pass whose output it can be pointed
        // at.
        files.add("/t/probe.slangp",
                  "shaders = 2\nshader0 = probe.slang\nscale_type0 = source\nshader1 = probe.slang\n");
        // Texture coordinates run from 0 to 1, so adding 1.5 puts each sample between 1.5 and 2.5
        // horizontally, outside the texture for the whole picture.
        files.add("/t/outside.slang", testShader("", "texture(Source, vTexCoord + vec2(1.5, 0.0))"));
        files.add("/t/outside.slangp", "shaders = 1\nshader0 = outside.slang\nscale_type0 = source\n");
        // One pass per scale type: the first follows the picture, the second is fixed at 64x32 and
        // the third follows the output. A change to one input size should therefore touch one
        // target.
        files.add("/t/three.slangp",
                  "shaders = 3\nshader0 = @builtin/common/passthrough.slang\nscale_type0 = source\n"
                  "shader1 = @builtin/common/passthrough.slang\nscale_type1 = absolute\nscale_x1 = 64\n"
                  "scale_y1 = 32\nshader2 = @builtin/common/passthrough.slang\nscale_type2 = viewport\n");
    }

    TestFiles files;
};

TEST_F(ChainTest, OnePassAtTheViewportReturnsTheInputPixelsExactly) {
    const RGBAImage picture = testPicture();
    auto texture = upload(picture);
    auto chain = makeChain(files.provider(), "/t/copy.slangp");
    ASSERT_NE(chain, nullptr);
    PostProcessOutput output;
    ASSERT_TRUE(present(*chain, texture.get(), 320, 240, 320.0f, 240.0f, output));
    // The last pass was rendered at the size that was asked for, here 320x240, so nothing has to
    // be scaled afterwards.
    EXPECT_TRUE(output.exactSize);
    EXPECT_EQ(output.width, 320u);
    EXPECT_EQ(output.height, 240u);
    // The output points at a texture that the chain owns, so it can be used no longer than the
    // chain itself lives.
    EXPECT_EQ(output.texture, chain->passes[0].outputTexture.get());
    EXPECT_EQ(read(output).rgba, picture.rgba);
    // The picture fills its texture: it is sampled directly, never copied.
    EXPECT_EQ(chain->originalCopy, nullptr);
    EXPECT_EQ(chain->frameCount, 1u);
    EXPECT_TRUE(validationMessages().empty());
}

// The picture takes up 320x240 of a 400x300 texture, and upload fills the rest with magenta. If
// the crop were wrong by a row or a column, magenta would appear in the result and the comparison
// would fail.
TEST_F(ChainTest, PictureInPartOfTheTextureIsCopiedAndCropped) {
    const RGBAImage picture = testPicture();
    auto texture = upload(picture, 400, 300);
    auto chain = makeChain(files.provider(), "/t/copy_source.slangp");
    ASSERT_NE(chain, nullptr);
    PostProcessOutput output;
    // Sizes round half away from zero: 320.4 is 320, 239.5 is 240.
    const PostProcessInput input{texture.get(), RenderFormat::R8G8B8A8_UNORM, 400, 300, 320.4f, 239.5f, 1920.0f,
                                 1080.0f};
    ASSERT_TRUE(present(*chain, input, output));
    // The pass keeps the source size of 320x240 while 1920x1080 was asked for, so the output is
    // not at the exact size and the flag has to say so.
    EXPECT_FALSE(output.exactSize);
    ASSERT_EQ(output.width, 320u);
    ASSERT_EQ(output.height, 240u);
    EXPECT_EQ(read(output).rgba, picture.rgba);
    ASSERT_NE(chain->originalCopy, nullptr);
    EXPECT_EQ(chain->originalCopyWidth, 320u);
    EXPECT_EQ(chain->originalCopyHeight, 240u);

    // A size below one half rounds to 0 and counts as 1: the top-left pixel alone.
    const PostProcessInput tiny{texture.get(), RenderFormat::R8G8B8A8_UNORM, 400, 300, 0.4f, 0.4f, 8.0f, 8.0f};
    // The same chain is used again on purpose: it goes from a 320x240 copy of the picture to a 1x1
    // one, so an existing copy has to give way to a new size.
    ASSERT_TRUE(present(*chain, tiny, output));
    ASSERT_EQ(output.width, 1u);
    EXPECT_EQ(read(output).at(0, 0), picture.at(0, 0));

    // A source larger than the texture is the whole texture, sampled without a copy.
    auto fresh = makeChain(files.provider(), "/t/copy_source.slangp");
    const PostProcessInput larger{texture.get(), RenderFormat::R8G8B8A8_UNORM, 400, 300, 500.0f, 400.0f, 8.0f, 8.0f};
    ASSERT_TRUE(present(*fresh, larger, output));
    EXPECT_EQ(output.width, 400u);
    EXPECT_EQ(output.height, 300u);
    // The bottom-right pixel lies in the magenta filling, outside the picture. Reading it back as
    // magenta shows that the whole texture went through, not just the picture's part.
    EXPECT_EQ(read(output).at(399, 299), 0xFF00FFFFu);
    EXPECT_EQ(fresh->originalCopy, nullptr);

    // An empty texture size runs nothing and leaves the chain as it was.
    const PostProcessInput empty{texture.get(), RenderFormat::R8G8B8A8_UNORM, 0, 300, 320.0f, 240.0f, 8.0f, 8.0f};
    // A refused present is not counted as a frame, so the counter keeps the 1 from the present
    // before it. It is not marked as failed either, unlike a texture that could not be made, so
    // the chain stays usable.
    EXPECT_FALSE(present(*fresh, empty, output));
    EXPECT_EQ(fresh->frameCount, 1u);
    EXPECT_FALSE(fresh->failed);
    EXPECT_TRUE(validationMessages().empty());
}

// The four bindings have no valid texture behind them, and each must read as zero in all channels.
// The cases are made by altering the plan by hand, since the preset itself yields just the
// unresolved one.
TEST_F(ChainTest, UnresolvedLaterPassAndBadUserBindingsReadTransparentBlack) {
    const RGBAImage picture = testPicture();
    auto texture = upload(picture);
    const struct {
        const char* what;
        TextureSemantic semantic;
        uint32_t index;
    } cases[] = {
        {"unresolved name", TextureSemantic::None, 0},
        {"the pass's own output", TextureSemantic::PassOutput, 0},
        {"a later pass's output", TextureSemantic::PassOutput, 1},
        {"a lookup texture the preset does not have", TextureSemantic::User, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The steps of makeChain are spelled out here because the plan has to be changed between
        // building the program and creating the chain's objects.
        auto chain = std::make_unique<PostProcessChain>();
        std::string error;
        ASSERT_TRUE(SlangFX::buildProgram(files.provider(), "/t/probe.slangp", SlangFX::SlangTarget::SPIRV,
                                          chain->program, error))
            << error;
        // Points into the pass's list of bindings, so it is valid only while that list is not
        // resized.
        SlangFX::TextureBindingPlan* probe = nullptr;
        for (auto& plan : chain->program.passes[0].textureBindings) {
            if (plan.name == "Probe") probe = &plan;
        }
        ASSERT_NE(probe, nullptr);
        // Confirms the starting point: if "Probe" ever became a known name, the first case would
        // no longer test an unresolved binding.
        EXPECT_EQ(probe->semantic, TextureSemantic::None);
        probe->semantic = c.semantic;
        probe->index = c.index;
        ASSERT_TRUE(
            createChainObjects(device.get(), RenderShaderFormat::SPIRV, nullptr, *chain, files.provider(), error))
            << error;
        PostProcessOutput output;
        ASSERT_TRUE(present(*chain, texture.get(), 320, 240, 320.0f, 240.0f, output));
        // Reads the target of pass 0, whose binding was changed, instead of the final output,
        // which has also gone through pass 1.
        const RGBAImage first = read(chain->passes[0].outputTexture.get(), 320, 240);
        EXPECT_EQ(first.rgba, std::vector<uint8_t>(first.rgba.size(), 0));
    }
    EXPECT_TRUE(validationMessages().empty());
}

// Zero in the alpha channel matters as much as in the colours. Clamping to the edge instead would
// repeat the picture's last column and give opaque pixels.
TEST_F(ChainTest, ClampToBorderReadsTransparentBlackOutsideTheTexture) {
    auto texture = upload(testPicture());
    auto chain = makeChain(files.provider(), "/t/outside.slangp");
    ASSERT_NE(chain, nullptr);
    PostProcessOutput output;
    ASSERT_TRUE(present(*chain, texture.get(), 320, 240, 320.0f, 240.0f, output));
    const RGBAImage result = read(output);
    EXPECT_EQ(result.rgba, std::vector<uint8_t>(result.rgba.size(), 0));
    EXPECT_TRUE(validationMessages().empty());
}

// Counts the textures and framebuffers made through it.
class CountingDevice : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override {
        // A refused request returns before the counter goes up, so the count covers just the
        // requests passed on to the real device.
        if (refuseTextures) return nullptr;
        textures++;
        return inner->createTexture(desc);
    }
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override {
        framebuffers++;
        return inner->createFramebuffer(desc);
    }
    int textures = 0;
    int framebuffers = 0;
    bool refuseTextures = false;
};

// The steps build on one another: each starts from the targets the step before it left in the
// chain, so they cannot be reordered or run alone with the same counts. In the last one the source
// pass goes from 320x240 to 160x120, while 64x32 and 200x80 stay, which makes one new texture.
TEST_F(ChainTest, ResizeRemakesOnlyTheTargetsWhoseSizeChanged) {
    CountingDevice counting(device.get());
    auto picture = upload(testPicture());
    auto chain = makeChain(files.provider(), "/t/three.slangp", &counting);
    ASSERT_NE(chain, nullptr);
    const struct {
        const char* what;
        uint32_t sourceWidth, sourceHeight;
        float outputWidth, outputHeight;
        // Number of new textures expected in this step. It is also the expected number of
        // framebuffers, as a remade target needs both.
        int textures;
    } steps[] = {
        {"first present makes all three", 320, 240, 100.0f, 80.0f, 3},
        {"same sizes make nothing", 320, 240, 100.0f, 80.0f, 0},
        {"a new output size remakes the viewport pass", 320, 240, 200.0f, 80.0f, 1},
        {"a new picture size remakes the source pass", 160, 120, 200.0f, 80.0f, 1},
    };
    auto small = upload(RGBAImage{160, 120, std::vector<uint8_t>(160 * 120 * 4, 200)});
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Resetting here leaves out whatever was made while the chain was created and in earlier
        // steps.
        counting.textures = counting.framebuffers = 0;
        PostProcessOutput output;
        RenderTexture* input = step.sourceWidth == 320 ? picture.get() : small.get();
        ASSERT_TRUE(present(*chain, input, step.sourceWidth, step.sourceHeight, step.outputWidth, step.outputHeight,
                            output, &counting));
        EXPECT_EQ(counting.textures, step.textures);
        EXPECT_EQ(counting.framebuffers, step.textures);
        EXPECT_EQ(chain->passes[0].width, step.sourceWidth);
        EXPECT_EQ(chain->passes[1].width, 64u);
        EXPECT_EQ(chain->passes[2].width, uint32_t(step.outputWidth));
        EXPECT_TRUE(output.exactSize);
    }
    EXPECT_TRUE(validationMessages().empty());
}

// Covers the two places where a present makes a texture. At 400x300 the picture fills its texture
// and needs no copy, so the pass target is refused; at 320x240 a copy of the cropped picture is
// needed as well.
TEST_F(ChainTest, TextureThatCannotBeMadeTurnsTheChainOffForGood) {
    CountingDevice refusing(device.get());
    auto picture = upload(testPicture(), 400, 300);
    for (bool cropped : {false, true}) {
        SCOPED_TRACE(cropped ? "copy of the original picture" : "pass target");
        auto chain = makeChain(files.provider(), "/t/copy_source.slangp", &refusing);
        ASSERT_NE(chain, nullptr);
        const PostProcessInput input{picture.get(),
                                     RenderFormat::R8G8B8A8_UNORM,
                                     400,
                                     300,
                                     cropped ? 320.0f : 400.0f,
                                     cropped ? 240.0f : 300.0f,
                                     64.0f,
                                     64.0f};
        // Refusal begins after the chain has been created, so the failure falls into the present
        // and not into makeChain.
        refusing.refuseTextures = true;
        PostProcessOutput output;
        EXPECT_FALSE(present(*chain, input, output, &refusing));
        EXPECT_TRUE(chain->failed);
        refusing.refuseTextures = false;
        // The device works again by now, yet the present still has to return false: the failed
        // flag stays set, and the chain does not try again with each frame.
        EXPECT_FALSE(present(*chain, input, output, &refusing));
        EXPECT_TRUE(chain->failed);
    }
    EXPECT_TRUE(validationMessages().empty());
}

// The pass is fixed at 17x13 and fetches one texel per pixel, so the output must equal the decoded
// image exactly, without filtering.
TEST_F(ChainTest, LookupTexturesAreUploadedOnceAndSampled) {
    const std::string lutPath = std::string(POSTPROCESS_TEST_DATA) + "/mmpx/odd_size.png";
    std::ifstream in(lutPath, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files.add("/t/lut.png", bytes.str());
    files.add("/t/garbage.png", "not an image at all");
    files.add("/t/lut.slang",
              testShader("layout(set = 0, binding = 2) uniform sampler2D Lut;\n",
                         "texelFetch(Lut, ivec2(gl_FragCoord.xy), 0) + 0.0 * texture(Source, vTexCoord)"));
    // The text ends right after "Lut = ", and each preset below completes it with its own file
    // name.
    const std::string preset =
        "shaders = 1\nshader0 = lut.slang\nscale_type0 = absolute\nscale_x0 = 17\n"
        "scale_y0 = 13\ntextures = Lut\nLut_mipmap = true\nLut = ";
    files.add("/t/lut.slangp", preset + "lut.png\n");
    files.add("/t/missing.slangp", preset + "none.png\n");
    files.add("/t/garbage.slangp", preset + "garbage.png\n");

    auto texture = upload(testPicture());
    auto chain = makeChain(files.provider(), "/t/lut.slangp");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->program.warnings,
              std::vector<std::string>{"Lut: mipmapped LUTs are not supported, using the base level"});
    ASSERT_EQ(chain->luts.size(), 1u);
    // Creating the chain prepares the image; the upload itself is recorded by the first present,
    // which sets the flag.
    EXPECT_FALSE(chain->luts[0].uploaded);
    // Counted in texels: 17 texels are 68 bytes, rounded up to a 256-byte row, which is 64 texels
    // of 4 bytes.
    EXPECT_EQ(chain->luts[0].rowPitch, 64u);
    PostProcessOutput output;
    // The second round presents with the flag already set and must still show the same picture.
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(present(*chain, texture.get(), 320, 240, 64.0f, 64.0f, output));
        EXPECT_TRUE(chain->luts[0].uploaded);
        EXPECT_EQ(read(output).rgba, loadPng(lutPath).rgba);
    }

    const struct {
        const char* preset;
        const char* error;
    } failures[] = {
        {"/t/missing.slangp", "unable to read texture /t/none.png"},
        {"/t/garbage.slangp", "unable to decode texture /t/garbage.png"},
    };
    for (const auto& f : failures) {
        PostProcessChain failing;
        std::string error;
        // Building the program succeeds even with a missing or broken image, because images are
        // first read when the chain's objects are created. The error is therefore expected from
        // the second call.
        ASSERT_TRUE(
            SlangFX::buildProgram(files.provider(), f.preset, SlangFX::SlangTarget::SPIRV, failing.program, error));
        EXPECT_FALSE(
            createChainObjects(device.get(), RenderShaderFormat::SPIRV, nullptr, failing, files.provider(), error));
        EXPECT_EQ(error, f.error);
    }
    EXPECT_TRUE(validationMessages().empty());
}

// The program itself builds for HLSL without a compiler. The null compiler matters when the
// shaders are to become DXIL, so creating the objects is what fails, with a message for the user.
TEST_F(ChainTest, DxilWithoutACompilerIsRefused) {
    PostProcessChain chain;
    std::string error;
    ASSERT_TRUE(
        SlangFX::buildProgram(files.provider(), "/t/copy.slangp", SlangFX::SlangTarget::HLSL, chain.program, error));
    EXPECT_FALSE(createChainObjects(device.get(), RenderShaderFormat::DXIL, nullptr, chain, files.provider(), error));
    EXPECT_EQ(error, "the DXC shader compiler is not available");
}

}  // namespace
}  // namespace postprocess_test
