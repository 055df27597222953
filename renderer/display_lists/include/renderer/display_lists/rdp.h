#pragma once
// The display processor's state as the display lists leave it: texture memory, tiles, images, colours, modes and
// scissor; rectangles and screen-space triangles are drawn from here.
#include <array>
#include <cstdint>
#include <vector>

#include "renderer/display_lists/rdp_rect.h"
#include "renderer/display_lists/rdram.h"
#include "renderer/display_lists/workload.h"
#include "renderer/interop/load_tile.h"
#include "renderer/interop/rsp_records.h"

namespace PRISMO {

struct State;

// Where a rectangle or scissor sits relative to the colour image's edges (the renderer's own commands set it).
// Origins count 1/1024 of the image width (0x400 is the right edge); 0x800 or more anchors nothing.
struct ExtendedAlignment {
    uint16_t leftOrigin = 0x800, rightOrigin = 0x800;
    int32_t leftOffset = 0, topOffset = 0, rightOffset = 0, bottomOffset = 0;
    int32_t leftBound = INT32_MIN, topBound = INT32_MIN, rightBound = INT32_MAX, bottomBound = INT32_MAX;
};

// The extended commands' save-and-restore levels: 16 levels, pushes past them and pops of the last are ignored.
template <typename T>
struct LevelStack {
    std::vector<T> saved;
    void push(const T& current) {
        if (saved.size() < 15) saved.push_back(current);
    }
    bool pop(T& current) {
        if (saved.empty()) return false;
        current = saved.back();
        saved.pop_back();
        return true;
    }
};

// Bits of the extended flags the draw call carries into the shader key.
enum ExtendedFlag : uint32_t {
    ForceUpscale2D = 1u << 0,
    TrueBilerpShift = 1,  // two bits: 0 off, 1 where the other mode filters bilinearly, 2 always
    ForceScaleLOD = 1u << 3,
};

struct RDP {
    explicit RDP(State* state);

    State* state;
    std::array<uint8_t, kTmemBytes> tmem{};
    LoadTexture texture;
    std::array<LoadTile, 8> tiles{};
    // Per descriptor, a texture hash a background forces for the replacement lookup (0: none).
    std::array<uint64_t, 8> tileReplacementHashes{};
    // The last replayed load by the TMEM word it starts at.
    std::array<LoadOperation, 512> tmemLoadOperations{};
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
    RdpRect scissorRect;
    uint8_t scissorMode = 0;
    int32_t convertK[6] = {};
    // A raw command cut by the end of its list, completed by the next list.
    std::array<uint32_t, 64> pendingWords{};
    uint32_t pendingStored = 0, pendingMissing = 0;
    interop::float3 keyCenter{}, keyScale{};
    ExtendedAlignment rectAlign, scissorAlign;
    uint16_t scissorLeftOrigin = 0x800, scissorRightOrigin = 0x800;
    struct ScissorLevel {
        RdpRect rect;
        uint8_t mode = 0;
    };
    struct PrimLevel {
        interop::float4 color{};
        interop::float2 lod{};
    };
    LevelStack<ScissorLevel> scissorLevels;
    LevelStack<uint64_t> combineLevels;
    LevelStack<interop::float4> envLevels, blendLevels, fogLevels;
    LevelStack<uint32_t> fillLevels;
    LevelStack<PrimLevel> primLevels;

    void reset();
    // Returns the extended state alone to its defaults (end of frame, extension switched off).
    void clearExtended();
    // x moved by an anchor: origin below 0x800 adds (width x origin) >> 8 quarter pixels.
    int32_t movedFromOrigin(int32_t x, uint16_t origin) const;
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
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& a);
    void setRectAlign(const ExtendedAlignment& a) { rectAlign = a; }
    void setScissorAlign(const ExtendedAlignment& a) { scissorAlign = a; }
    void forceUpscale2D(bool on);
    void forceTrueBilerp(uint8_t mode);
    void forceScaleLOD(bool on);
    void pushScissor() { scissorLevels.push({scissorRect, scissorMode}); }
    void popScissor();
    void pushCombine() { combineLevels.push(combine); }
    void popCombine();
    void pushEnvColor() { envLevels.push(envColor); }
    void popEnvColor();
    void pushBlendColor() { blendLevels.push(blendColor); }
    void popBlendColor();
    void pushFogColor() { fogLevels.push(fogColor); }
    void popFogColor();
    void pushFillColor() { fillLevels.push(fillColor); }
    void popFillColor();
    void pushPrimColor() { primLevels.push({primColor, primLOD}); }
    void popPrimColor();
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint32_t center, uint32_t scale, uint32_t width);
    void setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t widthG, uint32_t centerB, uint32_t scaleB,
                  uint32_t widthB);

    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // The copy half of a recorded load, as the full sync replays it.
    void replayLoad(const LoadOperation& operation);
    // Only the TMEM copy of a recorded load.
    void copyLoad(const LoadOperation& operation);
    void setTileReplacementHash(uint8_t tile, uint64_t hash);
    void clearTileReplacementHash(uint8_t tile) { setTileReplacementHash(tile, 0); }
    // Whether a background's range can be taken from an emulated framebuffer.
    bool loadTileCopyCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // Hashes a background's RDRAM bytes with the four caller values; whether a replacement exists for the hash.
    bool loadTileReplacementCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t a,
                                  uint8_t b, uint16_t c, uint16_t d, uint64_t& hash);

    // Opens a new framebuffer pair when an image changed since the last draw.
    void checkFramebufferPair();
    // Ends the current pair when a load reads bytes it drew.
    void checkImageOverlap(uint32_t start, uint32_t end);
    // Records TMEM words a load fills from an emulated framebuffer and queues a tile copy of it.
    void checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start,
                                 uint32_t end, uint32_t width, uint32_t height, bool split, bool makeTileCopy);
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) { fillRect(ulx, uly, lrx, lry, rectAlign); }
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& a);
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                     int16_t dsdx, int16_t dtdy, bool flip) {
        drawTexRect(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlign);
    }
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                     int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& a);
    // Screen-space triangles: positions (x, y, z, w), texture coordinates (s, t), colours (r, g, b, a).
    void drawTris(uint32_t triCount, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                  uint8_t levels);
    void updateCallTexcoords(float s, float t);

private:
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const float* texcoords, bool textured,
                  const ExtendedAlignment& a);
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
// A recorded load's fields and the RDRAM bytes its copy reads, folded into a hash seeded with `seed`: two loads
// with the same fingerprint leave the same TMEM.
uint64_t fingerprintLoad(uint64_t seed, const RdramView& rdram, const LoadOperation& operation);

}  // namespace PRISMO
