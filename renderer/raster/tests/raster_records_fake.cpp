#include "raster_records_fake.h"

#include <cstring>

namespace prismo_test {

namespace {

std::unique_ptr<PRISMO::RenderBuffer> upload(PRISMO::RenderDevice* device, const void* data, uint64_t size,
                                             PRISMO::RenderBufferFlags flags) {
    PRISMO::RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = PRISMO::RenderHeapType::UPLOAD;
    desc.flags = flags;
    auto buffer = device->createBuffer(desc);
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer->map(), data, size);
    buffer->unmap();
    return buffer;
}

}  // namespace

FakeFrameRecords::FakeFrameRecords(PRISMO::RenderDevice* device, const PRISMO::SamplerLibrary& samplers)
    : device(device), common(samplers, device->getCapabilities().raytracing, device) {}

void FakeFrameRecords::write(const PRISMO::ShaderDescription& key, const interop::RDPParams& rdp,
                             uint32_t frameCount, float ditherNoiseStrength) {
    using namespace PRISMO::RenderBufferFlag;
    const interop::FrameParams frame{frameCount, 0, ditherNoiseStrength};
    // Decoys at the other indices: a white primitive and a key that draws it.
    interop::RDPParams rdpRecords[kInstanceIndex + 1];
    interop::RenderParams keys[kInstanceIndex + 1];
    for (uint32_t i = 0; i < kInstanceIndex; ++i) {
        rdpRecords[i] = blankRDPParams();
        rdpRecords[i].primColor = {1, 1, 1, 1};
        keys[i] = {0xFFFFFFFFu, 0xFFFF7FFFu, 0, 0, 0};
    }
    rdpRecords[kInstanceIndex] = rdp;
    keys[kInstanceIndex] = {key.ccL, key.ccH, key.omL, key.omH, key.flags};
    const interop::RenderIndices indices[] = {{0, 0, 0, 0, 0}, {kInstanceIndex, 0, 0, 0, 0}};
    frameParams = upload(device, &frame, sizeof(frame), CONSTANT);
    rdpParams = upload(device, rdpRecords, sizeof(rdpRecords), STORAGE);
    renderIndices = upload(device, indices, sizeof(indices), STORAGE);
    renderParams = upload(device, keys, sizeof(keys), STORAGE);
    common.descriptorSet->setBuffer(common.FrParams, frameParams.get(), sizeof(frame));
    common.descriptorSet->setBuffer(common.instanceRDPParams, rdpParams.get(), sizeof(rdpRecords));
    common.descriptorSet->setBuffer(common.instanceRenderIndices, renderIndices.get(), sizeof(indices));
    common.descriptorSet->setBuffer(common.DynamicRenderParams, renderParams.get(), sizeof(keys));
}

interop::RasterParams FakeFrameRecords::pushConstants() const { return {kRenderIndex, {0, 0}, 0, 0}; }

interop::RDPParams blankRDPParams() {
    interop::RDPParams rdp{};
    rdp.primColor = rdp.envColor = rdp.fogColor = rdp.blendColor = {0, 0, 0, 1};
    return rdp;
}

}  // namespace prismo_test
