#pragma once
// Post-processing on lavapipe with the validation layer and its synchronisation checks: pictures uploaded into
// textures, chains made from presets and recorded once per "present", their targets read back.
#include <memory>
#include <string>
#include <vector>

#include "renderer/interface/testing/golden_image.h"
#include "renderer/postprocess/builtin_presets.h"
#include "renderer/postprocess/chain.h"
#include "vulkan_test_fixture.h"

namespace postprocess_test {

using prismo_test::RGBAImage;

// A 320 x 240 picture in the manner of a console game's: flat-coloured sky bands, a sun, hills with 1:1 and 2:1
// slopes, brick blocks, a dithered patch, one-pixel details and a smooth grey ramp.
RGBAImage testPicture();

// `image` magnified by whole factors with nearest-neighbour sampling.
RGBAImage nearestUpscale(const RGBAImage& image, uint32_t factorX, uint32_t factorY);

RGBAImage loadPng(const std::string& path);

// Serves the built-in files under "@builtin/" and `files` (test presets and shaders) everywhere else.
class TestFiles {
public:
    TestFiles() : layered(&PRISMO::SlangFX::getBuiltinFiles(), &files) {}
    void add(const std::string& path, const std::string& text) { files.addFile(path, text); }
    const PRISMO::SlangFX::FileProvider& provider() const { return layered; }

private:
    PRISMO::SlangFX::MemoryFileProvider files;
    PRISMO::SlangFX::LayeredFileProvider layered;
};

class PostProcessGpuTest : public prismo_test::VulkanTest {
protected:
    // An 8-bit RGBA texture of `textureWidth` x `textureHeight` with `image` in its top-left corner and opaque
    // magenta elsewhere, left in the shader-read layout.
    std::unique_ptr<PRISMO::RenderTexture> upload(const RGBAImage& image, uint32_t textureWidth = 0,
                                                  uint32_t textureHeight = 0);
    // The chain of the preset at `path`; fails the test and returns null when it cannot be made.
    std::unique_ptr<PRISMO::PostProcessChain> makeChain(const PRISMO::SlangFX::FileProvider& provider,
                                                        const std::string& path, PRISMO::RenderDevice* on = nullptr);
    // One present: records the chain over the whole of `texture` into the fixture's list and waits for it.
    bool present(PRISMO::PostProcessChain& chain, PRISMO::RenderTexture* texture, uint32_t width, uint32_t height,
                 float outputWidth, float outputHeight, PRISMO::PostProcessOutput& output,
                 PRISMO::RenderDevice* on = nullptr);
    bool present(PRISMO::PostProcessChain& chain, const PRISMO::PostProcessInput& input,
                 PRISMO::PostProcessOutput& output, PRISMO::RenderDevice* on = nullptr);
    // The texture read back as RGBA, 8-bit formats only.
    RGBAImage read(PRISMO::RenderTexture* texture, uint32_t width, uint32_t height);
    RGBAImage read(const PRISMO::PostProcessOutput& output) {
        return read(output.texture, output.width, output.height);
    }

    // The parameter values a host would pass: each parameter's effective value.
    static std::vector<float> defaultValues(const PRISMO::PostProcessChain& chain);
};

}  // namespace postprocess_test
