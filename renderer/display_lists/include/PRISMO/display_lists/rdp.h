#pragma once
// The display processor's state as the display lists leave it: texture memory, tiles, images, colours, modes and
// scissor; rectangles and screen-space triangles are drawn from here.
#include <array>
#include <cstdint>
#include <vector>

#include "PRISMO/display_lists/fixed_rect.h"
#include "PRISMO/display_lists/rdram.h"
#include "PRISMO/display_lists/workload.h"
#include "PRISMO/interop/rsp_records.h"

namespace PRISMO {

struct State;

inline constexpr uint32_t kTmemBytes = 4096;

struct RDP {
    explicit RDP(State* state);

    State* state;
    std::array<uint8_t, kTmemBytes> tmem{};
    LoadTexture texture;
    std::array<LoadTile, 8> tiles{};
    struct {
        uint32_t address = 0;
        uint8_t fmt = 0, siz = 0;
        uint16_t width = 0;
    } colorImage;
    bool colorImageChanged = false;
    uint32_t depthImageAddress = 0;
    bool depthImageChanged = false;
    uint32_t extendedFlags = 0;
    uint32_t otherModeL = 0, otherModeH = 0;
    uint64_t combine = 0;
    interop::float4 envColor{}, primColor{}, blendColor{}, fogColor{};
    interop::float2 primLOD{}, primDepth{};
    uint32_t fillColor = 0;
    FixedRect scissorRect;
    uint8_t scissorMode = 0;
    int32_t convertK[6] = {};
    // A raw command cut by the end of its list, completed by the next list.
    std::array<uint32_t, 64> pendingWords{};
    uint32_t pendingStored = 0, pendingMissing = 0;
    interop::float3 keyCenter{}, keyScale{};

    void reset();
    uint32_t maskAddress(uint32_t address) const;
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setCombine(uint64_t value);
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemAddress, uint8_t palette,
                 uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setEnvColor(uint32_t rgba);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba);
    void setBlendColor(uint32_t rgba);
    void setFogColor(uint32_t rgba);
    void setFillColor(uint32_t color);
    void setOtherMode(uint32_t high, uint32_t low);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint32_t center, uint32_t scale, uint32_t width);
    void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                  uint32_t widthB);

    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);

    // Opens a new framebuffer pair when an image changed since the last draw.
    void checkFramebufferPair();
    // Ends the current pair when a load reads bytes it drew.
    void checkImageOverlap(uint32_t start, uint32_t end);
    // Records TMEM words a load fills from an emulated framebuffer and queues a tile copy of it.
    void checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start,
                                 uint32_t end, uint32_t width, uint32_t height, bool split, bool makeTileCopy);
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                     int16_t dsdx, int16_t dtdy, bool flip);
    // Screen-space triangles: positions (x, y, z, w), texture coordinates (s, t), colours (r, g, b, a).
    void drawTris(uint32_t triCount, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                  uint8_t levels);
    void updateCallTexcoords(float s, float t);

private:
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const float* texcoords, bool textured);
    void beginDraw(Projection::Type type);
};

// The copy halves of the texture-memory loads, replayed from recorded operations. Each touches only TMEM and
// reads RDRAM through the checked window.
void loadTileCopy(std::array<uint8_t, kTmemBytes>& tmem, const RdramView& rdram, const LoadTile& tile,
                  const LoadTexture& texture);
void loadBlockCopy(std::array<uint8_t, kTmemBytes>& tmem, const RdramView& rdram, const LoadTile& tile,
                   const LoadTexture& texture);
void loadTLUTCopy(std::array<uint8_t, kTmemBytes>& tmem, const RdramView& rdram, const LoadTile& tile,
                  const LoadTexture& texture);

}  // namespace PRISMO
