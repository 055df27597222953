// The interface engine's renderer on the renderer's own device: geometry, scissor, transforms and textures recorded
// into the frame's command list between start and end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PRISMO {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
}  // namespace PRISMO

namespace qrml {
class RenderInterface;
}

namespace vanticui {

class RmlRenderInterface_PRISMO_impl;

class RmlRenderInterface_PRISMO {
public:
    RmlRenderInterface_PRISMO();
    ~RmlRenderInterface_PRISMO();
    RmlRenderInterface_PRISMO(const RmlRenderInterface_PRISMO&) = delete;
    RmlRenderInterface_PRISMO& operator=(const RmlRenderInterface_PRISMO&) = delete;

    // False, with one log line, when the device could not make one of the objects; the interface then draws
    // nothing. `sample_count` 0 means 8 samples where the device has them, else 1; tests force another count.
    bool init(PRISMO::RenderInterface* interface, PRISMO::RenderDevice* device, uint32_t sample_count = 0);
    void reset();
    qrml::RenderInterface* get_rml_interface();
    bool is_ready() const { return impl_ != nullptr; }

    // `list` has the output framebuffer bound; end composites onto `framebuffer` when drawing offscreen.
    void start(PRISMO::RenderCommandList* list, int width, int height);
    void end(PRISMO::RenderCommandList* list, PRISMO::RenderFramebuffer* framebuffer);

    // Any thread: images handed over by name, decoded when the engine first asks for that name.
    void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes);
    void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                       uint32_t height);

    RmlRenderInterface_PRISMO_impl* impl() { return impl_.get(); }

private:
    std::unique_ptr<RmlRenderInterface_PRISMO_impl> impl_;
};

}  // namespace vanticui
