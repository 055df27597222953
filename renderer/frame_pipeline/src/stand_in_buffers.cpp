/*
 * Keeps small fallback buffers so that a descriptor slot can be filled even when its real buffer
 * is absent. One buffer carries three typed views for formatted slots, and the other serves
 * structured slots. The two bind methods choose between the real buffer and the fallback, and
 * RSPProcessor checks ready before using them.
 */
#include "renderer/frame_pipeline/stand_in_buffers.h"

namespace PRISMO {

namespace {

// Large enough for one element of every structured record the sets read.
constexpr uint64_t StandInBytes = 256;

std::unique_ptr<RenderBuffer> makeStandIn(RenderDevice* device, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = StandInBytes;
    desc.heapType = RenderHeapType::DEFAULT;
    desc.flags = flags;
    return device->createBuffer(desc);
}

}  // namespace

StandInBuffers::StandInBuffers(RenderDevice* device) {
    formatted = makeStandIn(device, RenderBufferFlag::FORMATTED);
    structured = makeStandIn(device, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS);
    // Without the buffer the views stay null, which ready then reports.
    if (formatted != nullptr) {
        sint = formatted->createBufferFormattedView(RenderFormat::R32_SINT);
        uint = formatted->createBufferFormattedView(RenderFormat::R32_UINT);
        sfloat = formatted->createBufferFormattedView(RenderFormat::R32_FLOAT);
    }
}

bool StandInBuffers::ready() const {
    // The formatted buffer needs no test of its own, as its views exist only if it does.
    return structured != nullptr && sint != nullptr && uint != nullptr && sfloat != nullptr;
}

const RenderBufferFormattedView* StandInBuffers::viewOf(RenderFormat format) const {
    if (format == RenderFormat::R32_SINT) return sint.get();
    if (format == RenderFormat::R32_FLOAT) return sfloat.get();
    // Any format other than the two above gets the unsigned view.
    return uint.get();
}

void StandInBuffers::bindFormatted(RenderDescriptorSet* set, uint32_t index, const FormattedSource& source,
                                   RenderFormat format) const {
    // A buffer without its view cannot be bound as formatted, so both must be present.
    if (source.buffer != nullptr && source.view != nullptr) {
        set->setBuffer(index, source.buffer, 0, nullptr, source.view);
    } else {
        set->setBuffer(index, formatted.get(), 0, nullptr, viewOf(format));
    }
}

void StandInBuffers::bindStructured(RenderDescriptorSet* set, uint32_t index, const RenderBuffer* buffer,
                                    uint32_t stride) const {
    const RenderBufferStructuredView view{stride, 0};
    set->setBuffer(index, buffer != nullptr ? buffer : structured.get(), 0, &view);
}

}  // namespace PRISMO
