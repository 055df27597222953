// The 2D sprite microcodes (S2DEX, S2DEX2): object rectangles and sprites, object texture loads with the status
// words that skip repeated loads, the object matrix, display-list selection and the half-command texture rectangle.
// The two background commands live with the background drawing.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "handler_support.h"
#include "renderer/display_lists/gbi.h"
#include "renderer/display_lists/s2dex.h"

namespace PRISMO::GBI_F3D {
// These handlers come from the triangle microcodes. The setup functions below place them in the
// sprite tables, where the command has the same meaning under another or the same opcode.
void runDl(State*, DLPosition*);
void endDl(State*, DLPosition*);
void rdpHalf1(State*, DLPosition*);
void rdpHalf2(State*, DLPosition*);
void setOtherModeL(State*, DLPosition*);
void setOtherModeH(State*, DLPosition*);
void moveWord(State*, DLPosition*);
void setTextureImage(State*, DLPosition*);
void setDepthImage(State*, DLPosition*);
void setColorImage(State*, DLPosition*);
void nothing(State*, DLPosition*);
}  // namespace PRISMO::GBI_F3D
namespace PRISMO::GBI_F3DEX {
void loadUCode(State*, DLPosition*);
}
namespace PRISMO::GBI_F3DEX2 {
void setOtherModeL(State*, DLPosition*);
void setOtherModeH(State*, DLPosition*);
void setOtherMode(State*, DLPosition*);
void moveWord(State*, DLPosition*);
}  // namespace PRISMO::GBI_F3DEX2

namespace PRISMO {

// With the status words at zero, a texture record whose flag is nonzero loads on its first use,
// while one with flag zero already matches and is skipped.
void RSP::resetObjectState() {
    objRenderMode = 0;
    objScratch.fill(0);
    objStatus.fill(0);
    objState = 0x80;
    S2DEXObj::resetMatrix(objMatrix);
    rdpHalf0Command = {0, 0};
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    state->updateDrawStatusAttribute(DrawAttribute::ObjRenderMode);
}

}  // namespace PRISMO

