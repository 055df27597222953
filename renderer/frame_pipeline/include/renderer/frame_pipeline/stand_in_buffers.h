#pragma once
// Stand-ins for the vertex passes' descriptor sets: bound where an array has no GPU buffer or typed view yet, so
// every binding of a set is always valid.
#include <memory>

#include "renderer/interface/render_interface.h"

namespace PRISMO {

// A typed source array: its GPU buffer and typed view, either of which may not exist yet.
struct FormattedSource {
    const RenderBuffer* buffer = nullptr;
    const RenderBufferFormattedView* view = nullptr;
};

class StandInBuffers {
public:
    explicit StandInBuffers(RenderDevice* device);

    // False when the device could not make the stand-ins; nothing may be bound then.
    bool ready() const;
    // The source when it has both buffer and view, else the stand-in's view of `format` (R32 SINT, UINT or FLOAT).
    void bindFormatted(RenderDescriptorSet* set, uint32_t index, const FormattedSource& source,
                       RenderFormat format) const;
    void bindStructured(RenderDescriptorSet* set, uint32_t index, const RenderBuffer* buffer, uint32_t stride) const;

private:
    const RenderBufferFormattedView* viewOf(RenderFormat format) const;

    std::unique_ptr<RenderBuffer> formatted, structured;
    std::unique_ptr<RenderBufferFormattedView> sint, uint, sfloat;
};

}  // namespace PRISMO
