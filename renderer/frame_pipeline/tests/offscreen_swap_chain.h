#pragma once
// A swap chain without a window: k images; acquiring takes them in turn, presenting copies the image into a
// read-back buffer and keeps the picture (BGRA bytes, rows packed) with a present count.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "renderer/interface/render_interface.h"

namespace prismo_test {

class OffscreenSwapChain : public PRISMO::RenderSwapChain {
public:
    OffscreenSwapChain(PRISMO::RenderDevice* device, uint32_t width, uint32_t height, uint32_t imageCount);
    ~OffscreenSwapChain() override;

    bool present(uint32_t textureIndex, PRISMO::RenderCommandSemaphore** waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override {}
    bool resize() override { return true; }
    bool needsResize() const override { return false; }
    void setVsyncEnabled(bool enabled) override { vsync = enabled; }
    bool isVsyncEnabled() const override { return vsync; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    PRISMO::RenderTexture* getTexture(uint32_t textureIndex) override { return textures[textureIndex].get(); }
    uint32_t getTextureCount() const override { return uint32_t(textures.size()); }
    bool acquireTexture(PRISMO::RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    PRISMO::RenderWindow getWindow() const override { return nullptr; }
    bool isEmpty() const override { return empty; }
    uint32_t getRefreshRate() const override { return 60; }

    // The last presented picture and how many presents happened.
    std::vector<uint8_t> lastPicture() const;
    uint32_t presentCount() const;
    // A minimised window: nothing can be drawn.
    std::atomic<bool> empty{false};

private:
    PRISMO::RenderDevice* device;
    uint32_t width, height;
    bool vsync = true;
    uint32_t nextImage = 0;
    std::vector<std::unique_ptr<PRISMO::RenderTexture>> textures;
    std::unique_ptr<PRISMO::RenderCommandQueue> queue;
    std::unique_ptr<PRISMO::RenderCommandList> list;
    std::unique_ptr<PRISMO::RenderCommandFence> fence;
    std::unique_ptr<PRISMO::RenderBuffer> readback;
    mutable std::mutex mutex;
    std::vector<uint8_t> picture;
    uint32_t presents = 0;
};

}  // namespace prismo_test
