/*
 * Creates the descriptor sets a raster draw reads and fills them with one frame's records. The
 * constructor makes the sets, write uploads fresh buffers and points the sets at them, and
 * pushConstants supplies the render index from which a shader finds its instance and tiles. The
 * buffers are members because the sets refer to them while draws run. So write must come before
 * the first draw and again after any change to the key, the parameters or the tiles. The free
 * functions give neutral records for tests to modify.
 */
#include "raster_records_fake.h"

#include <cstring>

namespace prismo_test {

namespace {

// Copies the data into a new CPU-writable buffer at once, so the source may be a local of the
// caller. Gives null if the device creates no buffer.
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
    : device(device),
      common(samplers, device->getCapabilities().raytracing, device),
      textures(device, 2),
      tmem(device, 2),
      framebuffer(device) {}

void FakeFrameRecords::write(const PRISMO::ShaderDescription& key, const interop::RDPParams& rdp, uint32_t frameCount,
                             float ditherNoiseStrength, const interop::RDPTile* tiles, const interop::GPUTile* gpu,
                             uint32_t tileCount) {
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
    // Entry 1 leads the draw to instance 2 and to tiles starting at record 1, while entry 0 leads
    // to the decoys.
    const interop::RenderIndices indices[] = {{0, 0, 0, 0, 0}, {kInstanceIndex, 0, kFirstTile, tileCount, 0}};
    // A decoy tile first, reading the other texture slot through an offset.
    interop::RDPTile tileRecords[kFirstTile + kMaxTiles];
    interop::GPUTile gpuRecords[kFirstTile + kMaxTiles];
    for (uint32_t t = 0; t < kFirstTile + kMaxTiles; ++t) {
        tileRecords[t] = plainTile(4, 4);
        // Slots alternate against the record number: record 0 reads slot 1, record 1 slot 0. The
        // remainder is at most 1, so the unsigned subtraction cannot wrap.
        gpuRecords[t] = plainGPUTile(1 - t % 2, 4, 4);
    }
    gpuRecords[0].texelShift[0] = 1;
    // With three tiles, records 1 to 3 are overwritten and records 0 and 4 stay decoys. Both input
    // arrays need an entry for each tile copied.
    for (uint32_t t = 0; t < tileCount && t < kMaxTiles; ++t) {
        tileRecords[kFirstTile + t] = tiles[t];
        gpuRecords[kFirstTile + t] = gpu[t];
    }
    const interop::FramebufferParams target{resolution(), resolutionScale, 0};
    // Each assignment frees the previous buffer, so the matching setBuffer call must follow before
    // the next draw; otherwise the set would still refer to the freed one.
    fbParams = upload(device, &target, sizeof(target), CONSTANT);
    framebuffer.descriptorSet->setBuffer(framebuffer.FbParams, fbParams.get(), sizeof(target));
    frameParams = upload(device, &frame, sizeof(frame), CONSTANT);
    rdpParams = upload(device, rdpRecords, sizeof(rdpRecords), STORAGE);
    renderIndices = upload(device, indices, sizeof(indices), STORAGE);
    renderParams = upload(device, keys, sizeof(keys), STORAGE);
    rdpTiles = upload(device, tileRecords, sizeof(tileRecords), STORAGE);
    gpuTiles = upload(device, gpuRecords, sizeof(gpuRecords), STORAGE);
    // The bound sizes cover the whole arrays, decoys included, so a wrong index reads a valid but
    // different record.
    common.descriptorSet->setBuffer(common.RDPTiles, rdpTiles.get(), sizeof(tileRecords));
    common.descriptorSet->setBuffer(common.GPUTiles, gpuTiles.get(), sizeof(gpuRecords));
    common.descriptorSet->setBuffer(common.FrParams, frameParams.get(), sizeof(frame));
    common.descriptorSet->setBuffer(common.instanceRDPParams, rdpParams.get(), sizeof(rdpRecords));
    common.descriptorSet->setBuffer(common.instanceRenderIndices, renderIndices.get(), sizeof(indices));
    common.descriptorSet->setBuffer(common.DynamicRenderParams, renderParams.get(), sizeof(keys));
}

interop::RasterParams FakeFrameRecords::pushConstants() const {
    // The offsets are read at call time and need no new write, whereas a changed resolutionScale
    // reaches the shaders only through write.
    return {kRenderIndex, halfPixelOffset, interpGridOffset.x, interpGridOffset.y};
}

interop::RDPParams blankRDPParams() {
    interop::RDPParams rdp{};
    rdp.primColor = rdp.envColor = rdp.fogColor = rdp.blendColor = {0, 0, 0, 1};
    return rdp;
}

interop::RDPTile plainTile(uint32_t width, uint32_t height) {
    interop::RDPTile tile{};
    tile.shifts = tile.shiftt = 1.0f;
    // The lower right corner is the last texel, in quarter texels: a width of 8 gives 4 x 7 = 28.
    // Width and height must be at least 1, since the unsigned subtraction would wrap at 0.
    tile.lrs = float(4 * (width - 1));
    tile.lrt = float(4 * (height - 1));
    return tile;
}

interop::GPUTile plainGPUTile(uint32_t slot, uint32_t width, uint32_t height) {
    interop::GPUTile gpu{};
    gpu.ulScale = gpu.tcScale = {1.0f, 1.0f};
    // With all bits set, the mask leaves texel coordinates as they are.
    gpu.texelMask[0] = gpu.texelMask[1] = 0xFFFFFFFFu;
    gpu.textureIndex = slot;
    gpu.textureDimensions = {float(width), float(height), 1.0f};
    return gpu;
}

}  // namespace prismo_test
