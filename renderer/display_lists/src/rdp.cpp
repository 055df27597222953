// Display-processor state: setters that store values and mark draw attributes.
#include "renderer/display_lists/rdp.h"

#include "renderer/display_lists/state.h"

namespace PRISMO {
namespace {

// Red is the top byte: 0xFF8000FF gives 1, about 0.502, 0 and 1.
interop::float4 unpackColor(uint32_t rgba) {
    return {float(rgba >> 24) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
            float(rgba & 0xFF) / 255.0f};
}

}  // namespace

RDP::RDP(State* owner) : state(owner) { reset(); }

// Also runs from the constructor. Values are assigned directly, without marking a draw attribute
// for each, and the saved levels are emptied so a later pop cannot bring back a value from before
// the reset.
void RDP::reset() {
    envColor = primColor = blendColor = fogColor = {};
    primLOD = primDepth = {};
    fillColor = 0;
    otherModeL = otherModeH = 0;
    combine = 0;
    for (auto& k : convertK) k = 0;
    keyCenter = keyScale = {};
    scissorRect = RdpRect::of(0, 0, 8192, 8192);
    scissorMode = 0;
    scissorLevels.saved.clear();
    combineLevels.saved.clear();
    envLevels.saved.clear();
    blendLevels.saved.clear();
    fogLevels.saved.clear();
    fillLevels.saved.clear();
    primLevels.saved.clear();
    tileReplacementHashes.fill(0);
    tmemLoadOperations.fill(LoadOperation{});
    clearExtended();
}

// Addresses normally keep 24 bits. With extended RDRAM, a set top bit keeps 31 instead: 0x81000000
// becomes 0x01000000 there, but 0 otherwise.
uint32_t RDP::maskAddress(uint32_t address) const {
    if ((address & 0x80000000u) && state->extendedRDRAM) return address & 0x7FFFFFFF;
    return address & 0x00FFFFFF;
}

// Compares after masking, so two spellings of one address count as the same image. A repeated
// command then leaves the flag alone and does not make checkFramebufferPair open another pair.
void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    address = maskAddress(address);
    if (colorImage.fmt == fmt && colorImage.siz == siz && colorImage.width == width && colorImage.address == address)
        return;
    colorImage = {address, fmt, siz, width};
    colorImageChanged = true;
}

// Same rule as for the colour image: only a different masked address raises the flag.
void RDP::setDepthImage(uint32_t address) {
    address = maskAddress(address);
    if (address == depthImageAddress) return;
    depthImageAddress = address;
    depthImageChanged = true;
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    texture = {maskAddress(address), fmt, siz, width};
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setCombine(uint64_t value) {
    combine = value;
    state->updateDrawStatusAttribute(DrawAttribute::Combine);
}

// The index wraps to the eight tiles. The corners from setTileSize and the replacement hash are
// kept apart and survive this call, so a caller reusing a tile for another image must update them
// too.
void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemAddress, uint8_t palette,
                  uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    LoadTile& t = tiles[tile & 7];
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmemAddress;
    t.palette = palette;
    t.cmt = cmt;
    t.cms = cms;
    t.maskt = maskt;
    t.masks = masks;
    t.shiftt = shiftt;
    t.shifts = shifts;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    tileReplacementHashes[tile & 7] = hash;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tile & 7];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setEnvColor(uint32_t rgba) {
    envColor = unpackColor(rgba);
    state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
}

// The divisors differ from the colours' 255: a fraction of 128 gives 0.5 and 255 stays just below
// 1, while a minimum level of 16 gives 0.5.
void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
    primColor = unpackColor(rgba);
    primLOD = {float(lodFraction) / 256.0f, float(minLevel) / 32.0f};
    state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
}

void RDP::setBlendColor(uint32_t rgba) {
    blendColor = unpackColor(rgba);
    state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
}

void RDP::setFogColor(uint32_t rgba) {
    fogColor = unpackColor(rgba);
    state->updateDrawStatusAttribute(DrawAttribute::FogColor);
}

void RDP::setFillColor(uint32_t color) {
    fillColor = color;
    state->updateDrawStatusAttribute(DrawAttribute::FillColor);
}

// Replaces both words, so a caller changing a few bits must pass the rest back unchanged.
void RDP::setOtherMode(uint32_t high, uint32_t low) {
    otherModeH = high;
    otherModeL = low;
    state->updateDrawStatusAttribute(DrawAttribute::OtherMode);
}

// Depth uses 15 bits, so the top bit is dropped and 0x7FFF maps to 1.0; the delta uses all 16.
void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    primDepth = {float(z & 0x7FFF) * (1.0f / 32767.0f), float(dz) * (1.0f / 65535.0f)};
    state->updateDrawStatusAttribute(DrawAttribute::PrimDepth);
}

// Applies the scissor alignment currently set, through the overload that takes it explicitly.
void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    setScissor(mode, ulx, uly, lrx, lry, scissorAlign);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    const int32_t k[6] = {k0, k1, k2, k3, k4, k5};
    for (int i = 0; i < 6; i++) convertK[i] = k[i];
    state->updateDrawStatusAttribute(DrawAttribute::Convert);
}

// Sets only the red part of the key; setKeyGB fills the other two. The last argument is accepted
// but not stored.
void RDP::setKeyR(uint32_t center, uint32_t scale, uint32_t) {
    keyCenter.x = float(center) / 255.0f;
    keyScale.x = float(scale) / 255.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setKeyGB(uint32_t centerG, uint32_t scaleG, uint32_t, uint32_t centerB, uint32_t scaleB, uint32_t) {
    keyCenter.y = float(centerG) / 255.0f;
    keyCenter.z = float(centerB) / 255.0f;
    keyScale.y = float(scaleG) / 255.0f;
    keyScale.z = float(scaleB) / 255.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

// Opens a framebuffer pair when an image changed or the workload has none yet; otherwise it
// returns at once. The setters only raise flags, so several image changes in a row cost one new
// pair.
void RDP::checkFramebufferPair() {
    Workload& w = state->workload();
    if (!colorImageChanged && !depthImageChanged && w.fbPairCount > 0) return;
    // Taken before the flush so the reported reason reflects the state on entry. Colour wins when
    // both images changed.
    const bool colorChanged = colorImageChanged;
    // Pending draws belong to the old images, so they are flushed and their pair submitted before
    // the new one is added.
    state->flush();
    state->submitFramebufferPair(colorChanged ? FramebufferPair::FlushReason::ColorImageChanged
                                              : FramebufferPair::FlushReason::DepthImageChanged);
    w.addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width, depthImageAddress);
    // Cleared only once the new pair holds the current images; left set, they would open a pair on
    // each check. The projection index goes back to -1 so that one from the closed pair is not
    // reused.
    colorImageChanged = depthImageChanged = false;
    state->rsp->pairProjection = -1;
    state->updateDrawStatusAttribute(DrawAttribute::FramebufferPairOpened);
}

}  // namespace PRISMO
