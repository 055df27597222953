#pragma once
// The arrays the raster draws of one workload read, copied from the workload's CPU-side arrays into buffers the GPU
// reads straight from host-visible memory. Each workload is drawn and waited for before the next is copied, so
// one set of buffers serves them all.
#include <cstdint>
#include <memory>
#include <vector>

#include "PRISMO/display_lists/workload.h"
#include "PRISMO/render_interface.h"

namespace PRISMO {

// One array rewritten whole for each workload. It grows by half when outgrown and is never empty (at least 256
// bytes), so a binding of it is valid even when the array is.
class HostArray {
public:
    // False when the device could not make the buffer; the previous contents are then gone too.
    bool write(RenderDevice* device, const void* data, uint64_t bytes, RenderBufferFlags flags);
    template <typename T>
    bool write(RenderDevice* device, const std::vector<T>& values, RenderBufferFlags flags) {
        return write(device, values.data(), uint64_t(values.size()) * sizeof(T), flags);
    }
    RenderBuffer* buffer() const { return buffer_.get(); }
    // Bytes of the last write, and bytes the buffer holds.
    uint64_t size() const { return written; }
    uint64_t capacity() const { return capacity_; }

private:
    std::unique_ptr<RenderBuffer> buffer_;
    uint64_t written = 0, capacity_ = 0;
    RenderBufferFlags flags_ = 0;
};

struct WorkloadDrawBuffers {
    HostArray rdpParams, rdpTiles, gpuTiles, renderParams;
    HostArray rawPositions, rawTexcoords, rawColors, faceIndices;

    // Copies the draw arrays of `data`; false when a buffer could not be made.
    bool upload(RenderDevice* device, const DrawData& data);
};

}  // namespace PRISMO