namespace PRISMO::GBI_S2DEX {

// The address is cut to 24 bits and rounded down to 8 bytes. The window check covers the whole
// record before the first byte is copied, so a failed read leaves the scratch and interpAddress as
// they were. The scratch must hold n bytes; loadLength can ask for up to 255. A caller that draws
// sets interpAddress back to 0 afterwards.
bool readObject(State* s, uint32_t w1, uint32_t n) {
    const uint32_t a = s->rsp->fromSegmentedMasked(w1) & 0xFFFFF8;
    if (n == 0 || !s->rdram.contains(a, n)) return false;
    for (uint32_t i = 0; i < n; i++) s->rsp->objScratch[i] = s->rdram.byte(int64_t(a) + i);
    s->drawCall.interpAddress = a;
    return true;
}

namespace {

using namespace S2DEXObj;

// The scratch keeps console byte order, high byte first: bytes 0x12, 0x34 read as 0x1234 on any
// host.
uint16_t scratchHalf(const State* s, uint32_t at) {
    return uint16_t(s->rsp->objScratch[at] << 8 | s->rsp->objScratch[at + 1]);
}
uint32_t scratchWord(const State* s, uint32_t at) {
    return uint32_t(scratchHalf(s, at)) << 16 | scratchHalf(s, at + 2);
}

// Runs the 24-byte texture record at offset at in the scratch, which readObject must have filled.
// The record names one of four status words by sid (0, 4, 8 or 12), and a match there means the
// texture is taken as still loaded.
void doLoadTxtr(State* s, uint32_t at) {
    RSP& rsp = *s->rsp;
    const uint32_t type = scratchWord(s, at), image = scratchWord(s, at + 4);
    const uint32_t a = scratchHalf(s, at + 8), b = scratchHalf(s, at + 10), c = scratchHalf(s, at + 12);
    const uint32_t sid = scratchHalf(s, at + 14), flag = scratchWord(s, at + 16), mask = scratchWord(s, at + 20);
    uint32_t& status = rsp.objStatus[(sid >> 2) & 3];
    // Flag bits outside the mask make a match impossible, so such a record loads each time. With
    // status 0x12 and mask 0x0F, flag 2 skips the load; flag 5 loads and leaves 0x15, keeping the
    // bits outside the mask.
    if ((status & mask) == flag) return;
    status = (flag & mask) | (status & ~mask);
    rsp.objState = 0x81;
    s->rdp->setTextureImage(0, 2, uint16_t(b + 1), rsp.fromSegmented(image));
    // Packs the tile fields in one word: texture memory address in the low 9 bits, line from bit
    // 9, size from bit 19, format from bit 21. A second type byte of 0x10 sets bit 20, which gives
    // format 0 and size 2.
    const uint32_t e = ((type << 8) & 0xFF0000) | ((uint32_t(int32_t(int8_t(type >> 8))) & (b + 1)) << 7) | a;
    s->rdp->setTile(7, uint8_t(e >> 21), uint8_t((e >> 19) & 3), uint16_t((e >> 9) & 0x1FF), uint16_t(e & 0x1FF), 0, 0,
                    0, 0, 0, 0, 0);
    // The shift by 12 in the loads leaves b times four, a coordinate with two fraction bits, with
    // the top four bits of c below it. For b = 255 and c = 0 it is 0x3FC, the last of 256 entries.
    const uint32_t L = ((b << 14) & 0xFFC000) | c;
    switch (type & 0x3F) {
        case 0x30:
            s->rdp->loadTLUT(7, 0, 0, uint16_t(L >> 12), 0);
            break;
        case 0x33:
            s->rdp->loadBlock(7, 0, 0, uint16_t(L >> 12), uint16_t(c & 0xFFF));
            break;
        case 0x34:
            s->rdp->loadTile(7, 0, 0, uint16_t(L >> 12), uint16_t(c & 0xFFF));
            break;
        default:
            break;
    }
}

// Points tile 0 at the sprite's image; both draw paths call it before they compute their geometry.
void setSpriteTile(State* s, const Sprite& sp) {
    const uint8_t clamp = (s->rsp->objRenderMode & G_OBJRM_NOTXCLAMP) ? 0 : 2;
    s->rdp->setTile(0, sp.imageFmt & 7, sp.imageSiz & 3, sp.imageStride & 0x1FF, sp.imageAdrs & 0x1FF,
                    sp.imagePal & 0xF, clamp, clamp, 0, 0, 0, 0);
    // Image sizes have five fraction bits and tile corners two, and the corner names the last
    // texel. A width of 32 texels is 1024, and (1024 - 32) >> 3 = 124, which is 31 * 4. The floor
    // of 32 keeps the unsigned subtraction from wrapping for sizes below one texel.
    s->rdp->setTileSize(0, 0, 0, uint16_t((std::max<uint32_t>(sp.imageW, 32) - 32) >> 3),
                        uint16_t((std::max<uint32_t>(sp.imageH, 32) - 32) >> 3));
}

// Saturates instead of wrapping, so 40000 becomes 32767 and not a negative coordinate.
int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// Tile 0 is set even when the rectangle turns out invalid and nothing is drawn. The geometry
// depends on the render mode, the scissor and whether the cycle type in bits 20 and 21 of the high
// mode word is copy (2). A null matrix selects the plain, untransformed rectangle.
void doObjRectangle(State* s, const Sprite& sp, bool useMatrix) {
    setSpriteTile(s, sp);
    const bool copyMode = ((s->rdp->otherModeH >> 20) & 3) == 2;
    const RdpRect& sc = s->rdp->scissorRect;
    const Matrix m = decodeMatrix(s->rsp->objMatrix.data());
    const Rectangle r =
        objRectangle(sp, s->rsp->objRenderMode, copyMode, {sc.ulx, sc.uly, sc.lrx, sc.lry}, useMatrix ? &m : nullptr);
    if (!r.valid) return;
    s->rdp->drawTexRect(r.ulx, r.uly, r.lrx, r.lry, 0, clamp16(r.s), clamp16(r.t), clamp16(r.dsdx), clamp16(r.dtdy),
                        false);
}

void doObjSprite(State* s, const Sprite& sp) {
    setSpriteTile(s, sp);
    Quad q;
    if (!objSprite(sp, decodeMatrix(s->rsp->objMatrix.data()), s->rsp->objRenderMode, q)) return;
    // Four corners become two triangles, 0-1-2 and 1-3-2, which share the edge between corners 1
    // and 2.
    static constexpr int kOrder[6] = {0, 1, 2, 1, 3, 2};
    float positions[24], texcoords[12], colors[24] = {};
    for (int i = 0; i < 6; i++) {
        const Corner& c = q.corners[kOrder[i]];
        positions[i * 4] = c.x, positions[i * 4 + 1] = c.y, positions[i * 4 + 2] = 0, positions[i * 4 + 3] = 1;
        texcoords[i * 2] = c.s, texcoords[i * 2 + 1] = c.t;
    }
    s->flush();
    s->rdp->drawTris(2, positions, texcoords, colors, 0, 0);
}

// The record is a bare 24-byte sprite. Clearing interpAddress also after a failed read keeps later
// draws from carrying an object's address.
void objRectangleCommand(State* s, DLPosition* p, bool useMatrix) {
    if (readObject(s, currentCommand(s, p).w1, 24))
        doObjRectangle(s, decodeSprite(s->rsp->objScratch.data()), useMatrix);
    s->drawCall.interpAddress = 0;
}
void objRectangle(State* s, DLPosition* p) { objRectangleCommand(s, p, false); }
void objRectangleR(State* s, DLPosition* p) { objRectangleCommand(s, p, true); }

void objSpriteCommand(State* s, DLPosition* p) {
    if (readObject(s, currentCommand(s, p).w1, 24)) doObjSprite(s, decodeSprite(s->rsp->objScratch.data()));
    s->drawCall.interpAddress = 0;
}

// The low byte holds the length minus one: 0x17 gives 24 and 0x2F gives 48. 0xFF wraps to 0, which
// the callers' minimum lengths reject.
uint32_t loadLength(const DisplayList& dl) { return (dl.w0 + 1) & 0xFF; }

void objLoadTxtr(State* s, DLPosition* p) {
    const DisplayList dl = currentCommand(s, p);
    if (loadLength(dl) >= 24 && readObject(s, dl.w1, loadLength(dl))) doLoadTxtr(s, 0);
}

// The record is a 24-byte texture load followed by a 24-byte sprite, hence the minimum of 48. The
// load runs first because the sprite samples its result; a load skipped by its status word still
// draws. Kind 0 is a sprite, 1 a plain rectangle, 2 a rectangle through the object matrix.
void loadAndDraw(State* s, DLPosition* p, int kind) {
    const DisplayList dl = currentCommand(s, p);
    if (loadLength(dl) >= 48 && readObject(s, dl.w1, loadLength(dl))) {
        doLoadTxtr(s, 0);
        const Sprite sp = decodeSprite(s->rsp->objScratch.data() + 24);
        if (kind == 0)
            doObjSprite(s, sp);
        else
            doObjRectangle(s, sp, kind == 2);
    }
    s->drawCall.interpAddress = 0;
}
void objLoadTxSprite(State* s, DLPosition* p) { loadAndDraw(s, p, 0); }
void objLoadTxRect(State* s, DLPosition* p) { loadAndDraw(s, p, 1); }
void objLoadTxRectR(State* s, DLPosition* p) { loadAndDraw(s, p, 2); }

// Overwrites part or all of the 24 matrix bytes; the copy stays in console order and is decoded at
// draw time. The offset counts units of 8 bytes and the length is stored minus one, so offset 2
// with length byte 7 replaces bytes 16 to 23.
void objMoveMem(State* s, DLPosition* p) {
    const DisplayList dl = currentCommand(s, p);
    const uint32_t start = (dl.w0 & 0xFFFF) * 8, n = ((dl.w0 >> 16) & 0xFF) + 1;
    // Must come before the count, since 24 - start is unsigned and would wrap to a huge length.
    if (start > 23) return;
    const uint32_t a = s->rsp->fromSegmentedMasked(dl.w1);
    const uint32_t count = std::min(n, 24 - start);
    if (!s->rdram.contains(a, count)) return;
    for (uint32_t i = 0; i < count; i++) s->rsp->objMatrix[start + i] = s->rdram.byte(int64_t(a) + i);
}

void objRenderModeCommand(State* s, DLPosition* p) { s->rsp->setObjRenderMode(currentCommand(s, p).w1); }

// Conditional call or branch that uses the same status words as the texture loads. It needs the
// command saved by rdpHalf0, which supplies sid, flag and the low half of the address. This
// command supplies the mask and the high half: 0x8012 here and 0x5678 there give 0x80125678. On a
// match the walk goes on with the next command.
void selectDl(State* s, DLPosition* p) {
    const DisplayList dl = currentCommand(s, p);
    RSP& rsp = *s->rsp;
    const uint32_t half0 = rsp.rdpHalf0Command[0], flag = rsp.rdpHalf0Command[1], mask = dl.w1;
    const uint32_t sid = (half0 >> 16) & 0xFF;
    const uint32_t address = (half0 & 0xFFFF) | (dl.w0 << 16);
    uint32_t& status = rsp.objStatus[(sid >> 2) & 3];
    if ((status & mask) == flag) return;
    status = (flag & mask) | (status & ~mask);
    // Parameter 0 makes it a call that can return; other values branch without a return address.
    // The target is stored 8 bytes early because the walk adds 8 after each handler.
    if (dl.p0(16, 8) == 0) s->pushReturnAddress(*p);
    *p = DLPosition(rsp.fromSegmentedMasked(address)) - 8;
}

// Builds a raw display-processor table once and keeps its texture rectangle handler, because
// opcode 0xE4 in the sprite tables belongs to rdpHalf0.
GBIHandler rdpTexrect() {
    static const GBIHandler handler = [] {
        GBI rdp;
        GBI_RDP::setup(&rdp, true);
        return rdp.handlers[0xE4];
    }();
    return handler;
}

// Opcode 0xE4 has two uses, told apart by peeking at the next command without moving the position.
// If that is the half-1 command, this is a texture rectangle; otherwise the saved words wait for
// selectDl. Half-1 is 0xB4 in S2DEX and 0xE1 in S2DEX2.
void rdpHalf0(State* s, DLPosition* p, uint8_t half1Byte) {
    const DisplayList dl = currentCommand(s, p);
    s->rsp->rdpHalf0Command = {dl.w0, dl.w1};
    DisplayList next;
    if (readCommand(s, *p + 8, &next) && next.command() == half1Byte) rdpTexrect()(s, p);
}

void rdpHalf0S2DEX(State* s, DLPosition* p) { rdpHalf0(s, p, 0xB4); }
void rdpHalf0S2DEX2(State* s, DLPosition* p) { rdpHalf0(s, p, 0xE1); }

// Index 8 writes a status word directly, so a list can force or prevent later loads; other indices
// go to the triangle handler. The byte offset sits above the index: 0xBC000408 has offset 4 and
// writes word 1.
void moveWordS2DEX(State* s, DLPosition* p) {
    const DisplayList dl = currentCommand(s, p);
    if (dl.p0(0, 8) == 8)
        s->rsp->objStatus[((dl.w0 >> 8) & 0xC) / 4] = dl.w1;
    else
        GBI_F3D::moveWord(s, p);
}

// Same rule with the fields swapped: the index is in bits 16 to 23 and the offset in the low half,
// so 0xDB080004 writes word 1.
void moveWordS2DEX2(State* s, DLPosition* p) {
    const DisplayList dl = currentCommand(s, p);
    if (dl.p0(16, 8) == 8)
        s->rsp->objStatus[(dl.p0(0, 16) & 0xC) / 4] = dl.w1;
    else
        GBI_F3DEX2::moveWord(s, p);
}

void resetObjects(State* s) { s->rsp->resetObjectState(); }

// The family's microcode constants, as the triangle family of its era sets them.
void copyConstants(GBI* t, void (*familySetup)(GBI*)) {
    GBI base;
    familySetup(&base);
    t->constants = base.constants;
}

}  // namespace

void setup(GBI* t) {
    copyConstants(t, GBI_F3D::setup);
    auto& h = t->handlers;
    h[0x00] = GBI_EXTENDED::noOpHook;
    h[0x01] = bg1Cyc;
    h[0x02] = bgCopy;
    h[0x03] = objRectangle;
    h[0x04] = objSpriteCommand;
    h[0x05] = objMoveMem;
    h[0x06] = GBI_F3D::runDl;
    h[0xB0] = selectDl;
    h[0xB1] = objRenderModeCommand;
    h[0xB2] = objRectangleR;
    h[0xB3] = GBI_F3D::rdpHalf2;
    h[0xB4] = GBI_F3D::rdpHalf1;
    h[0xB8] = GBI_F3D::endDl;
    h[0xB9] = GBI_F3D::setOtherModeL;
    h[0xBA] = GBI_F3D::setOtherModeH;
    h[0xBC] = moveWordS2DEX;
    h[0xAF] = GBI_F3DEX::loadUCode;
    h[0xC1] = objLoadTxtr;
    h[0xC2] = objLoadTxSprite;
    h[0xC3] = objLoadTxRect;
    h[0xC4] = objLoadTxRectR;
    h[0xE4] = rdpHalf0S2DEX;
    h[0xFD] = GBI_F3D::setTextureImage;
    h[0xFE] = GBI_F3D::setDepthImage;
    h[0xFF] = GBI_F3D::setColorImage;
    // The same hook serves a task start and a microcode load inside a list, so status words from
    // before either one cannot suppress a load after it.
    t->reset = resetObjects;
    t->resetFromLoad = resetObjects;
}

}  // namespace PRISMO::GBI_S2DEX

