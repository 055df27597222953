// The background commands of the 2D sprite microcodes on the hub: the record is read like the object records and
// drawn through the display processor's state.
#include "handler_support.h"
#include "renderer/display_lists/s2dex_background.h"

namespace PRISMO::GBI_S2DEX {
namespace {

// Lets the background drawing code issue its loads and rectangles without knowing the hub: tile
// and texture calls go to the display processor, sprite command brackets to the state. It owns
// neither, so it must not outlive them; the handlers below make one on the stack per command.
class StateTarget : public S2DEXBg::Target {
public:
    explicit StateTarget(State* state) : s(state), rdp(*state->rdp) {}
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) override {
        rdp.setTextureImage(fmt, siz, width, address);
    }
    // The interface has no shift parameters, so both tile shifts are set to 0.
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks) override {
        rdp.setTile(tile, fmt, siz, line, tmem, palette, cmt, cms, maskt, masks, 0, 0);
    }
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        rdp.setTileSize(tile, uls, ult, lrs, lrt);
    }
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        rdp.loadTile(tile, uls, ult, lrs, lrt);
    }
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t st, int16_t tt, int16_t dsdx,
                 int16_t dtdy) override {
        rdp.drawTexRect(ulx, uly, lrx, lry, tile, st, tt, dsdx, dtdy, false);
    }
    bool replacementCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                          uint8_t fmt, uint16_t load, uint16_t pal, uint64_t& hash) override {
        return rdp.loadTileReplacementCheck(tile, uls, ult, lrs, lrt, siz, fmt, load, pal, hash);
    }
    bool copyCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) override {
        return rdp.loadTileCopyCheck(tile, uls, ult, lrs, lrt);
    }
    void setTileReplacementHash(uint8_t tile, uint64_t hash) override { rdp.setTileReplacementHash(tile, hash); }
    void clearTileReplacementHash(uint8_t tile) override { rdp.clearTileReplacementHash(tile); }
    void startSpriteCommand(uint64_t hash) override { s->startSpriteCommand(hash); }
    void endSpriteCommand() override { s->endSpriteCommand(); }

private:
    State* s;
    RDP& rdp;
};

}  // namespace

// Reads the 40-byte record, decodes it in the copy layout and resolves its segmented image pointer
// here, so the drawing code receives a resolved address. A record outside the window draws
// nothing, but interpAddress is cleared either way.
void bgCopy(State* s, DLPosition* p) {
    if (readObject(s, currentCommand(s, p).w1, 40)) {
        const S2DEXBg::Background bg = S2DEXBg::decodeCopyBg(s->rsp->objScratch.data());
        StateTarget target(s);
        S2DEXBg::bgCopy(target, bg, s->rsp->fromSegmented(bg.imagePtr), s->s2dex);
    }
    s->drawCall.interpAddress = 0;
}

// Follows the same path as bgCopy but decodes the scaled layout. It also passes the object render
// mode, the high mode word and the scissor as they stand at this command, so those must be set
// earlier in the list.
void bg1Cyc(State* s, DLPosition* p) {
    if (readObject(s, currentCommand(s, p).w1, 40)) {
        const S2DEXBg::Background bg = S2DEXBg::decodeScaleBg(s->rsp->objScratch.data());
        const RdpRect& sc = s->rdp->scissorRect;
        StateTarget target(s);
        S2DEXBg::bg1Cyc(target, bg, s->rsp->fromSegmented(bg.imagePtr), s->rsp->objRenderMode, s->rdp->otherModeH,
                        {sc.ulx, sc.uly, sc.lrx, sc.lry}, s->s2dex);
    }
    s->drawCall.interpAddress = 0;
}

}  // namespace PRISMO::GBI_S2DEX
