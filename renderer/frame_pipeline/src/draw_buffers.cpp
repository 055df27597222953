#include "PRISMO/frame_pipeline/draw_buffers.h"

#include <algorithm>
#include <cstring>

namespace PRISMO {

namespace {

constexpr uint64_t MinimumBytes = 256;

}  // namespace

bool HostArray::write(RenderDevice* device, const void* data, uint64_t bytes, RenderBufferFlags flags) {
    if (buffer_ == nullptr || capacity_ < bytes || flags_ != flags) {
        buffer_.reset();
        written = capacity_ = 0;
        RenderBufferDesc desc;
        desc.size = std::max(MinimumBytes, (bytes * 3 / 2 + 255) & ~uint64_t(255));
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = flags;
        buffer_ = device->createBuffer(desc);
        if (buffer_ == nullptr) return false;
        capacity_ = desc.size;
        flags_ = flags;
    }
    if (bytes > 0) {
        void* mapped = buffer_->map();
        if (mapped == nullptr) return false;
        std::memcpy(mapped, data, bytes);
        buffer_->unmap();
    }
    written = bytes;
    return true;
}

bool WorkloadDrawBuffers::upload(RenderDevice* device, const DrawData& data) {
    using namespace RenderBufferFlag;
    bool ok = rdpParams.write(device, data.rdpParams, STORAGE);
    ok = rdpTiles.write(device, data.rdpTiles, STORAGE) && ok;
    ok = gpuTiles.write(device, data.gpuTiles, STORAGE) && ok;
    ok = renderParams.write(device, data.renderParams, STORAGE) && ok;
    ok = rawPositions.write(device, data.rawTrianglePositions, VERTEX) && ok;
    ok = rawTexcoords.write(device, data.rawTriangleTexcoords, VERTEX) && ok;
    ok = rawColors.write(device, data.rawTriangleColors, VERTEX) && ok;
    // The vertex depth tests read the face indices as a storage array.
    return faceIndices.write(device, data.faceIndices, INDEX | STORAGE) && ok;
}

}  // namespace PRISMO