namespace PRISMO::GBI_S2DEX2 {

void setup(GBI* t) {
    GBI s2dex;
    GBI_S2DEX::setup(&s2dex);
    GBI base;
    GBI_F3DEX2::setup(&base);
    t->constants = base.constants;
    auto& h = t->handlers;
    const auto& o = s2dex.handlers;
    // S2DEX2 keeps the S2DEX commands, renumbered: {S2DEX2 opcode, S2DEX opcode}.
    static constexpr std::pair<uint8_t, uint8_t> kRenumbered[] = {
        {0x09, 0x01}, {0x0A, 0x02}, {0x01, 0x03}, {0x02, 0x04}, {0xDC, 0x05}, {0xDE, 0x06}, {0x04, 0xB0},
        {0x0B, 0xB1}, {0xDA, 0xB2}, {0xF1, 0xB3}, {0xE1, 0xB4}, {0xDF, 0xB8}, {0xDD, 0xAF}, {0x05, 0xC1},
        {0x06, 0xC2}, {0x07, 0xC3}, {0x08, 0xC4}, {0xFD, 0xFD}, {0xFE, 0xFE}, {0xFF, 0xFF},
    };
    // Reading from a separate table matters because the numbers overlap: 0x01 is the source for
    // 0x09 and also the target for 0x03, so renumbering in place could copy a replaced handler.
    for (const auto& [to, from] : kRenumbered) h[to] = o[from];
    h[0xE0] = GBI_EXTENDED::noOpHook;
    h[0xE2] = GBI_F3DEX2::setOtherModeL;
    h[0xE3] = GBI_F3DEX2::setOtherModeH;
    // Move-word and half-0 get their own versions, as their field layout and half-1 opcode differ
    // between the two microcodes.
    h[0xDB] = GBI_S2DEX::moveWordS2DEX2;
    h[0xE4] = GBI_S2DEX::rdpHalf0S2DEX2;
    h[0xEF] = GBI_F3DEX2::setOtherMode;
    t->reset = s2dex.reset;
    t->resetFromLoad = s2dex.resetFromLoad;
}

}  // namespace PRISMO::GBI_S2DEX2
