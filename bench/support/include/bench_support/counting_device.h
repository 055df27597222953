#pragma once
// A device that forwards everything to a real one and counts the buffers and textures made through it, so a
// benchmark can show which frames allocate.
#include <atomic>
#include <memory>

#include "renderer/interface/forwarding_device.h"

namespace bench_support {

class CountingDevice : public PRISMO::ForwardingDevice {
public:
    explicit CountingDevice(PRISMO::RenderDevice* real) : ForwardingDevice(real) {}

    std::atomic<int> buffers{0};
    std::atomic<int> textures{0};

    std::unique_ptr<PRISMO::RenderBuffer> createBuffer(const PRISMO::RenderBufferDesc& d) override {
        ++buffers;
        return inner->createBuffer(d);
    }
    std::unique_ptr<PRISMO::RenderTexture> createTexture(const PRISMO::RenderTextureDesc& d) override {
        ++textures;
        return inner->createTexture(d);
    }
};

}  // namespace bench_support
